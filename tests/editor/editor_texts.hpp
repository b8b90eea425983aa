#pragma once

// The editor's texts as its tests expect them on standard output.

#include "scratch_directory.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Entries = std::vector<std::uint16_t>;

inline constexpr std::string_view menuPrompt = "Display (D), Input (I), or Erase (E)? ";
inline constexpr std::string_view pauseText = "\nPress any key to continue...";
inline constexpr std::string_view eraseIntro = "\nThis option erases an entry\nTo abort, enter 0 twice\n";

// Names a parameterized test by its case's name.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

inline std::string countLine(std::size_t count) { return "The number of entries is " + std::to_string(count) + "\n"; }

// Everything the listing writes, screen clearing aside: header, rows, a pause text after every
// tenth row, the header again after each pause, and a last line end.
inline std::string listingText(std::span<const std::uint16_t> entries) {
    const std::string header = std::string(headerText) + "\n";
    std::string text = header;
    const std::size_t fullRows = entries.size() / 10;
    for (std::size_t row = 1; row <= fullRows; ++row) {
        text += "\n" + rowText(static_cast<int>(row), entries.subspan((row - 1) * 10, 10));
        if (row % 10 == 0) {
            text += std::string(pauseText) + header;
        }
    }
    if (entries.size() % 10 != 0) {
        text += "\n" + rowText(static_cast<int>(fullRows + 1), entries.subspan(fullRows * 10));
    }
    return text + "\n";
}

// The list with number put in its ascending place.
inline Entries withEntry(Entries entries, std::uint16_t number) {
    auto at = entries.begin();
    while (at != entries.end() && *at < number) {
        ++at;
    }
    entries.insert(at, number);
    return entries;
}

inline Entries withoutEntry(Entries entries, std::size_t index) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    return entries;
}
