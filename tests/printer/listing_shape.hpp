#pragma once

#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// What any printed listing looks like, for the tests of the run in memory and through a real
// spooler alike.
namespace ListingShape {

inline const std::string blanks75(75, ' ');

// A list of count entries that holds the smallest and the largest value.
inline std::vector<std::uint16_t> sampleEntries(int count) {
    std::vector<std::uint16_t> entries;
    for (int at = 0; at < count; ++at) {
        entries.push_back(static_cast<std::uint16_t>(at * 65));
    }
    if (count > 1) {
        entries.back() = 65535;
    }
    return entries;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    EXPECT_EQ(start, text.size()) << "text ends without a line feed";
    return lines;
}

// A row line begins with its number in four characters; the header line with four blanks.
inline bool isRowLine(const std::string& line) { return line.size() > 4 && line[3] >= '0' && line[3] <= '9'; }

struct Size {
    int entries;
    std::size_t bytes;
    std::size_t lineFeeds;
};

// Byte and line feed counts of the listing for lists of several lengths.
inline const Size sizes[] = {
    {0, 76, 2}, {5, 116, 3}, {10, 151, 3}, {500, 3916, 68}, {505, 3956, 69}, {999, 7659, 118}, {1000, 7756, 134},
};

// Checks the stream the printer got for a list of size.entries entries, and the screen of
// the run that printed it: the count, the status, 75 blanks where the paper has the header,
// then each row as it was printed and nothing at a page break.
inline void expectListing(const Size& size, const std::string& stream, const std::string& screen,
                          const std::string& statusLine = "Printer status = 90\n") {
    EXPECT_EQ(stream.size(), size.bytes) << size.entries;
    EXPECT_EQ(static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\n')), size.lineFeeds) << size.entries;
    EXPECT_EQ(stream.find_first_not_of(" 0123456789\n"), std::string::npos) << size.entries;

    // Pages of 66 lines: the header and an empty line on top, 50 rows, 14 empty lines.
    const std::vector<std::string> lines = linesOf(stream);
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::size_t onPage = at % 66;
        if (onPage == 0) {
            EXPECT_EQ(lines[at], headerText) << size.entries << " line " << at + 1;
        } else if (onPage == 1 || onPage >= 52) {
            EXPECT_EQ(lines[at], "") << size.entries << " line " << at + 1;
        } else {
            EXPECT_TRUE(isRowLine(lines[at])) << size.entries << " line " << at + 1;
            rows.push_back(lines[at]);
        }
    }
    EXPECT_EQ(rows.size(), static_cast<std::size_t>((size.entries + 9) / 10)) << size.entries;

    std::string expected =
        "The number of entries is " + std::to_string(size.entries) + "\n" + statusLine + blanks75 + "\n";
    for (const std::string& row : rows) {
        expected += row + "\n";
    }
    EXPECT_EQ(screen, expected) << size.entries;
}

} // namespace ListingShape
