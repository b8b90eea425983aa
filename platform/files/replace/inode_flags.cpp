#include "inode_flags.hpp"
#include "platform/unsupported.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace {

constexpr int keptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                          FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL |
                          FS_PROJINHERIT_FL;

// The file system keeps no flags: it knows no such ioctl (ENOTTY, EINVAL), or no such call.
bool withoutFlags(int code) { return code == ENOTTY || code == EINVAL || callUnsupported(code); }

// fd's inode flags; where its file system keeps none, 0 with without set.
SysStatus flagsOf(int fd, int& flags, bool& without) {
    flags = 0;
    without = false;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        return sysOk;
    }
    const SysStatus failure = sysFailure();
    flags = 0;
    without = withoutFlags(failure.code);
    return without ? sysOk : failure;
}

} // namespace

SysStatus copyInodeFlags(int from, int to) {
    int fromFlags = 0;
    int toFlags = 0;
    bool fromWithout = false;
    bool toWithout = false;
    if (const SysStatus status = flagsOf(from, fromFlags, fromWithout); status.failed()) {
        return status;
    }
    if (const SysStatus status = flagsOf(to, toFlags, toWithout); status.failed()) {
        return status;
    }
    const int wanted = (toFlags & ~keptFlags) | (fromFlags & keptFlags);
    if (wanted == toFlags) {
        return sysOk;
    }
    if (toWithout || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0) {
        return toWithout ? sysFailure(EOPNOTSUPP) : sysFailure();
    }
    // A file system may take the call and leave a flag it does not keep.
    if (const SysStatus status = flagsOf(to, toFlags, toWithout); status.failed()) {
        return status;
    }
    return (toFlags & keptFlags) == (wanted & keptFlags) ? sysOk : sysFailure(EOPNOTSUPP);
}
