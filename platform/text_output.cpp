#include "text_output.hpp"

#include <cstdarg>

// printf-style on purpose: the compiler checks every format against its arguments.
void TextOutput::operator()(const char* format, ...) const { // NOLINT(cert-dcl50-cpp)
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
}

void TextOutput::flush() const { std::fflush(stream); }
