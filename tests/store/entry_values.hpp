#pragma once

#include "store/entry_list.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

// A list holding values as given, in their order, sorted or not.
inline EntryList listOf(std::initializer_list<std::uint16_t> values) {
    EntryList list;
    for (const std::uint16_t value : values) {
        list.entries[static_cast<std::size_t>(list.count++)] = value;
    }
    return list;
}

// The list's entries, from the first to the count.
inline std::vector<std::uint16_t> contents(const EntryList& list) { return {list.valid().begin(), list.valid().end()}; }
