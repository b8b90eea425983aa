#pragma once

#include "platform/sys_status.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <sys/types.h>

// Writes all of bytes to fd: from offset at where it is given (fd's own offset is left as it
// is), else at fd's offset. A write a signal cut short (EINTR) is made again; one that makes
// no progress fails as EIO rather than loop. written tells how many bytes went out, also
// where it fails.
[[nodiscard]] SysStatus writeFully(int fd, std::span<const std::byte> bytes, std::size_t& written,
                                   std::optional<off_t> at = std::nullopt);
