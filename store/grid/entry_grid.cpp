#include "entry_grid.hpp"

#include <algorithm>
#include <charconv>

void GridLine::append(std::string_view piece) {
    const std::size_t room = capacity - 1 - length;
    const std::size_t taken = std::min(piece.size(), room);
    std::copy_n(piece.data(), taken, chars.begin() + static_cast<std::ptrdiff_t>(length));
    length += taken;
}

namespace {

// The value in decimal, right-aligned in width blanks as "%*d" writes it; a wider value takes
// the room it needs. Without printf's format parsing: a listing formats over a thousand fields.
void appendRightAligned(GridLine& line, int value, std::size_t width) {
    constexpr std::string_view blanks = "       "; // the widest field
    std::array<char, 16> digits{};                 // any int fits
    const std::to_chars_result written = std::to_chars(digits.begin(), digits.end(), value);
    const auto length = static_cast<std::size_t>(written.ptr - digits.begin());
    line.append(blanks.substr(0, width - std::min(length, width)));
    line.append(std::string_view(digits.data(), length));
}

} // namespace

namespace EntryGrid {

std::span<const std::uint16_t> rowCells(std::span<const std::uint16_t> entries, int rowNumber) {
    const std::size_t first = static_cast<std::size_t>(rowNumber - 1) * entriesPerRow;
    return entries.subspan(first, std::min<std::size_t>(entriesPerRow, entries.size() - first));
}

GridLine headerLine() {
    GridLine line;
    line.append("    ");
    for (unsigned column = 1; column <= entriesPerRow; ++column) {
        appendRightAligned(line, static_cast<int>(column), 7);
    }
    return line;
}

GridLine rowLine(int rowNumber, std::span<const std::uint16_t> cells) {
    GridLine line;
    appendRightAligned(line, rowNumber, 4);
    for (const std::uint16_t entry : cells.first(std::min<std::size_t>(cells.size(), entriesPerRow))) {
        appendRightAligned(line, entry, 7);
    }
    return line;
}

} // namespace EntryGrid
