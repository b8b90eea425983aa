#pragma once

#include <cstdio>

// A program's standard output, written to like printf: io.write("The number is %u\n", number).
// The compiler checks every format against its arguments.
struct TextOutput {
    std::FILE* stream;

    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const;

    // Hands on what was written so far, before an answer is awaited or a problem reported.
    void flush() const;
};
