#pragma once

#include "sys_status.hpp"

#include <cstdio>
#include <string_view>

// Writes "program: object: reason\n" to standard error, the reason being strerror of the code.
void reportFailure(std::string_view program, std::string_view object, SysStatus status);

// Writes "program: object: reason\n" to standard error with a reason of the caller's.
void reportProblem(std::string_view program, std::string_view object, std::string_view reason);

// Flushes and checks a stream the program wrote its texts to; a lost text is a failure.
[[nodiscard]] SysStatus finishStream(std::FILE* stream);

// What finishStream gives when a text was lost before its final flush, the cause unknown.
inline constexpr SysStatus textLost{"write", EIO, "some text could not be written"};
