#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// One line of the grid, built in a fixed buffer that always holds the end of text behind it;
// no line break is part of it.
class GridLine {
public:
    static constexpr std::size_t capacity = 80; // the end of text included

    [[nodiscard]] std::string_view text() const { return {chars.data(), length}; }

    [[nodiscard]] const char* cString() const { return chars.data(); }

    // Adds as much of piece as there is room for.
    void append(std::string_view piece);

private:
    std::array<char, capacity> chars{};
    std::size_t length = 0;
};

// The ten-a-row layout both programs show the list in. Pure functions; no state.
namespace EntryGrid {

inline constexpr int entriesPerRow = 10;

[[nodiscard]] constexpr int fullRows(int count) { return count / entriesPerRow; }

[[nodiscard]] constexpr int lastRowCells(int count) { return count % entriesPerRow; }

// The entries of row rowNumber (from 1): ten, or the rest in the last row.
[[nodiscard]] std::span<const std::uint16_t> rowCells(std::span<const std::uint16_t> entries, int rowNumber);

// Four blanks, then the column numbers 1 to 10 as "%7u": 74 characters.
[[nodiscard]] GridLine headerLine();

// The row number as "%4d", then each of the 1 to 10 cells as "%7u": 4 + 7 * n characters.
[[nodiscard]] GridLine rowLine(int rowNumber, std::span<const std::uint16_t> cells);

// (row - 1) * 10 + (column - 1) in signed 16-bit arithmetic that wraps; unchecked.
[[nodiscard]] constexpr std::int16_t indexAt(std::int16_t row, std::int16_t column) {
    const auto wide = static_cast<std::uint16_t>((static_cast<unsigned>(row) - 1U) * entriesPerRow +
                                                 static_cast<unsigned>(column) - 1U);
    return static_cast<std::int16_t>(wide);
}

// Lays entries out in the grid, in this order and no other: the header line, the full rows
// 1 to fullRows, then the last row when there is one. After every full row whose number is a
// multiple of rowsPerPage the page ends, and the next page begins with the header line, also
// when no row follows. The sink adds the line and page breaks:
//   sink.header(line, page)  the header line on top of page 1, 2, ...
//   sink.row(line)           each row line
//   sink.pageEnd()           after the last row of a full page
template <typename Sink>
void layOut(std::span<const std::uint16_t> entries, int rowsPerPage, Sink& sink) {
    const int count = static_cast<int>(entries.size());
    const GridLine header = headerLine();
    int page = 1;
    sink.header(header, page);
    for (int row = 1; row <= fullRows(count); ++row) {
        sink.row(rowLine(row, rowCells(entries, row)));
        if (row % rowsPerPage == 0) {
            sink.pageEnd();
            sink.header(header, ++page);
        }
    }
    if (lastRowCells(count) > 0) {
        const int lastRow = fullRows(count) + 1;
        sink.row(rowLine(lastRow, rowCells(entries, lastRow)));
    }
}

} // namespace EntryGrid
