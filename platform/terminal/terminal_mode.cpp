#include "terminal_mode.hpp"

#include "platform/signal_chain.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The mode set and the mode to give back; only the normal path reads and writes them.
termios originalMode{};
termios setMode{};
int modeFd = -1;
int restoreAction = TCSADRAIN;

// Every signal whose default action ends the process and that a user or the system sends
// (not the faults a program raises itself, which belong to debuggers and sanitizers).
constexpr std::array endingSignals{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSYS};
// The ending signals pushed by this mode: not those the program uses itself.
std::array<bool, endingSignals.size()> pushed{};

std::atomic<bool> stopAsked{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onEndingSignal(int signal) {
    const int savedErrno = errno;
    recordEndingSignal(signal);
    errno = savedErrno;
}

void onStop(int /*signal*/) { stopAsked.store(true); }

void onContinue(int /*signal*/) { continued.store(true); }

// No SA_RESTART: the read they interrupt returns, so that the normal path acts on them.
void pushStop() { pushSignal(SIGTSTP, onStop); }

// The stop asked for, with the mode found; the mode set again once continued.
void stopWithModeGivenBack() {
    ::tcsetattr(modeFd, TCSADRAIN, &originalMode);
    popSignal(SIGTSTP);
    ::raise(SIGTSTP);
    // Running again.
    pushStop();
    continued.store(true);
}

// Waits until a byte can be read or one of the mode's signals came. They are held back from
// the look at what was recorded until the wait begins, so that one arriving in between still
// ends the wait.
bool byteReady() {
    sigset_t ours{};
    sigemptyset(&ours);
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        if (pushed[at]) {
            sigaddset(&ours, endingSignals[at]);
        }
    }
    sigaddset(&ours, SIGTSTP);
    sigaddset(&ours, SIGCONT);
    sigset_t before{};
    ::sigprocmask(SIG_BLOCK, &ours, &before);
    pollfd ready{modeFd, POLLIN, 0};
    const bool quiet = endingSignal() == 0 && !stopAsked.load() && !continued.load();
    const bool readable = quiet && ::ppoll(&ready, 1, nullptr, &before) > 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return readable;
}

} // namespace

bool enterTerminalMode(int fd, TerminalMode mode) {
    if (::tcgetattr(fd, &originalMode) != 0) {
        return false;
    }
    setMode = originalMode;
    if (mode == TerminalMode::key) {
        setMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        setMode.c_iflag &= ~static_cast<tcflag_t>(IXON);
        setMode.c_cc[VMIN] = 1;
        setMode.c_cc[VTIME] = 0;
    } else {
        setMode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    modeFd = fd;
    restoreAction = mode == TerminalMode::key ? TCSADRAIN : TCSAFLUSH;
    stopAsked.store(false);
    continued.store(false);
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        pushed[at] = !usedByProgram(endingSignals[at]);
        if (pushed[at]) {
            pushSignal(endingSignals[at], onEndingSignal);
        }
    }
    pushStop();
    // Continuing must set the mode again even where SIGCONT was ignored.
    pushSignal(SIGCONT, onContinue, {.evenIfIgnored = true});
    return ::tcsetattr(fd, restoreAction, &setMode) == 0;
}

bool readTerminalByte(unsigned char& byte) {
    for (;;) {
        if (byteReady()) {
            const ssize_t got = ::read(modeFd, &byte, 1);
            if (got == 1) {
                return true;
            }
            if (got == 0 || errno != EINTR) {
                return false;
            }
        }
        if (endingSignal() != 0) {
            return false;
        }
        if (stopAsked.exchange(false)) {
            stopWithModeGivenBack();
        }
        if (continued.exchange(false)) {
            ::tcsetattr(modeFd, TCSADRAIN, &setMode);
        }
    }
}

void dropTypedAhead() {
    if (modeFd >= 0) {
        ::tcflush(modeFd, TCIFLUSH);
    }
}

void leaveTerminalMode() {
    if (modeFd < 0) {
        return;
    }
    ::tcsetattr(modeFd, restoreAction, &originalMode);
    popSignal(SIGCONT);
    popSignal(SIGTSTP);
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        if (pushed[at]) {
            popSignal(endingSignals[at]);
        }
    }
    modeFd = -1;
    raiseEndingSignal();
    // A stop asked for while no byte was awaited.
    if (stopAsked.exchange(false)) {
        ::raise(SIGTSTP);
    }
}
