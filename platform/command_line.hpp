#pragma once

#include "exit_status.hpp"

#include <span>
#include <string_view>

// How a program's start went: the arguments after its name for the run, or the run is over.
struct ProgramStart {
    std::span<const char* const> arguments;
    bool ended = false;
    ExitStatus status = ExitStatus::done; // when ended
};

// The steps before either program's run: the standard streams prepared, then --help answered
// with usage and --version with "program version" on standard output, touching nothing else.
[[nodiscard]] ProgramStart startProgram(std::string_view program, std::string_view usage, int argc,
                                        const char* const* argv);
