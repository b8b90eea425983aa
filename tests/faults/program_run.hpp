#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How a program run ended and what it wrote.
struct ProgramRun {
    int exitCode = -1; // the exit status, or -1 when a signal ended the run
    int signal = 0;    // the signal that ended the run, or 0
    bool timedOut = false;
    std::string output; // standard output
    std::string errors; // standard error

    [[nodiscard]] bool exited(int code) const { return signal == 0 && !timedOut && exitCode == code; }
    [[nodiscard]] std::string describe() const;
};

// Runs command in directory with input as its standard input and without a controlling
// terminal, so the program finds no keyboard. A run that takes longer than 20 seconds is
// killed and marked as timed out.
ProgramRun runProgram(const std::vector<std::string>& command, const std::filesystem::path& directory,
                      std::string_view input = {});
