#pragma once

// The data file's bytes as the store reads them in: the whole file, up to one byte more than
// any file taken, so that a longer file shows as one.

#include "entry_file.hpp"

#include <array>
#include <cstddef>

using FileBytes = std::array<std::byte, EntryFile::maxFileBytes + 1>;

// Reads from offset 0 (whatever the descriptor's offset) until the end of the file or until
// bytes is full; gives the length.
[[nodiscard]] SysStatus readFrom(int fd, FileBytes& bytes, std::size_t& length);
