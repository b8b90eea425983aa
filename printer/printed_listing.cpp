#include "printer/print_run.hpp"
#include "store/grid/entry_grid.hpp"

#include <string_view>

namespace {

constexpr int rowsPerPage = 50;
constexpr int pageLines = 66;
// The empty lines that end a page after its last row: the page less its header line, the
// empty line under it and its rows.
constexpr int pageEndFeeds = pageLines - 2 - rowsPerPage;
constexpr std::uint8_t lineFeed = 0x0A;
// The blanks that stand on the screen where the paper has the header line.
constexpr int headerEchoWidth = 75;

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

// The paper's breaks: the header line and an empty line on top of each page, one row a line,
// the page filled out with empty lines after its last row. Each row, once sent, is echoed on
// the screen; the header line only once, as blanks.
struct PaperPages {
    const PrinterIo& io;

    void header(const GridLine& line, int page) const {
        send(io.port, line.text());
        feed(io.port, 2);
        if (page == 1) {
            io.write("%*s\n", headerEchoWidth, "");
        }
    }

    void row(const GridLine& line) const {
        send(io.port, line.text());
        feed(io.port, 1);
        io.write("%s\n", line.cString());
    }

    void pageEnd() const { feed(io.port, pageEndFeeds); }
};

} // namespace

std::size_t listingLength(int count) {
    constexpr int headerLength = 74;
    constexpr int cells = 10;
    constexpr int rowLength = 4 + 7 * cells;
    const int fullRows = count / cells;
    const int lastCells = count % cells;
    int length = headerLength + 2 + fullRows * (rowLength + 1);
    length += fullRows / rowsPerPage * (pageEndFeeds + headerLength + 2);
    length += lastCells != 0 ? 4 + 7 * lastCells + 1 : 0;
    return static_cast<std::size_t>(length);
}

void printListing(const PrinterIo& io, const EntryList& list) {
    io.console.clearScreen();
    PaperPages pages{io};
    EntryGrid::layOut(list.valid(), rowsPerPage, pages);
}
