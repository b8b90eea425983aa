#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a program run by a test is started.
struct ChildLaunch {
    std::vector<std::string> command{}; // the program's path, then its arguments
    std::filesystem::path directory{};  // its working directory
    // Its whole environment, NAME=value; nothing: the test's own.
    std::optional<std::vector<std::string>> environment{};
    std::string input{}; // the whole of its standard input
    // When not 0, the standard output pipe is filled before the child starts up to that many
    // bytes short of full, so that a write that does not fit waits until finish() reads.
    std::size_t outputRoom = 0;
    // Standard output is a pipe that nobody reads: its reading end is closed before the child
    // starts, so a write to it fails with EPIPE (or raises SIGPIPE).
    bool outputUnread = false;
    // How long finish() waits for the end before it kills the run.
    std::chrono::milliseconds timeout{10000};
};

// How a program run by a test ended and what it wrote.
struct ChildResult {
    int status = -1;    // the wait status
    std::string output; // standard output
    std::string errors; // standard error

    // The exit status, or 128 + the signal that ended the run.
    [[nodiscard]] int exitStatus() const;
};

// A program started by a test in a session of its own, so without a controlling terminal,
// with every signal at its default action and none blocked. Standard input is a file holding
// the launch's input; standard output and error go to pipes that finish() reads.
class ChildProcess {
public:
    explicit ChildProcess(const ChildLaunch& launch);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // kills the run's process group if the child still runs

    [[nodiscard]] pid_t pid() const { return child; }

    // Waits until the child waits in a write to a full pipe.
    [[nodiscard]] bool waitUntilWriteBlocks() const;

    // Reads standard output and error to their ends and waits for the child; kills the run's
    // process group when the launch's timeout passes first.
    ChildResult finish();

private:
    pid_t child = -1;
    int outputRead = -1;
    int errorRead = -1;
    std::size_t filler = 0; // bytes put in the output pipe before the child started
    std::chrono::milliseconds timeout;
};

// Runs the program to its end.
[[nodiscard]] ChildResult runChild(const ChildLaunch& launch);

// The run ended with this exit status.
[[nodiscard]] bool exitedWith(const ChildResult& run, int code);

// The way the run ended and what it wrote, for failure messages.
[[nodiscard]] std::string describe(const ChildResult& run);

// environment with each NAME=value of variables in it, in place of one of the same name.
[[nodiscard]] std::vector<std::string> withVariables(std::vector<std::string> environment,
                                                     const std::vector<std::string>& variables);

// The variables the sanitizers read, as they are in the test's own environment.
[[nodiscard]] std::vector<std::string> sanitizerEnvironment();
