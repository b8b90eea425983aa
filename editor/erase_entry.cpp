/*
 * Turns a typed row and column into a list index, shows the value there and, once confirmed,
 * passes that value with its occurrence to the file, leaving the loaded list unchanged.
 */
#include "editor/operations.hpp"
#include "store/grid/entry_grid.hpp"
#include "store/store_decisions.hpp"

ExitStatus eraseEntry(const EditorIo& io, EntryFile& file, const EntryList& list) {
    io.write("\nThis option erases an entry\n");
    io.write("To abort, enter 0 twice\n");
    // 0 stays when an answer holds no digit, because awaitNumber then leaves the value alone.
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    io.write("Row? ");
    if (const SysStatus read = io.awaitNumber(row); read.failed()) {
        return inputFailure(read);
    }
    io.write("Column? ");
    if (const SysStatus read = io.awaitNumber(column); read.failed()) {
        return inputFailure(read);
    }

    // Answers above 32767 turn negative in the cast, so 65535 reaches indexAt as -1.
    const std::int16_t index = EntryGrid::indexAt(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
    if (index < 0) {
        return ExitStatus::done;
    }
    // With 12 entries, 11 is the last index accepted.
    if (index >= list.count) {
        io.write("There is no entry at that position\n");
        return ExitStatus::refused;
    }
    const std::uint16_t value = list.entries[static_cast<std::size_t>(index)];
    io.write("Erase this entry? <%7u>\n", value);
    io.write("Press y to confirm: ");
    if (!io.confirmed()) {
        return ExitStatus::done;
    }
    // The same occurrence of that value goes from the list as it stands now; gone already,
    // nothing is stored.
    return storeOutcome(io, file.rewriteWithBackup(value, occurrenceAt(list, index)));
}
