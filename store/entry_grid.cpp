/*
 * Builds the text lines of the grid. rowCells picks the entries of one row, rowLine sets them
 * behind the row's number, and headerLine puts the column numbers over the same seven-wide fields.
 */
#include "entry_grid.hpp"

#include <algorithm>
#include <cstdio>

void GridLine::append(std::string_view piece) {
    // One place stays free of text; a piece longer than the room left is cut.
    const std::size_t room = capacity - 1 - length;
    const std::size_t taken = std::min(piece.size(), room);
    std::copy_n(piece.data(), taken, chars.begin() + static_cast<std::ptrdiff_t>(length));
    length += taken;
}

namespace {

void appendFormatted(GridLine& line, const char* format, unsigned value) {
    std::array<char, 16> field{};
    const int written = std::snprintf(field.data(), field.size(), format, value);
    line.append(std::string_view(field.data(), static_cast<std::size_t>(written)));
}

} // namespace

namespace EntryGrid {

std::span<const std::uint16_t> rowCells(std::span<const std::uint16_t> entries, int rowNumber) {
    // Rows count from 1: with 23 entries, ten to a row, row 3 starts at index 20 and gets 3. A row
    // starting past the end would make the subtraction wrap.
    const std::size_t first = static_cast<std::size_t>(rowNumber - 1) * entriesPerRow;
    return entries.subspan(first, std::min<std::size_t>(entriesPerRow, entries.size() - first));
}

GridLine headerLine() {
    GridLine line;
    // As wide as the row label's %4d, so the columns line up.
    line.append("    ");
    for (unsigned column = 1; column <= entriesPerRow; ++column) {
        appendFormatted(line, "%7u", column);
    }
    return line;
}

GridLine rowLine(int rowNumber, std::span<const std::uint16_t> cells) {
    GridLine line;
    std::array<char, 16> label{};
    const int written = std::snprintf(label.data(), label.size(), "%4d", rowNumber);
    line.append(std::string_view(label.data(), static_cast<std::size_t>(written)));
    for (const std::uint16_t entry : cells.first(std::min<std::size_t>(cells.size(), entriesPerRow))) {
        appendFormatted(line, "%7u", entry);
    }
    return line;
}

} // namespace EntryGrid
