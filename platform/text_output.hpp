#pragma once

#include "output_writer.hpp"

// A program's standard output, written to like printf: io.write("The number is %u\n", number).
// The bytes go through the writer
// (standardOutput() in the programs). A text is at most 4095 bytes (the longest of the
// programs' is a row of the grid).
struct TextOutput {
    OutputWriter* writer;

    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const;

    // Hands on what was written so far, before an answer is awaited or a problem reported.
    void flush() const;
};
