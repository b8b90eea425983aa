#pragma once

#include <cerrno>

// How a call says that the file system (or the kernel) lacks it altogether, as against a
// refusal for this file or this user. Callers that can do without the call go on without it.

// No such call here (ENOTSUP is the same code as EOPNOTSUPP).
[[nodiscard]] constexpr bool callUnsupported(int code) { return code == ENOSYS || code == EOPNOTSUPP; }

// The file system won't do it here: EPERM is how link and chmod say so where it has no hard
// links or keeps no modes (FAT), besides the codes of a missing call.
[[nodiscard]] constexpr bool fileSystemRefuses(int code) { return code == EPERM || callUnsupported(code); }
