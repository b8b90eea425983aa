#pragma once

#include "diagnostic.hpp"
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

// Either program's main: startProgram, then run(arguments) where the start did not end the
// run, then finishOutput on the status run gives. What run sets up (a console) is given back
// before standard output is closed. Gives the exit status.
template <class Run>
[[nodiscard]] int runProgram(std::string_view program, std::string_view usage, int argc, const char* const* argv,
                             Run run) {
    const ProgramStart start = startProgram(program, usage, argc, argv);
    if (start.ended) {
        return static_cast<int>(start.status);
    }
    const ExitStatus status = run(start.arguments);
    return static_cast<int>(finishOutput(program, status));
}
