/*
 * Loops over partial writes with written as both progress count and result, so it is right at
 * every return.
 */
#include "full_write.hpp"

#include <unistd.h>

SysStatus writeFully(int fd, std::span<const std::byte> bytes, std::size_t& written, std::optional<off_t> at) {
    written = 0;
    while (written < bytes.size()) {
        const std::span<const std::byte> rest = bytes.subspan(written);
        // With at 100 and 4 of 10 bytes out, the next pwrite sends 6 at 104.
        const ssize_t done = at ? ::pwrite(fd, rest.data(), rest.size(), *at + static_cast<off_t>(written))
                                : ::write(fd, rest.data(), rest.size());
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return done < 0 ? sysFailure() : sysFailure(EIO);
        }
        written += static_cast<std::size_t>(done);
    }
    return sysOk;
}
