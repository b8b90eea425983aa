// The grid's lines over arbitrary lists of up to 1000 entries, laid out as both programs lay
// them out: every row line is 4 + 7 n characters, its number right-aligned in the first four,
// each entry right-aligned in its seven, every entry once and in list order.

#include "fuzz_check.hpp"
#include "store/entry_grid.hpp"
#include "store/entry_list.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A number right-aligned in a field of width characters, blanks in front.
bool rightAligned(std::string_view field, unsigned number) {
    const std::string digits = std::to_string(number);
    return field.size() >= digits.size() &&
           field.substr(0, field.size() - digits.size()).find_first_not_of(' ') == std::string_view::npos &&
           field.substr(field.size() - digits.size()) == digits;
}

void checkRow(std::string_view line, unsigned rowNumber, std::span<const std::uint16_t> cells) {
    FUZZ_CHECK(line.size() == 4 + 7 * cells.size());
    FUZZ_CHECK(rightAligned(line.substr(0, 4), rowNumber));
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        FUZZ_CHECK(rightAligned(line.substr(4 + 7 * cell, 7), cells[cell]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EntryList list;
    list.count = static_cast<int>(std::min<std::size_t>(size / 2, EntryCapacity));
    for (std::size_t at = 0; at < static_cast<std::size_t>(list.count); ++at) {
        list.entries[at] = static_cast<std::uint16_t>(data[2 * at] + 256U * data[2 * at + 1]);
    }

    const GridLine header = EntryGrid::headerLine();
    FUZZ_CHECK(header.text().size() == 74 && header.text().substr(0, 4) == "    ");
    for (unsigned column = 1; column <= 10; ++column) {
        FUZZ_CHECK(rightAligned(header.text().substr(4 + 7 * (column - 1), 7), column));
    }

    const int fullRows = EntryGrid::fullRows(list.count);
    const int lastRowCells = EntryGrid::lastRowCells(list.count);
    FUZZ_CHECK(fullRows * 10 + lastRowCells == list.count && lastRowCells >= 0 && lastRowCells < 10);
    const std::span<const std::uint16_t> entries = list.valid();
    for (int row = 1; row <= fullRows; ++row) {
        const auto cells = entries.subspan(static_cast<std::size_t>(row - 1) * 10, 10);
        checkRow(EntryGrid::rowLine(row, cells).text(), static_cast<unsigned>(row), cells);
    }
    if (lastRowCells > 0) {
        const auto cells = entries.subspan(static_cast<std::size_t>(fullRows) * 10);
        checkRow(EntryGrid::rowLine(fullRows + 1, cells).text(), static_cast<unsigned>(fullRows + 1), cells);
    }
    return 0;
}
