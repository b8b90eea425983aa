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
    ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                 const std::filesystem::path& directory);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // kills a child that is still running

    [[nodiscard]] pid_t pid() const { return child; }

    // The write end of standard output stays with the test until finish(), so that it can
    // fill the pipe and make the child wait in its next write.
    [[nodiscard]] int outputWriteEnd() const { return outputWrite; }

    // Reads standard output and error to their ends and waits for the child.
    ChildResult finish();

private:
    pid_t child = -1;
    int outputRead = -1;
    int outputWrite = -1;
    int errorRead = -1;
};

// Runs command to its end.
[[nodiscard]] ChildResult runChild(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                                   const std::filesystem::path& directory);

// The variables the sanitizers read, as they are in the test's own environment.
[[nodiscard]] std::vector<std::string> sanitizerEnvironment();
