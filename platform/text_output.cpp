#include "text_output.hpp"

#include <cstdarg>

// printf-style on purpose: the compiler checks every format against its arguments.
void TextOutput::write(const char* format, ...) const { // NOLINT(cert-dcl50-cpp)
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(output, format, arguments);
    va_end(arguments);
}
