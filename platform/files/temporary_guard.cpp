#include "temporary_guard.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array guardedSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, guardedSignals.size()> previousActions{};

volatile std::sig_atomic_t guarding = 0;
int guardedFolder = -1;
const char* guardedName = nullptr;

void restorePrevious() {
    for (std::size_t at = 0; at < guardedSignals.size(); ++at) {
        ::sigaction(guardedSignals[at], &previousActions[at], nullptr);
    }
}

// Removes the temporary, then delivers the signal again under its previous action.
void onSignal(int signal) {
    const int savedErrno = errno;
    if (guarding != 0) {
        guarding = 0;
        ::unlinkat(guardedFolder, guardedName, 0);
    }
    restorePrevious();
    ::raise(signal);
    errno = savedErrno;
}

} // namespace

// The handlers are put in once and stay: with nothing guarded they do what the signal did.
void guardTemporary(int folderFd, const char* name) {
    static bool installed = false;
    guardedFolder = folderFd;
    guardedName = name;
    guarding = 1;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : guardedSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t at = 0; at < guardedSignals.size(); ++at) {
        ::sigaction(guardedSignals[at], &action, &previousActions[at]);
        if (previousActions[at].sa_handler == SIG_IGN) {
            // An ignored signal stays ignored.
            ::sigaction(guardedSignals[at], &previousActions[at], nullptr);
        }
    }
}

void releaseTemporaryGuard() { guarding = 0; }
