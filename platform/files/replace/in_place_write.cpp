#include "in_place_write.hpp"
#include "platform/full_write.hpp"

#include <sys/types.h>
#include <unistd.h>

SysStatus writeInPlace(int fd, std::span<const std::byte> bytes, bool& wrote) {
    std::size_t written = 0;
    const SysStatus status = writeFully(fd, bytes, written, off_t{0});
    wrote = written > 0;
    if (status.failed()) {
        return status;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        return sysFailure();
    }
    wrote = true; // the cut changed the file, also where no byte was written (an empty list)
    return ::fsync(fd) == 0 ? sysOk : sysFailure();
}
