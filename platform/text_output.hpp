#pragma once

#include <cstdio>

// Where a program writes its texts: formatted, checked by the compiler against the format.
struct TextOutput {
    std::FILE* output;

    [[gnu::format(printf, 2, 3)]] void write(const char* format, ...) const;
};
