#pragma once

#include <cstdio>

// A program's standard output, written to like printf: io.write("The number is %u\n", number).
// The compiler checks every format against its arguments. For stdout the bytes go through
// standardOutput(), the writer of that descriptor (output_writer.hpp); any other stream (a
// test's memory) takes them as they are. A text is at most 4095 bytes (the longest of the
// programs' is a row of the grid).
struct TextOutput {
    std::FILE* stream;

    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const;

    // Hands on what was written so far, before an answer is awaited or a problem reported.
    void flush() const;
};
