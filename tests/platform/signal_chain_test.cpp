// The signal chain: each push keeps the action it replaces, a handler that pops itself and
// raises again hands the signal to the action before it, an ignored signal stays ignored, and a
// push that can't be made aborts.

#include "platform/signal_chain.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

std::string calls;

void outer(int signal) {
    calls += "outer ";
    popAndRaise(signal);
}
void inner(int signal) {
    calls += "inner ";
    popAndRaise(signal);
}
void first(int /*signal*/) { calls += "first "; }

SignalHandler current(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

void setAction(int signal, SignalHandler handler) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

TEST(SignalChain, AHandlerHandsTheSignalDownTheChain) {
    setAction(SIGUSR1, first);
    pushSignal(SIGUSR1, outer);
    pushSignal(SIGUSR1, inner);
    calls.clear();
    ::raise(SIGUSR1);
    EXPECT_EQ(calls, "inner outer first ");
    EXPECT_EQ(current(SIGUSR1), first);
    // Both pushes were taken back by their handlers: nothing is left to pop.
    popSignal(SIGUSR1);
    EXPECT_EQ(current(SIGUSR1), first);
    setAction(SIGUSR1, SIG_DFL);
}

TEST(SignalChain, PopsGiveBackEachActionInTurn) {
    setAction(SIGUSR2, first);
    pushSignal(SIGUSR2, outer);
    pushSignal(SIGUSR2, inner);
    EXPECT_EQ(current(SIGUSR2), inner);
    popSignal(SIGUSR2);
    EXPECT_EQ(current(SIGUSR2), outer);
    popSignal(SIGUSR2);
    EXPECT_EQ(current(SIGUSR2), first);
    setAction(SIGUSR2, SIG_DFL);
}

TEST(SignalChain, AnIgnoredSignalStaysIgnoredUnlessAskedOtherwise) {
    setAction(SIGHUP, SIG_IGN);
    pushSignal(SIGHUP, inner);
    EXPECT_EQ(current(SIGHUP), SIG_IGN);
    calls.clear();
    ::raise(SIGHUP);
    EXPECT_EQ(calls, "");
    pushSignal(SIGHUP, outer, {.evenIfIgnored = true});
    EXPECT_EQ(current(SIGHUP), outer);
    popSignal(SIGHUP);
    EXPECT_EQ(current(SIGHUP), SIG_IGN);
    popSignal(SIGHUP);
    EXPECT_EQ(current(SIGHUP), SIG_IGN);
    setAction(SIGHUP, SIG_DFL);
}

// A push the chain cannot make is the program's own fault and ends it: a signal no handler
// may take, or one more push than the chain holds.
TEST(SignalChainDeathTest, AbortsOnAPushItCannotMake) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pushSignal(SIGKILL, first), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(pushSignal(SIGSTOP, first), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            for (int push = 0; push < 5; ++push) {
                pushSignal(SIGUSR1, first);
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_NE(current(SIGUSR1), first);
}

} // namespace
