#pragma once

#include "exit_status.hpp"

#include <span>
#include <string_view>

// What a program's command line asks before the run: --help or --version as the one
// argument. Anything else is the program's own argument.
enum class CommandLineRequest { run, help, version };

[[nodiscard]] CommandLineRequest commandLineRequest(std::span<const char* const> arguments);

// The build's version, as the package and the manual pages give it.
[[nodiscard]] std::string_view programVersion();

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
