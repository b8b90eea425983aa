#include "editor/operations.hpp"
#include "store/grid/entry_grid.hpp"

namespace {

constexpr int rowsPerPage = 10;

// The screen's breaks: each page on a cleared screen, the header line and an empty line on
// top, one row a line, and a key awaited behind the pause text at the end of a full page.
struct ScreenPages {
    const EditorIo& io;

    void header(const GridLine& line, int /*page*/) const {
        io.console.clearScreen();
        io.write("%s\n", line.cString());
    }

    void row(const GridLine& line) const { io.write("\n%s", line.cString()); }

    void pageEnd() const {
        io.write("\nPress any key to continue...");
        (void)io.console.readKeyEcho();
    }
};

} // namespace

void showListing(const EditorIo& io, const EntryList& list) {
    ScreenPages pages{io};
    EntryGrid::layOut(list.valid(), rowsPerPage, pages);
    io.write("\n");
}
