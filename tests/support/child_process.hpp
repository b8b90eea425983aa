#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// How a program run by a test ended and what it wrote.
struct ChildResult {
    int exitStatus = -1; // the exit status, or 128 + the signal that ended it
    std::string output;  // standard output
    std::string errors;  // standard error
};

// A program started by a test with exactly the environment it is given, in a directory of
// the test's, without a controlling terminal and with standard input empty. Standard output
// and error go to pipes that finish() reads.
class ChildProcess {
public:
    // With outputRoom, the standard output pipe is filled before the child starts up to that
    // many bytes short of full, so that a write that does not fit waits until finish() reads.
    ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                 const std::filesystem::path& directory, std::size_t outputRoom = 0);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // kills a child that is still running

    [[nodiscard]] pid_t pid() const { return child; }

    // Waits until the child waits in a write to a full pipe.
    [[nodiscard]] bool waitUntilWriteBlocks() const;

    // Reads standard output and error to their ends and waits for the child.
    ChildResult finish();

private:
    pid_t child = -1;
    int outputRead = -1;
    int errorRead = -1;
    std::size_t filler = 0; // bytes put in the output pipe before the child started
};

// Runs command to its end.
[[nodiscard]] ChildResult runChild(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                                   const std::filesystem::path& directory);

// environment with each NAME=value of variables in it, in place of one of the same name.
[[nodiscard]] std::vector<std::string> withVariables(std::vector<std::string> environment,
                                                     const std::vector<std::string>& variables);

// The variables the sanitizers read, as they are in the test's own environment.
[[nodiscard]] std::vector<std::string> sanitizerEnvironment();
