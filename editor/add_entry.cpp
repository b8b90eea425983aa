#include "editor/operations.hpp"

ExitStatus addEntry(const EditorIo& io, EntryFile& file, EntryList& list, std::uint16_t inputNumber) {
    if (list.full()) {
        io.write("The list is full\n");
        return ExitStatus::refused;
    }
    if (inputNumber == 0) {
        io.write("Input number: ");
        if (const SysStatus read = io.awaitNumber(inputNumber); read.failed()) {
            return inputFailure(read);
        }
        io.write("The number is %u\nPress y to confirm: ", inputNumber);
        if (!io.confirmed()) {
            return ExitStatus::done;
        }
    }
    if (!list.insert(inputNumber)) {
        return ExitStatus::refused;
    }
    // Stored into the list as it stands now, whatever other runs stored since the load.
    return storeOutcome(io, file.rewriteInPlace(inputNumber));
}
