/*
 * Both lookups share one statx call and differ in their flags: AT_EMPTY_PATH with an empty name
 * asks about the descriptor itself, AT_SYMLINK_NOFOLLOW about a link rather than its target.
 */
#include "file_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO;

SysStatus query(int folderFd, const char* name, int flags, FileFacts& facts) {
    struct statx info {};
    if (::statx(folderFd, name, flags | AT_STATX_FORCE_SYNC, wanted, &info) != 0) {
        return sysFailure();
    }
    // Assigned only after success, so a failed query leaves the caller's facts unchanged.
    facts = {makedev(info.stx_dev_major, info.stx_dev_minor),
             info.stx_ino,
             info.stx_nlink,
             info.stx_uid,
             info.stx_gid,
             info.stx_mode};
    return sysOk;
}

} // namespace

SysStatus factsOf(int fd, FileFacts& facts) { return query(fd, "", AT_EMPTY_PATH, facts); }

SysStatus factsAt(int folderFd, const char* name, FileFacts& facts) {
    return query(folderFd, name, AT_SYMLINK_NOFOLLOW, facts);
}
