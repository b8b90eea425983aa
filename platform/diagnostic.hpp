#pragma once

#include "exit_status.hpp"
#include "sys_status.hpp"

#include <cstdio>
#include <string_view>

// Writes "program: object: reason\n" to standard error, the reason being strerror of the code.
// Each report starts a line of its own on the terminal (see output_writer.hpp).
// A status that names its own object (a folder that refused) is reported on that object.
void reportFailure(std::string_view program, std::string_view object, SysStatus status);

// Writes "program: object: reason\n" to standard error with a reason of the caller's.
void reportProblem(std::string_view program, std::string_view object, std::string_view reason);

// Flushes, closes and checks standard output at the end of a run: a text that was lost is a
// failure, reported as "program: standard output: reason" with the first failed write's own
// reason, and the run's status becomes failed. Nothing may be written to standard output
// after it.
[[nodiscard]] ExitStatus finishOutput(std::string_view program, ExitStatus status);
