#pragma once

#include "platform/sys_status.hpp"

// The extended attributes of a file (POSIX ACLs, user.* attributes, a security label), read
// and set through the system's own calls into fixed buffers.

// Gives the open file to every extended attribute of the open file from, with the same
// values, and takes from it those that from lacks (an ACL inherited from its folder). Setting
// system.posix_acl_access makes the mode's group bits the ACL's mask, as the file had them.
// Those /etc/xattr.conf has copies skip (security.evm, which only the kernel writes) are
// neither copied nor taken. A file system without extended attributes has none to copy.
// Fails where one can't be read, set or removed (a label the user may not give, an attribute
// larger than the system takes): to may then hold some of them, and must not replace from.
[[nodiscard]] SysStatus copyAttributes(int from, int to);
