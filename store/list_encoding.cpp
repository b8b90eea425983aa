/*
 * Converts between file bytes and list entries; neither direction checks order or duplicates, so a
 * list out of order survives a round trip.
 */
#include "list_encoding.hpp"

SysStatus decode(std::span<const std::byte> bytes, EntryList& list) {
    list.count = 0;
    if (bytes.size() > static_cast<std::size_t>(EntryFile::maxFileBytes)) {
        return tooManyEntries;
    }
    // Testing at + 1 keeps the pair inside bytes: 34 12 07 (hex) gives the one entry 0x1234.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        list.entries[static_cast<std::size_t>(list.count++)] = static_cast<std::uint16_t>(
            std::to_integer<unsigned>(bytes[at]) | (std::to_integer<unsigned>(bytes[at + 1]) << 8U));
    }
    return sysOk;
}

std::span<const std::byte> encode(const EntryList& list, ListBytes& bytes) {
    std::size_t at = 0;
    for (const std::uint16_t entry : list.valid()) {
        bytes[at++] = static_cast<std::byte>(entry & 0xFFU);
        bytes[at++] = static_cast<std::byte>(entry >> 8U);
    }
    return std::span<const std::byte>(bytes).first(at);
}
