#include "editor/operations.hpp"
#include "store/entry_grid.hpp"

ExitStatus eraseEntry(const EditorIo& io, EntryFile& file, EntryList& list) {
    io.write("\nThis option erases an entry\n");
    io.write("To abort, enter 0 twice\n");
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    io.write("Row? ");
    io.awaitNumber(row);
    io.write("Column? ");
    io.awaitNumber(column);

    const std::int16_t index = EntryGrid::indexAt(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
    if (index < 0) {
        return ExitStatus::done;
    }
    if (index >= list.count) {
        io.write("There is no entry at that position\n");
        return ExitStatus::refused;
    }
    io.write("Erase this entry? <%7u>\n", list.entries[static_cast<std::size_t>(index)]);
    io.write("Press y to confirm: ");
    if (!io.confirmed()) {
        (void)file.close();
        return ExitStatus::done;
    }
    list.removeAt(index);
    if (const SysStatus status = file.rewriteWithBackup(list); status.failed()) {
        return dataFileFailure(status);
    }
    return ExitStatus::done;
}
