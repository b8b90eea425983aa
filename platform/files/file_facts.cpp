/*
 * Reads a file's identity and metadata through statx, by descriptor or by name in a folder, and
 * turns them into FileFacts. The fresh variant adds a mode change and a second query on file
 * systems that may answer from stale attributes.
 */
#include "file_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

constexpr long fuseMagic = 0x65735546;

constexpr unsigned wanted =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE | STATX_MTIME;

SysStatus query(int folderFd, const char* name, int flags, FileFacts& facts) {
    struct statx info {};
    // On failure facts keeps what the caller had in it.
    if (::statx(folderFd, name, flags | AT_STATX_FORCE_SYNC, wanted, &info) != 0) {
        return sysFailure();
    }
    facts = {makedev(info.stx_dev_major, info.stx_dev_minor),
             info.stx_ino,
             info.stx_nlink,
             info.stx_uid,
             info.stx_gid,
             info.stx_mode,
             static_cast<off_t>(info.stx_size),
             {info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec}};
    return sysOk;
}

} // namespace

// AT_EMPTY_PATH makes the empty name stand for fd itself.
SysStatus factsOf(int fd, FileFacts& facts) { return query(fd, "", AT_EMPTY_PATH, facts); }

SysStatus factsAt(int folderFd, const char* name, FileFacts& facts) {
    return query(folderFd, name, AT_SYMLINK_NOFOLLOW, facts);
}

SysStatus freshFactsOf(int fd, FileFacts& facts) {
    if (const SysStatus status = factsOf(fd, facts); status.failed()) {
        return status;
    }
    if (!locksMayNotReachAcross(fd) || ::fchmod(fd, facts.mode & 07777) != 0) {
        // The first answer stands, also where the chmod was refused. The mask drops the type bits:
        // 0100644 becomes 0644.
        return sysOk;
    }
    return factsOf(fd, facts);
}

bool locksMayNotReachAcross(int fd) {
    struct statfs info {};
    // A failed fstatfs counts as true, the cautious answer.
    return ::fstatfs(fd, &info) != 0 || info.f_type == fuseMagic;
}
