#include "printer/print_run.hpp"
#include "store/entry_grid.hpp"

#include <string_view>

namespace {

constexpr int rowsPerPage = 50;
constexpr int pageLines = 66;
// The empty lines that end a page after its last row: the page less its header line, the
// empty line under it and its rows.
constexpr int pageEndFeeds = pageLines - 2 - rowsPerPage;
constexpr std::uint8_t lineFeed = 0x0A;

// Stands on the screen where the paper has the header line.
constexpr std::string_view headerEcho = "                                                                           ";
static_assert(headerEcho.size() == 75);

void send(PrinterPort& port, std::string_view text) {
    for (const char character : text) {
        (void)port.sendByte(static_cast<std::uint8_t>(character));
    }
}

void feed(PrinterPort& port, int count) {
    for (int sent = 0; sent < count; ++sent) {
        (void)port.sendByte(lineFeed);
    }
}

void sendHeader(PrinterPort& port, const GridLine& header) {
    send(port, header.text());
    feed(port, 2);
}

void echo(const PrinterIo& io, std::string_view text) {
    io.write("%.*s\n", static_cast<int>(text.size()), text.data());
}

void printRow(const PrinterIo& io, int row, std::span<const std::uint16_t> cells) {
    const GridLine line = EntryGrid::rowLine(row, cells);
    send(io.port, line.text());
    feed(io.port, 1);
    echo(io, line.text());
}

} // namespace

void printListing(const PrinterIo& io, const EntryList& list) {
    const std::span<const std::uint16_t> entries = list.valid();
    const int fullRows = EntryGrid::fullRows(list.count);
    const int lastRowCells = EntryGrid::lastRowCells(list.count);

    io.console.clearScreen();
    const GridLine header = EntryGrid::headerLine();
    sendHeader(io.port, header);
    echo(io, headerEcho);
    for (int row = 1; row <= fullRows; ++row) {
        printRow(io, row, EntryGrid::rowCells(entries, row));
        if (row % rowsPerPage == 0) {
            feed(io.port, pageEndFeeds);
            sendHeader(io.port, header);
        }
    }
    if (lastRowCells > 0) {
        printRow(io, fullRows + 1, EntryGrid::rowCells(entries, fullRows + 1));
    }
}
