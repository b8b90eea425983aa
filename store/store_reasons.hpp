#pragma once

// The reasons the store gives in its own words, where no system call's errno says it, and the
// name it gives the current folder in a diagnostic.

#include "platform/sys_status.hpp"

#include <cerrno>

inline constexpr SysStatus notRegularFile{EINVAL, "not a regular file"};
inline constexpr SysStatus danglingLink{ENOENT, "a symbolic link whose target is missing"};
inline constexpr SysStatus removedMeanwhile{ENOENT, "was removed while this run went on; nothing stored"};
inline constexpr SysStatus kindChanged{EXDEV, "is no longer the file that was read; nothing stored"};
inline constexpr SysStatus plantedLink{EPERM,
                                       "another user's symbolic link to a file that is not theirs; not followed"};
inline constexpr const char* currentFolder = "the current folder";
