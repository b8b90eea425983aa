#pragma once

// The list as the file holds it: 2 bytes an entry, low byte first, nothing else.

#include "entry_file.hpp"
#include "entry_list.hpp"

#include <array>
#include <cstddef>
#include <span>

using ListBytes = std::array<std::byte, static_cast<std::size_t>(2 * EntryCapacity)>;

// The entries of bytes, in file order, a last odd byte dropped; more than
// EntryFile::maxFileBytes is refused with tooManyEntries and an empty list.
[[nodiscard]] SysStatus decode(std::span<const std::byte> bytes, EntryList& list);

// The file's content for list, in bytes.
[[nodiscard]] std::span<const std::byte> encode(const EntryList& list, ListBytes& bytes);
