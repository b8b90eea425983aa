#include "in_place_write.hpp"

#include <sys/types.h>
#include <unistd.h>

SysStatus writeInPlace(int fd, std::span<const std::byte> bytes, bool& wrote) {
    wrote = false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return sysFailure();
        }
        if (written == 0) {
            return sysFailure(EIO); // no progress: never loop on it
        }
        wrote = true;
        done += static_cast<std::size_t>(written);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        return sysFailure();
    }
    wrote = true; // the cut changed the file, also where no byte was written (an empty list)
    return ::fsync(fd) == 0 ? sysOk : sysFailure();
}
