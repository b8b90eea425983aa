#pragma once

#include "platform/sys_status.hpp"

#include <ctime>
#include <sys/types.h>

// What the store decides on about a file: which file it is, its links, owner, group, mode,
// size and last change. Asked for with a forced sync, so that a network or FUSE folder
// answers from its server and not from attributes it cached (a second hard link made a
// moment ago counts).
struct FileFacts {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // type and permission bits
    off_t size = 0;
    timespec modified{}; // by the clock of the file system that holds the file

    [[nodiscard]] bool sameFile(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};

// The facts of the open file fd.
[[nodiscard]] SysStatus factsOf(int fd, FileFacts& facts);

// The facts of name in the folder open as folderFd; a symbolic link is not followed.
[[nodiscard]] SysStatus factsAt(int folderFd, const char* name, FileFacts& facts);

// The facts of the open file fd as its file system's server has them now. A FUSE file system
// (sshfs) may answer even a forced sync from attributes it keeps for a while, stale where
// another machine replaced the file meanwhile: a size that cuts the list short or pads it
// with zeros. It asks its server again after a change made through it, so there the file is
// given the mode it has once more first; where that is refused (another user's file), the
// facts are those the forced sync gives.
[[nodiscard]] SysStatus freshFactsOf(int fd, FileFacts& facts);

// Whether fd's file system may be mounted on other machines whose locks this one can't see
// (FUSE: sshfs and the like); where that can't be told, it may.
[[nodiscard]] bool locksMayNotReachAcross(int fd);
