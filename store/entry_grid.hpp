#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// One line of the grid, built in a fixed buffer; no line break is part of it.
class GridLine {
public:
    static constexpr std::size_t capacity = 80;

    [[nodiscard]] std::string_view text() const { return {chars.data(), length}; }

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

} // namespace EntryGrid
