#pragma once

#include "platform/sys_status.hpp"

#include <sys/types.h>

// What the store decides on about a file: which file it is, its links, owner, group and
// mode. Asked for with a forced sync, so that a network or FUSE folder answers from its
// server and not from attributes it cached (a second hard link made a moment ago counts).
struct FileFacts {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // type and permission bits

    [[nodiscard]] bool sameFile(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};

// The facts of the open file fd.
[[nodiscard]] SysStatus factsOf(int fd, FileFacts& facts);

// The facts of name in the folder open as folderFd; a symbolic link is not followed.
[[nodiscard]] SysStatus factsAt(int folderFd, const char* name, FileFacts& facts);
