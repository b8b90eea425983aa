#include "text_output.hpp"

#include "terminal_line.hpp"

#include <array>
#include <cstdarg>

// printf-style on purpose: the compiler checks every format against its arguments. The text
// is formatted first so that its last byte tells where it leaves the cursor.
void TextOutput::operator()(const char* format, ...) const { // NOLINT(cert-dcl50-cpp)
    std::array<char, 256> text{};
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < text.size()) {
        std::fwrite(text.data(), 1, static_cast<std::size_t>(length), stream);
        if (length > 0) {
            noteTerminalOutput(::fileno(stream), text[static_cast<std::size_t>(length) - 1] == '\n');
        }
    } else if (length > 0) {
        // Longer than any text of the programs: written as it is, its end taken as inside a line.
        std::vfprintf(stream, format, again);
        noteTerminalOutput(::fileno(stream), false);
    }
    va_end(again);
}

void TextOutput::flush() const { std::fflush(stream); }
