/*
 * Fills a buffer from a descriptor, repeating positioned reads because one pread may give fewer
 * bytes than asked.
 */
#include "file_bytes.hpp"

#include <unistd.h>

SysStatus readFrom(int fd, FileBytes& bytes, std::size_t& length) {
    length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + length, bytes.size() - length, static_cast<off_t>(length));
        if (got < 0) {
            // Interrupted before any byte came: length is unchanged, so the same offset is read
            // again.
            if (errno == EINTR) {
                continue;
            }
            return sysFailure();
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    return sysOk;
}
