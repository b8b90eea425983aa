#pragma once

#include "platform/sys_status.hpp"

// The inode flags chattr sets, read and set through FS_IOC_GETFLAGS and FS_IOC_SETFLAGS.

// Sets on the open file to the flags of the open file from that are kept (no dump, no atime,
// synchronous, compressed, no copy on write, ...), and clears on to those it has of its own
// (inherited from its folder) and from lacks. Immutable and append-only are never set: a list
// that has them is never written. Call it while to is empty: some flags (no copy on write)
// are taken only then. A file system that keeps no flags shows a file with none. Fails where
// to can't have them (a flag only a privileged user may set, one its file system won't give a
// new file, or a file system that keeps none): to may then hold some of them, and must not
// replace from.
[[nodiscard]] SysStatus copyInodeFlags(int from, int to);
