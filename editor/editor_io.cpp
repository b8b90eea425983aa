/*
 * Formats printf-style arguments into output and leaves any flushing to others.
 */
#include "editor_io.hpp"

#include <cstdarg>

void EditorIo::write(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(output, format, arguments);
    va_end(arguments);
}
