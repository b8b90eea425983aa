// The terminal's mode around entry-editor's key waits: set for a single key while one is
// awaited, given back on every way out, also when the run is interrupted, hung up or stopped.

#include "editor_session.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};

enum class Wait { pause, confirmation };

// Brings the editor to a key wait: the listing's pause (110 entries) or the confirmation of
// adding 250 (to seven entries).
::testing::AssertionResult reachKeyWait(EditorSession& session, Wait wait) {
    ::testing::AssertionResult answered = ::testing::AssertionSuccess();
    if (wait == Wait::pause) {
        session.start(spreadEntries(110));
        answered = session.answer(menuPrompt, "D");
    } else {
        session.start(seven);
        answered = session.answer(menuPrompt, "I");
        answered = answered ? session.answer("Input number: ", "250") : answered;
    }
    return answered ? session.awaitsKey() : answered;
}

// Raises the signal by typing key, as a person does, or with kill when key is empty.
void deliver(EditorSession& session, const char* key, int signal) {
    if (key[0] != '\0') {
        session.screen->send(key);
    } else {
        session.screen->signal(signal);
    }
}

// Non-canonical input without the terminal's echo, one byte at a time, Ctrl-S and Ctrl-Q
// passed on as keys; all else as before.
::testing::AssertionResult isKeyMode(const termios& mode, const termios& original) {
    termios expected = original;
    expected.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    expected.c_iflag &= ~static_cast<tcflag_t>(IXON);
    expected.c_cc[VMIN] = 1;
    expected.c_cc[VTIME] = 0;
    if (!sameMode(mode, expected)) {
        return ::testing::AssertionFailure() << "mode while a key is awaited " << describeMode(mode)
                                             << "\n                     expected " << describeMode(expected);
    }
    return ::testing::AssertionSuccess();
}

struct SignalCase {
    const char* name;
    int signal;
    Wait wait;
    const char* key; // typed to raise the signal; sent with kill when empty
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, EndsTheRunWithTheModeGivenBack) {
    const SignalCase& c = GetParam();
    EditorSession session;
    ASSERT_TRUE(reachKeyWait(session, c.wait));
    ASSERT_TRUE(isKeyMode(session.screen->mode(), session.screen->originalMode()));
    const std::optional<std::string> before = session.file();

    deliver(session, c.key, c.signal);
    EXPECT_TRUE(session.endsBySignal(c.signal));
    EXPECT_EQ(session.file(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"InterruptAtPause", SIGINT, Wait::pause, ""},
                                           SignalCase{"InterruptAtConfirmation", SIGINT, Wait::confirmation, ""},
                                           SignalCase{"ControlCAtPause", SIGINT, Wait::pause, "\x03"},
                                           SignalCase{"ControlCAtConfirmation", SIGINT, Wait::confirmation, "\x03"},
                                           SignalCase{"TerminateAtPause", SIGTERM, Wait::pause, ""},
                                           SignalCase{"TerminateAtConfirmation", SIGTERM, Wait::confirmation, ""},
                                           SignalCase{"HangUpAtPause", SIGHUP, Wait::pause, ""},
                                           SignalCase{"HangUpAtConfirmation", SIGHUP, Wait::confirmation, ""},
                                           SignalCase{"QuitAtPause", SIGQUIT, Wait::pause, ""},
                                           SignalCase{"ControlBackslashAtConfirmation", SIGQUIT, Wait::confirmation,
                                                      "\x1c"},
                                           SignalCase{"User1AtPause", SIGUSR1, Wait::pause, ""},
                                           SignalCase{"User1AtConfirmation", SIGUSR1, Wait::confirmation, ""},
                                           SignalCase{"User2AtConfirmation", SIGUSR2, Wait::confirmation, ""},
                                           SignalCase{"AlarmAtPause", SIGALRM, Wait::pause, ""},
                                           SignalCase{"AlarmAtConfirmation", SIGALRM, Wait::confirmation, ""},
                                           SignalCase{"VirtualAlarmAtPause", SIGVTALRM, Wait::pause, ""},
                                           SignalCase{"ProfilingAtConfirmation", SIGPROF, Wait::confirmation, ""},
                                           SignalCase{"CpuLimitAtPause", SIGXCPU, Wait::pause, ""},
                                           SignalCase{"FileSizeLimitAtConfirmation", SIGXFSZ, Wait::confirmation, ""},
                                           SignalCase{"PollAtPause", SIGPOLL, Wait::pause, ""},
                                           SignalCase{"BadSystemCallAtConfirmation", SIGSYS, Wait::confirmation, ""}),
                         caseName);

// SIGPIPE is ignored for the whole run: one sent while a key is awaited changes nothing, and
// the key then does what it would have done.
TEST(IgnoredSignal, BrokenPipeLeavesTheWaitGoing) {
    for (const Wait wait : {Wait::pause, Wait::confirmation}) {
        EditorSession session;
        ASSERT_TRUE(reachKeyWait(session, wait));
        session.screen->signal(SIGPIPE);
        ASSERT_FALSE(session.screen->waitForStatus(std::chrono::milliseconds(300)));
        ASSERT_TRUE(session.awaitsKey());
        session.screen->send("y");
        ASSERT_TRUE(session.endsWith(0));
        EXPECT_EQ(session.file(), entryBytes(wait == Wait::pause ? spreadEntries(110) : withEntry(seven, 250)));
    }
}

struct StopCase {
    const char* name;
    Wait wait;
    const char* key; // typed to stop the run; SIGTSTP is sent with kill when empty
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopAndContinue : public ::testing::TestWithParam<StopCase> {};

// Stopped, the run leaves the terminal as it found it; continued, it sets the key mode again,
// goes on waiting, and the key then does what it would have done.
TEST_P(StopAndContinue, GivesTheTerminalBackWhileStopped) {
    const StopCase& c = GetParam();
    EditorSession session;
    ASSERT_TRUE(reachKeyWait(session, c.wait));
    const termios keyMode = session.screen->mode();

    deliver(session, c.key, SIGTSTP);
    const std::optional<int> stopped = session.screen->waitForStatus();
    ASSERT_TRUE(stopped && WIFSTOPPED(*stopped) && WSTOPSIG(*stopped) == SIGTSTP) << stopped.value_or(-1);
    EXPECT_TRUE(sameMode(session.screen->mode(), session.screen->originalMode()))
        << describeMode(session.screen->mode());

    session.screen->signal(SIGCONT);
    const std::optional<int> continued = session.screen->waitForStatus();
    ASSERT_TRUE(continued && WIFCONTINUED(*continued)) << continued.value_or(-1);
    ASSERT_TRUE(session.awaitsKey());
    EXPECT_TRUE(sameMode(session.screen->mode(), keyMode)) << describeMode(session.screen->mode());

    if (c.wait == Wait::pause) {
        session.screen->send("x");
        ASSERT_TRUE(session.endsWith(0));
        const Entries entries = spreadEntries(110);
        EXPECT_EQ(session.screen->line(3), rowText(11, std::span(entries).subspan(100)));
    } else {
        session.screen->send("y");
        ASSERT_TRUE(session.endsWith(0));
        EXPECT_EQ(session.file(), entryBytes(withEntry(seven, 250)));
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinue,
                         ::testing::Values(StopCase{"SignalAtPause", Wait::pause, ""},
                                           StopCase{"SignalAtConfirmation", Wait::confirmation, ""},
                                           StopCase{"ControlZAtPause", Wait::pause, "\x1a"},
                                           StopCase{"ControlZAtConfirmation", Wait::confirmation, "\x1a"}),
                         caseName);

} // namespace
