#pragma once

// The data file's bytes as the store reads and writes them; shared by the store's own files.

#include "entry_file.hpp"

#include <array>
#include <cstddef>
#include <span>

using FileBytes = std::array<std::byte, EntryFile::maxFileBytes + 1>;
using ListBytes = std::array<std::byte, static_cast<std::size_t>(2 * EntryCapacity)>;

// Reads from offset 0 until the end of the file or until bytes is full; gives the length.
[[nodiscard]] SysStatus readFrom(int fd, FileBytes& bytes, std::size_t& length);

// The entries of the first length bytes, in file order; more than maxFileBytes is refused.
[[nodiscard]] SysStatus decode(std::span<const std::byte> bytes, EntryList& list);

[[nodiscard]] std::span<const std::byte> encode(const EntryList& list, ListBytes& bytes);

// The reasons the store gives in its own words.
inline constexpr SysStatus notRegularFile{EINVAL, "not a regular file"};
inline constexpr SysStatus danglingLink{ENOENT, "a symbolic link whose target is missing"};
inline constexpr SysStatus removedMeanwhile{ENOENT, "was removed while this run went on; nothing stored"};
inline constexpr SysStatus kindChanged{EXDEV, "is no longer the file that was read; nothing stored"};
inline constexpr const char* currentFolder = "the current folder";
