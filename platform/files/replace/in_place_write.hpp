#pragma once

#include "platform/sys_status.hpp"

#include <cstddef>
#include <span>

// Writes bytes as the whole content of the open file fd, where it stands: from offset 0 in
// as few writes as the system takes, then the file cut to their length and synced. Owner,
// group, mode and links stay as they are. Only a power cut or a failure part way can leave the
// file torn between the old content and the new.
//
// What a failure leaves: wrote tells whether the file was changed (a byte written, or the cut
// made). Where it is false the file is as it was; where it is true the file may hold any mix
// of the old and the new bytes, or the new content not yet synced.
[[nodiscard]] SysStatus writeInPlace(int fd, std::span<const std::byte> bytes, bool& wrote);
