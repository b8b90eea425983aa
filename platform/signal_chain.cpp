#include "signal_chain.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// Deep enough for the program's own nesting (a key wait or a lock wait inside nothing else,
// a temporary's guard), with room to spare.
constexpr int chainDepth = 4;

struct Chain {
    std::array<struct sigaction, chainDepth> replaced{};
    std::array<bool, chainDepth> installed{}; // false: the signal was ignored and left so
    std::array<bool, chainDepth> own{};       // pushed evenIfIgnored: the program's own signal
    std::atomic<int> depth{0};                // lock-free, so a handler may read it
};

std::array<Chain, NSIG> chains{};
static_assert(std::atomic<int>::is_always_lock_free);

// What the handlers record, read by the normal path.
std::atomic<int> recorded{0};
std::atomic<void (*)()> waitCut{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

bool known(int signal) { return signal > 0 && signal < NSIG; }

// sigaction fails only on a signal that no handler may take (SIGKILL, SIGSTOP) or a bad
// address: a fault of the program's own, which ends it as a push without its pop does.
void exchangeAction(int signal, const struct sigaction* action, struct sigaction* replaced) {
    if (::sigaction(signal, action, replaced) != 0) {
        std::abort();
    }
}

} // namespace

void pushSignal(int signal, SignalHandler handler, const SignalOptions& options) {
    if (!known(signal)) {
        return;
    }
    const std::array only{signal};
    const SignalsHeld held(only);
    Chain& chain = chains[static_cast<std::size_t>(signal)];
    const int at = chain.depth.load();
    if (at >= chainDepth) {
        std::abort();
    }
    struct sigaction& replaced = chain.replaced[static_cast<std::size_t>(at)];
    // The action in force is asked first: an ignored signal is never given a handler, not
    // even for a moment.
    exchangeAction(signal, nullptr, &replaced);
    const bool install = replaced.sa_handler != SIG_IGN || options.evenIfIgnored;
    chain.installed[static_cast<std::size_t>(at)] = install;
    chain.own[static_cast<std::size_t>(at)] = options.evenIfIgnored;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    chain.depth.store(at + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (install) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = options.flags;
        sigemptyset(&action.sa_mask);
        for (const int also : options.blocked) {
            sigaddset(&action.sa_mask, also);
        }
        exchangeAction(signal, &action, nullptr);
    }
}

void popSignal(int signal) {
    if (!known(signal)) {
        return;
    }
    const std::array only{signal};
    const SignalsHeld held(only);
    Chain& chain = chains[static_cast<std::size_t>(signal)];
    const int at = chain.depth.load() - 1;
    if (at < 0) {
        return;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (chain.installed[static_cast<std::size_t>(at)]) {
        exchangeAction(signal, &chain.replaced[static_cast<std::size_t>(at)], nullptr);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    chain.depth.store(at);
}

SignalsHeld::SignalsHeld(std::span<const int> signals) {
    sigset_t held{};
    sigemptyset(&held);
    for (const int signal : signals) {
        sigaddset(&held, signal);
    }
    ::sigprocmask(SIG_BLOCK, &held, &before);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

bool usedByProgram(int signal) {
    if (!known(signal)) {
        return false;
    }
    const Chain& chain = chains[static_cast<std::size_t>(signal)];
    for (int at = 0; at < chain.depth.load(); ++at) {
        if (chain.own[static_cast<std::size_t>(at)]) {
            return true;
        }
    }
    return false;
}

void recordEndingSignal(int signal) {
    int none = 0;
    (void)recorded.compare_exchange_strong(none, signal);
    if (void (*cut)() = waitCut.load(); cut != nullptr) {
        cut();
    }
}

int endingSignal() { return recorded.load(); }

void raiseEndingSignal() {
    const int signal = recorded.exchange(0);
    if (signal == 0) {
        return;
    }
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void setWaitCut(void (*cut)()) { waitCut.store(cut); }
