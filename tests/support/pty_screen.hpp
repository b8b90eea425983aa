#pragma once

// A program run on a pseudo-terminal of 80 columns and 25 lines, with a model of the screen
// (libvterm) that shows what a person at that terminal sees.
//
// The program is started the way a shell starts a job: in a session of its own whose
// controlling terminal is the pty, in a process group of its own that is the terminal's
// foreground group, with every signal at its default action and none blocked. Between the
// test and the program stands a small session leader that waits for the program and passes
// on each change of its state (stopped, continued, ended), so that SIGTSTP really stops it.
//
// The program's output is fed into the screen model only while the test waits in one of the
// wait functions; nothing moves behind the test's back. Failures to set the run up throw
// std::system_error.
//
//   PtyScreen screen({.program = path, .directory = folder});
//   ASSERT_TRUE(screen.waitForPrompt("(E)? ")) << screen.dump();
//   screen.send("D\r");                       // an answer, ended with Enter
//   ASSERT_TRUE(screen.waitForKeyWait()) << screen.dump();
//   screen.send("x");                         // one key press
//   const std::optional<int> status = screen.waitForExit();
//   EXPECT_TRUE(sameMode(screen.mode(), screen.originalMode()));

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct VTerm;

struct PtyLaunch {
    std::string program{}; // path of the binary
    std::vector<std::string> arguments{};
    std::filesystem::path directory{}; // working directory of the program
    // The program's whole environment, NAME=value. TERM=xterm is added when it sets no TERM.
    std::vector<std::string> environment{};
    // When set, standard output goes to this file (created or emptied); standard input and
    // standard error stay on the pty, which stays the controlling terminal.
    std::filesystem::path standardOutput{};
};

struct ScreenPosition {
    int line;   // 1 to 25
    int column; // 1 to 80
    bool operator==(const ScreenPosition&) const = default;
};

class PtyScreen {
public:
    static constexpr int columns = 80;
    static constexpr int lines = 25;
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    explicit PtyScreen(const PtyLaunch& launch);
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;
    // Kills the program with SIGKILL if it still runs.
    ~PtyScreen();

    // The program's process id (the leader of the terminal's foreground group).
    [[nodiscard]] pid_t pid() const { return program; }

    // The bytes reach the terminal as if typed: "\r" is Enter, "\x1b[A" the cursor-up key.
    void send(std::string_view bytes);

    // kill(pid(), number).
    void signal(int number) const;

    // Feeds output into the screen until ready() holds; false when the timeout passes first or
    // the program has ended and ready() still does not hold.
    bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = defaultTimeout);

    // Until some screen line (trailing blanks dropped) contains text.
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = defaultTimeout);

    // Until the text just left of the cursor, on the cursor's line, is text (ASCII): a prompt
    // that waits for its answer, trailing blank included.
    bool waitForPrompt(std::string_view text, std::chrono::milliseconds timeout = defaultTimeout);

    // Until keyAwaited().
    bool waitForKeyWait(std::chrono::milliseconds timeout = defaultTimeout);

    // The terminal is in non-canonical mode and a process of its foreground group sleeps in
    // read(2) or in ppoll(2) before it: a single key press is awaited, and typing it now is
    // neither echoed by the terminal nor taken as part of a line. Linux only (reads /proc).
    [[nodiscard]] bool keyAwaited() const;

    // The next change of the program's state as waitpid reports it (WIFSTOPPED, WIFCONTINUED,
    // WIFEXITED, WIFSIGNALED); nothing when the timeout passes first.
    std::optional<int> waitForStatus(std::chrono::milliseconds timeout = defaultTimeout);

    // Passes over stops and continues until the program has ended; gives its wait status.
    // Afterwards the screen holds everything the program wrote.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = defaultTimeout);

    [[nodiscard]] bool ended() const { return finished; }

    // Screen line 1 to 25 as UTF-8, without trailing blanks.
    [[nodiscard]] std::string line(int number) const;
    [[nodiscard]] std::vector<std::string> screenLines() const;
    [[nodiscard]] ScreenPosition cursor() const;
    // Every byte the terminal has received from the program so far, as it came.
    [[nodiscard]] const std::string& transcript() const { return received; }
    // Every line, numbered, and the cursor: for failure messages.
    [[nodiscard]] std::string dump() const;

    // The terminal's mode before the program started.
    [[nodiscard]] const termios& originalMode() const { return original; }
    // The terminal's mode now; once the program has ended, the mode it left behind.
    [[nodiscard]] termios mode() const;

private:
    void pump(std::chrono::milliseconds timeout);
    void feedAvailableOutput();
    void feed(const char* bytes, std::size_t length);
    void readReports();
    void finishRun();
    [[nodiscard]] std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) const;

    int master = -1;
    int slave = -1;   // kept open so that the terminal's mode can be read after the end
    int reports = -1; // the session leader's pid reports, then wait statuses
    pid_t leader = -1;
    pid_t program = -1;
    termios original{};
    termios finalMode{};
    bool finished = false;
    std::vector<int> statuses;
    std::string received;
    VTerm* terminal = nullptr;
};

// The two modes have the same flags, control characters and speeds.
[[nodiscard]] bool sameMode(const termios& left, const termios& right);

// The flags and control characters in hexadecimal, for failure messages.
[[nodiscard]] std::string describeMode(const termios& mode);
