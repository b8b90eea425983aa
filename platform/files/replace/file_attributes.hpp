#pragma once

#include "platform/sys_status.hpp"

// The extended attributes of a file (POSIX ACLs, user.* attributes, a security label), read
// and set through the system's own calls into fixed buffers.

// Sets on the open file to each extended attribute of the open file from, with from's value,
// and removes from to each one from lacks (an ACL to inherited from its folder). Setting
// system.posix_acl_access makes the mode's group bits the ACL's mask, as from had them.
// Attributes that /etc/xattr.conf marks skip (security.evm, which only the kernel writes) are
// neither set nor removed. A file system without extended attributes shows a file with
// none. Fails where one can't be read, set or removed (a label the user may not give,
// an attribute larger than the system takes): to may then hold some of them, and must not
// replace from.
[[nodiscard]] SysStatus copyAttributes(int from, int to);
