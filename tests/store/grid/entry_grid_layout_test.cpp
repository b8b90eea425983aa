// The grid laid out for every count a list can have, 0 to 1000, with the pages of both
// programs, and every entry value in a cell, against the rule stated the other way round: the
// entry at list position i stands in row i / 10 + 1, column i mod 10 + 1, every number
// right-aligned in its field.

#include "store/entry_list.hpp"
#include "store/grid/entry_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ascending and distinct, from 0 to 65535, so every width of a cell occurs.
std::vector<std::uint16_t> allEntries() {
    std::vector<std::uint16_t> entries;
    for (unsigned at = 0; at < EntryCapacity; ++at) {
        entries.push_back(static_cast<std::uint16_t>(at * 65535U / (EntryCapacity - 1)));
    }
    return entries;
}

std::string rightAligned(unsigned number, std::size_t width) {
    const std::string digits = std::to_string(number);
    return std::string(width - std::min(width, digits.size()), ' ') + digits;
}

// What a layout handed its sink, one text per call.
struct Recorder {
    std::vector<std::string> calls;

    void header(const GridLine& line, int page) {
        calls.push_back("header " + std::to_string(page) + ":" + text(line));
    }

    void row(const GridLine& line) { calls.push_back("row:" + text(line)); }

    void pageEnd() { calls.emplace_back("page end"); }

    // The line as text, checked to end where its end of text stands.
    static std::string text(const GridLine& line) {
        EXPECT_EQ(std::strlen(line.cString()), line.text().size());
        return std::string(line.text());
    }
};

// The rows of the first count entries, each the entries that stand in it, left to right.
std::vector<std::vector<std::uint16_t>> rowsOf(const std::vector<std::uint16_t>& entries, int count) {
    std::vector<std::vector<std::uint16_t>> rows;
    for (int at = 0; at < count; ++at) {
        const auto row = static_cast<std::size_t>(at / 10 + 1);
        rows.resize(std::max(rows.size(), row));
        rows[row - 1].push_back(entries[static_cast<std::size_t>(at)]);
    }
    return rows;
}

std::string rowText(std::size_t rowNumber, const std::vector<std::uint16_t>& cells) {
    std::string text = rightAligned(static_cast<unsigned>(rowNumber), 4);
    for (const std::uint16_t cell : cells) {
        text += rightAligned(cell, 7);
    }
    return text;
}

// Pages end after the full rows whose number is a multiple of rowsPerPage; each page begins
// with the header line.
std::vector<std::string> expectedCalls(const std::vector<std::vector<std::uint16_t>>& rows, int rowsPerPage) {
    std::string header = "    ";
    for (unsigned column = 1; column <= 10; ++column) {
        header += rightAligned(column, 7);
    }
    int page = 1;
    std::vector<std::string> calls{"header 1:" + header};
    for (std::size_t row = 1; row <= rows.size(); ++row) {
        calls.push_back("row:" + rowText(row, rows[row - 1]));
        if (rows[row - 1].size() == 10 && row % static_cast<std::size_t>(rowsPerPage) == 0) {
            calls.emplace_back("page end");
            calls.push_back("header " + std::to_string(++page) + ":" + header);
        }
    }
    return calls;
}

TEST(EntryGridLayout, EveryCountWithTheScreenAndThePaperPages) {
    const std::vector<std::uint16_t> entries = allEntries();
    for (const int rowsPerPage : {10, 50}) {
        for (int count = 0; count <= EntryCapacity; ++count) {
            const std::span<const std::uint16_t> list = std::span(entries).first(static_cast<std::size_t>(count));
            Recorder recorder;
            EntryGrid::layOut(list, rowsPerPage, recorder);
            const auto rows = rowsOf(entries, count);
            ASSERT_EQ(recorder.calls, expectedCalls(rows, rowsPerPage)) << count << " entries, " << rowsPerPage;
        }
    }
}

TEST(EntryGridLayout, EveryCountSplitsIntoItsRowsAndCells) {
    const std::vector<std::uint16_t> entries = allEntries();
    for (int count = 0; count <= EntryCapacity; ++count) {
        const auto rows = rowsOf(entries, count);
        const auto full = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.size() == 10; });
        const std::size_t rest = rows.empty() || rows.back().size() == 10 ? 0 : rows.back().size();
        EXPECT_EQ(EntryGrid::fullRows(count), full) << count;
        EXPECT_EQ(EntryGrid::lastRowCells(count), static_cast<int>(rest)) << count;

        const std::span<const std::uint16_t> list = std::span(entries).first(static_cast<std::size_t>(count));
        for (std::size_t row = 1; row <= rows.size(); ++row) {
            const std::span<const std::uint16_t> cells = EntryGrid::rowCells(list, static_cast<int>(row));
            EXPECT_EQ(std::vector(cells.begin(), cells.end()), rows[row - 1]) << count << " row " << row;
            EXPECT_EQ(cells.data(), list.data() + (row - 1) * 10) << count << " row " << row;
        }
    }
}

TEST(EntryGridLayout, EveryEntryValueAndRowNumberInItsField) {
    std::vector<std::uint16_t> cells;
    int row = 0;
    for (unsigned value = 0; value <= 65535; ++value) {
        cells.push_back(static_cast<std::uint16_t>(value));
        if (cells.size() == 10 || value == 65535) {
            row = row % 100 + 1;
            ASSERT_EQ(EntryGrid::rowLine(row, cells).text(), rowText(static_cast<std::size_t>(row), cells)) << value;
            cells.clear();
        }
    }
}

// Each entry read off its row line by row and column is found again at the position that
// indexAt gives for them.
TEST(EntryGridLayout, EveryCellReadOffTheListingLeadsBackToItsEntry) {
    const std::vector<std::uint16_t> entries = allEntries();
    const auto rows = rowsOf(entries, EntryCapacity);
    for (std::size_t row = 1; row <= rows.size(); ++row) {
        const std::string line(EntryGrid::rowLine(static_cast<int>(row), rows[row - 1]).text());
        for (std::size_t column = 1; column <= rows[row - 1].size(); ++column) {
            const unsigned long shown = std::stoul(line.substr(4 + 7 * (column - 1), 7));
            const std::int16_t index =
                EntryGrid::indexAt(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
            ASSERT_TRUE(index >= 0 && index < EntryCapacity) << row << "," << column;
            EXPECT_EQ(entries[static_cast<std::size_t>(index)], shown) << row << "," << column;
        }
    }
}

} // namespace
