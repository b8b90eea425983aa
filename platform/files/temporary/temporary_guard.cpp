#include "temporary_guard.hpp"

#include "platform/signal_chain.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::array guardedSignals{SIGINT, SIGTERM, SIGHUP};

// The temporary the normal path removes, and whether the handlers are in.
int guardedFolder = -1;
const char* guardedName = nullptr;
bool handlersIn = false;

void onSignal(int signal) {
    const int savedErrno = errno;
    recordEndingSignal(signal);
    errno = savedErrno;
}

// Gives the signals back, then raises one that came meanwhile again: the run ends there.
void releaseAndRaise() {
    if (!handlersIn) {
        return;
    }
    handlersIn = false;
    for (const int signal : guardedSignals) {
        popSignal(signal);
    }
    raiseEndingSignal();
}

} // namespace

GuardedSignalsHeld::GuardedSignalsHeld() : held(guardedSignals) {}

void guardTemporary(int folderFd, const char* name) {
    if (handlersIn) {
        // The store makes one temporary at a time; a second one here is a fault of the program.
        constexpr std::string_view refusal = "guardTemporary: a second temporary while one is guarded\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, refusal.data(), refusal.size());
        std::abort();
    }
    guardedFolder = folderFd;
    guardedName = name;
    for (const int signal : guardedSignals) {
        pushSignal(signal, onSignal, {.blocked = guardedSignals});
    }
    handlersIn = true;
}

void endIfSignalled() {
    if (!handlersIn || endingSignal() == 0) {
        return;
    }
    ::unlinkat(guardedFolder, guardedName, 0);
    releaseAndRaise();
}

void releaseTemporaryGuard() { releaseAndRaise(); }
