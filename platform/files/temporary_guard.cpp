#include "temporary_guard.hpp"

#include "platform/signal_chain.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::array guardedSignals{SIGINT, SIGTERM, SIGHUP};

// What the handler reads, written before guarding is set and the handlers go in.
int guardedFolder = -1;
const char* guardedName = nullptr;
std::atomic<bool> guarding{false};
bool handlersIn = false; // the pushes to pop, whatever a handler did to guarding

// Removes the temporary, then delivers the signal again under the action it had before.
void onSignal(int signal) {
    const int savedErrno = errno;
    if (guarding.exchange(false)) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ::unlinkat(guardedFolder, guardedName, 0);
    }
    popAndRaise(signal);
    errno = savedErrno;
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
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guarding.store(true);
    for (const int signal : guardedSignals) {
        pushSignal(signal, onSignal, {.blocked = guardedSignals});
    }
    handlersIn = true;
}

void releaseTemporaryGuard() {
    guarding.store(false);
    if (!handlersIn) {
        return;
    }
    handlersIn = false;
    for (const int signal : guardedSignals) {
        popSignal(signal);
    }
}
