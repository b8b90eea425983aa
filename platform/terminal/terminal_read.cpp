/*
 * Reads a single byte per call without buffering, so whatever follows stays there for the next
 * read.
 */
#include "terminal_read.hpp"

#include <cerrno>
#include <unistd.h>

bool readTerminalByte(int fd, unsigned char& byte) {
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}
