#pragma once

// The editor's texts as its tests expect them on standard output.

#include "scratch_directory.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <span>
#include <sstream>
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

// The adding of number from "Input number: " to its confirmation.
inline std::string confirmAdd(unsigned number) {
    return "Input number: The number is " + std::to_string(number) + "\nPress y to confirm: ";
}

// The question whether to erase entry, and its confirmation.
inline std::string confirmErase(unsigned entry) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "Erase this entry? <%7u>\nPress y to confirm: ", entry);
    return text.data();
}

// The count and the menu, then rest.
inline std::string menuThen(std::span<const std::uint16_t> entries, const std::string& rest = "") {
    return countLine(entries.size()) + std::string(menuPrompt) + rest;
}

// The menu answered E: the listing, the erase's introduction and its prompts, then rest.
inline std::string eraseAfterListing(std::span<const std::uint16_t> entries, const std::string& rest = "") {
    return menuThen(entries, listingText(entries) + std::string(eraseIntro) + "Row? Column? " + rest);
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

// The entries of the grid rows in a listing's text, in their order: row lines carry their row
// number in the first four characters, the header line leaves them blank.
inline std::vector<unsigned> entriesInRows(const std::string& text) {
    static const std::regex rowLine(R"re(^ *(\d+)((?: {2,}\d+)+)$)re");
    std::vector<unsigned> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch row;
        if (line.size() > 4 && line[3] != ' ' && std::regex_match(line, row, rowLine)) {
            std::istringstream cells(row[2].str());
            for (unsigned entry = 0; cells >> entry;) {
                entries.push_back(entry);
            }
        }
    }
    return entries;
}
