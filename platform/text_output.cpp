/*
 * Formats each text in a stack buffer and hands the bytes to the writer; an empty text or a
 * formatting error appends nothing.
 */
#include "text_output.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <string_view>

// printf-style on purpose: the compiler checks every format against its arguments.
void TextOutput::operator()(const char* format, ...) const { // NOLINT(cert-dcl50-cpp)
    std::array<char, 4096> text{};
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    if (length <= 0) {
        return;
    }
    // vsnprintf returns the length the whole text needs, so 5000 becomes the 4095 bytes the buffer
    // holds.
    const std::string_view formatted(text.data(), std::min(static_cast<std::size_t>(length), text.size() - 1));
    writer->append(formatted);
}

void TextOutput::flush() const { writer->flush(); }
