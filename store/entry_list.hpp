#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int EntryCapacity = 1000;

// The run's one list of entries: ascending unsigned values, no value twice, as the editor
// keeps it. A loaded file is taken in file order, whatever that order is.
struct EntryList {
    std::array<std::uint16_t, EntryCapacity> entries{};
    int count = 0;

    [[nodiscard]] std::span<const std::uint16_t> valid() const {
        return std::span<const std::uint16_t>(entries).first(static_cast<std::size_t>(count));
    }

    [[nodiscard]] bool full() const { return count >= EntryCapacity; }

    // Where insert puts number: the first entry not below it decides, so an equal entry
    // further on in a list out of order is not seen.
    struct Place {
        int position = 0;     // in front of the entry there, or count: behind the last one
        bool present = false; // an equal entry decided: number is not put in
    };
    [[nodiscard]] Place placeOf(std::uint16_t number) const;

    // Puts number at its place. Gives false and changes nothing when an equal entry is met
    // first. Precondition: !full().
    bool insert(std::uint16_t number);

    // Removes the entry at index and closes the gap. Precondition: 0 <= index < count.
    void removeAt(int index);
};
