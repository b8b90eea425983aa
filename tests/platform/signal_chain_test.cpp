// The signal chain: each push keeps the action it replaces, a handler only records a signal
// and the normal path, its handler popped, hands it to the action before it; a signal the
// program uses itself is known as such, an ignored signal stays ignored, and a push that can't
// be made aborts.

#include "platform/signal_chain.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

std::string calls;

void outer(int /*signal*/) { calls += "outer "; }
void inner(int signal) {
    calls += "inner ";
    recordEndingSignal(signal);
}
void first(int /*signal*/) { calls += "first "; }
int cuts = 0;
void cut() { ++cuts; }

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

TEST(SignalChain, TheNormalPathHandsARecordedSignalDownTheChain) {
    setAction(SIGUSR1, first);
    pushSignal(SIGUSR1, outer);
    pushSignal(SIGUSR1, inner);
    setWaitCut(cut);
    calls.clear();
    cuts = 0;
    ::raise(SIGUSR1);
    // Recorded only; the wait under way is cut short.
    EXPECT_EQ(calls, "inner ");
    EXPECT_EQ(endingSignal(), SIGUSR1);
    EXPECT_EQ(cuts, 1);
    popSignal(SIGUSR1);
    raiseEndingSignal();
    EXPECT_EQ(calls, "inner outer ");
    EXPECT_EQ(endingSignal(), 0);
    // Nothing recorded: nothing raised.
    raiseEndingSignal();
    EXPECT_EQ(calls, "inner outer ");
    EXPECT_EQ(current(SIGUSR1), outer);
    popSignal(SIGUSR1);
    EXPECT_EQ(current(SIGUSR1), first);
    setWaitCut(nullptr);
    setAction(SIGUSR1, SIG_DFL);
}

// The first signal recorded is the one raised again.
TEST(SignalChain, KeepsTheFirstSignalRecorded) {
    setAction(SIGUSR1, first);
    setAction(SIGUSR2, first);
    pushSignal(SIGUSR1, inner);
    pushSignal(SIGUSR2, inner);
    calls.clear();
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    EXPECT_EQ(endingSignal(), SIGUSR2);
    popSignal(SIGUSR1);
    popSignal(SIGUSR2);
    raiseEndingSignal();
    EXPECT_EQ(calls, "inner inner first ");
    setAction(SIGUSR1, SIG_DFL);
    setAction(SIGUSR2, SIG_DFL);
}

// A signal with a handler of the program's own (its alarm) is known as such while the push
// stands, under other pushes too.
TEST(SignalChain, KnowsTheProgramsOwnSignal) {
    EXPECT_FALSE(usedByProgram(SIGALRM));
    pushSignal(SIGALRM, first, {.evenIfIgnored = true});
    EXPECT_TRUE(usedByProgram(SIGALRM));
    pushSignal(SIGALRM, outer);
    EXPECT_TRUE(usedByProgram(SIGALRM));
    EXPECT_FALSE(usedByProgram(SIGINT));
    popSignal(SIGALRM);
    popSignal(SIGALRM);
    EXPECT_FALSE(usedByProgram(SIGALRM));
    EXPECT_EQ(current(SIGALRM), SIG_DFL);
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
