#pragma once

#include "platform/sys_status.hpp"

// The inode flags chattr sets, read and set through FS_IOC_GETFLAGS and FS_IOC_SETFLAGS.

// Gives the open file to the inode flags of the open file from that chattr sets (no dump, no
// atime, synchronous, compressed, no copy on write, ...), as from has them, and clears those
// that to has of its own (inherited from its folder) and from lacks. Immutable and append-only
// are never set: a list that has them is never written. Call it while to is empty: some
// flags (no copy on write) are taken only then. A file system without flags has none to keep.
// Fails where to can't have them (a flag only a privileged user may set, or one the file
// system won't give a new file): to may then hold some of them, and must not replace from.
[[nodiscard]] SysStatus copyInodeFlags(int from, int to);
