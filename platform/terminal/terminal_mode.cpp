#include "terminal_mode.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal mode while a key is awaited, and the mode to give back. Kept at file scope so
// that the signal handlers can restore it.
int keyModeFd = -1;
termios originalMode{};
termios keyMode{};
volatile std::sig_atomic_t waitingForKey = 0;

// Every signal whose default action ends the process and that a user or the system sends
// (not the faults a program raises itself, which belong to debuggers and sanitizers).
constexpr std::array endingSignals{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSYS};
std::array<struct sigaction, endingSignals.size()> endingPrevious{};
struct sigaction stopPrevious {};
struct sigaction continuePrevious {};

void restoreOriginalMode() {
    if (keyModeFd >= 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &originalMode);
    }
}

// The signal is delivered again once the handler returns, with the action it had before.
void onEndingSignal(int signal) {
    const int savedErrno = errno;
    restoreOriginalMode();
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        if (endingSignals[at] == signal) {
            ::sigaction(signal, &endingPrevious[at], nullptr);
        }
    }
    ::raise(signal);
    errno = savedErrno;
}

// Stops with the terminal as it was; when continued, sets the key mode again.
void onStop(int /*signal*/) {
    const int savedErrno = errno;
    restoreOriginalMode();
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stopPrevious, &ours);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Running again.
    ::sigaction(SIGTSTP, &ours, nullptr);
    if (waitingForKey != 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &keyMode);
    }
    errno = savedErrno;
}

// The mode may have been changed while the program was stopped.
void onContinue(int /*signal*/) {
    const int savedErrno = errno;
    if (waitingForKey != 0) {
        ::tcsetattr(keyModeFd, TCSADRAIN, &keyMode);
    }
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), int flags, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &previous);
    if (previous.sa_handler == SIG_IGN && signal != SIGCONT) {
        // An ignored signal stays ignored.
        ::sigaction(signal, &previous, nullptr);
    }
}

} // namespace

bool enterKeyMode(int fd) {
    if (::tcgetattr(fd, &originalMode) != 0) {
        return false;
    }
    keyMode = originalMode;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    keyModeFd = fd;
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        installHandler(endingSignals[at], onEndingSignal, 0, endingPrevious[at]);
    }
    installHandler(SIGTSTP, onStop, SA_RESTART, stopPrevious);
    installHandler(SIGCONT, onContinue, SA_RESTART, continuePrevious);
    waitingForKey = 1;
    if (::tcsetattr(fd, TCSADRAIN, &keyMode) != 0) {
        waitingForKey = 0;
        return false;
    }
    return true;
}

void leaveKeyMode() {
    if (keyModeFd < 0) {
        return;
    }
    waitingForKey = 0;
    restoreOriginalMode();
    for (std::size_t at = 0; at < endingSignals.size(); ++at) {
        ::sigaction(endingSignals[at], &endingPrevious[at], nullptr);
    }
    ::sigaction(SIGTSTP, &stopPrevious, nullptr);
    ::sigaction(SIGCONT, &continuePrevious, nullptr);
    keyModeFd = -1;
}
