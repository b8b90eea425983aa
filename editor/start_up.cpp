#include "editor/operations.hpp"
#include "platform/diagnostic.hpp"

ExitStatus dataFileFailure(SysStatus status) {
    reportFailure(editorName, EntryFile::fileName, status);
    return ExitStatus::failed;
}

namespace {

// No VERANTIS yet: it is made holding the one number, asked for when none came.
ExitStatus createWithFirstNumber(const EditorIo& io, EntryFile& file, std::uint16_t inputNumber) {
    io.write("File does not exist\n");
    if (const SysStatus status = file.create(); status.failed()) {
        return dataFileFailure(status);
    }
    if (inputNumber == 0) {
        io.write("Input number: ");
        io.awaitNumber(inputNumber);
    }
    EntryList first;
    first.entries[0] = inputNumber;
    first.count = 1;
    SysStatus status = file.writeAll(first);
    keepFirst(status, file.close());
    return status.failed() ? dataFileFailure(status) : ExitStatus::done;
}

} // namespace

ExitStatus runEditor(std::span<const char* const> arguments, const EditorIo& io) {
    const std::uint16_t inputNumber = arguments.size() == 1 ? commandLineNumber(arguments[0]) : 0;

    EntryFile file;
    const EntryFile::OpenResult opened = file.openForUpdate();
    if (opened.missing) {
        return createWithFirstNumber(io, file, inputNumber);
    }
    if (opened.status.failed()) {
        return dataFileFailure(opened.status);
    }

    EntryList list;
    if (const SysStatus status = file.load(list); status.failed()) {
        return dataFileFailure(status);
    }
    io.write("The number of entries is %d\n", list.count);

    int menuKey = 'I';
    if (inputNumber == 0) {
        io.write("Display (D), Input (I), or Erase (E)? ");
        menuKey = io.awaitMenuKey();
    }
    switch (menuKey) {
    case 'D':
    case 'd':
        showListing(io, list);
        return ExitStatus::done;
    case 'E':
    case 'e':
        showListing(io, list);
        return eraseEntry(io, file, list);
    case 'I':
    case 'i':
        return addEntry(io, file, list, inputNumber);
    default:
        return ExitStatus::done;
    }
}
