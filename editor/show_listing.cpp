#include "editor/operations.hpp"
#include "store/entry_grid.hpp"

#include <string_view>

namespace {

constexpr int rowsPerPage = 10;

void writeLine(const EditorIo& io, std::string_view text) {
    io.write("%.*s", static_cast<int>(text.size()), text.data());
}

void startPage(const EditorIo& io, const GridLine& header) {
    io.console.clearScreen();
    writeLine(io, header.text());
    io.write("\n");
}

} // namespace

void showListing(const EditorIo& io, const EntryList& list) {
    const std::span<const std::uint16_t> entries = list.valid();
    const int fullRows = EntryGrid::fullRows(list.count);
    const int lastRowCells = EntryGrid::lastRowCells(list.count);
    const GridLine header = EntryGrid::headerLine();

    startPage(io, header);
    for (int row = 1; row <= fullRows; ++row) {
        io.write("\n");
        writeLine(io, EntryGrid::rowLine(row, EntryGrid::rowCells(entries, row)).text());
        if (row % rowsPerPage == 0) {
            io.write("\nPress any key to continue...");
            (void)io.console.readKeyEcho();
            startPage(io, header);
        }
    }
    if (lastRowCells > 0) {
        io.write("\n");
        writeLine(io, EntryGrid::rowLine(fullRows + 1, EntryGrid::rowCells(entries, fullRows + 1)).text());
    }
    io.write("\n");
}
