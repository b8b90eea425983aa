#include "terminal_mode.hpp"

#include "platform/signal_chain.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal mode while a key is awaited, and the mode to give back. Kept at file scope so
// that the signal handlers can restore it; the modes are written before the descriptor is
// published and the handlers go in.
termios originalMode{};
termios keyMode{};
std::atomic<int> keyModeFd{-1};
std::atomic<bool> waitingForKey{false};

// Every signal whose default action ends the process and that a user or the system sends
// (not the faults a program raises itself, which belong to debuggers and sanitizers).
constexpr std::array endingSignals{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSYS};

void restoreOriginalMode() {
    if (const int fd = keyModeFd.load(); fd >= 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ::tcsetattr(fd, TCSADRAIN, &originalMode);
    }
}

void setKeyModeAgain() {
    if (waitingForKey.load()) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ::tcsetattr(keyModeFd.load(), TCSADRAIN, &keyMode);
    }
}

void onEndingSignal(int signal) {
    const int savedErrno = errno;
    restoreOriginalMode();
    popAndRaise(signal);
    errno = savedErrno;
}

void onStop(int signal);

void pushStop() { pushSignal(SIGTSTP, onStop, {.flags = SA_RESTART}); }

// Stops with the terminal as it was; when continued, sets the key mode again.
void onStop(int signal) {
    const int savedErrno = errno;
    restoreOriginalMode();
    popAndRaise(signal);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Running again.
    pushStop();
    setKeyModeAgain();
    errno = savedErrno;
}

// The mode may have been changed while the program was stopped.
void onContinue(int /*signal*/) {
    const int savedErrno = errno;
    setKeyModeAgain();
    errno = savedErrno;
}

// Sets the mode with the local flags given cleared, and the signals that give back the mode found.
bool enterMode(int fd, tcflag_t cleared) {
    if (::tcgetattr(fd, &originalMode) != 0) {
        return false;
    }
    keyMode = originalMode;
    keyMode.c_lflag &= ~cleared;
    if ((cleared & ICANON) != 0) {
        keyMode.c_iflag &= ~static_cast<tcflag_t>(IXON);
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    keyModeFd.store(fd);
    for (const int signal : endingSignals) {
        pushSignal(signal, onEndingSignal);
    }
    pushStop();
    // Continuing must set the key mode again even where SIGCONT was ignored.
    pushSignal(SIGCONT, onContinue, {.flags = SA_RESTART, .evenIfIgnored = true});
    waitingForKey.store(true);
    if (::tcsetattr(fd, TCSADRAIN, &keyMode) != 0) {
        waitingForKey.store(false);
        return false;
    }
    return true;
}

} // namespace

bool enterKeyMode(int fd) { return enterMode(fd, ICANON | ECHO); }

bool enterHiddenLineMode(int fd) { return enterMode(fd, ECHO); }

void leaveKeyMode() {
    if (keyModeFd.load() < 0) {
        return;
    }
    waitingForKey.store(false);
    restoreOriginalMode();
    popSignal(SIGCONT);
    popSignal(SIGTSTP);
    for (const int signal : endingSignals) {
        popSignal(signal);
    }
    keyModeFd.store(-1);
}
