/*
 * Opens VERANTIS, loads its list and carries out one operation, chosen by the command line or a
 * menu key. A missing file takes a path of its own that creates it with one number. Failures on
 * the file or the input go through two small reporters that return failed, and storeOutcome turns
 * the result of a store into the exit status.
 */
#include "editor/operations.hpp"
#include "platform/diagnostic.hpp"

ExitStatus dataFileFailure(SysStatus status) {
    reportFailure(editorName, EntryFile::fileName, status);
    return ExitStatus::failed;
}

ExitStatus inputFailure(SysStatus status) {
    reportFailure(editorName, "standard input", status);
    return ExitStatus::failed;
}

ExitStatus storeOutcome(const EditorIo& io, const EntryFile::StoreResult& result) {
    if (result.status.failed()) {
        return dataFileFailure(result.status);
    }
    if (result.outcome == ChangeOutcome::listFull) {
        io.write("The list is full\n");
        return ExitStatus::refused;
    }
    return ExitStatus::done;
}

namespace {

void announceWait() { reportProblem(editorName, EntryFile::fileName, "waiting for another run"); }

// No VERANTIS yet: it is made holding the one number, asked for when none came.
ExitStatus createWithFirstNumber(const EditorIo& io, EntryFile& file, std::uint16_t inputNumber) {
    io.write("File does not exist\n");
    file.create();
    if (inputNumber == 0) {
        io.write("Input number: ");
        if (const SysStatus read = io.awaitNumber(inputNumber); read.failed()) {
            return inputFailure(read);
        }
    }
    EntryList first;
    first.entries[0] = inputNumber;
    first.count = 1;
    file.writeAll(first);
    // The result of the whole creation is taken from close, so create and writeAll have to come
    // before it.
    return storeOutcome(io, file.close());
}

} // namespace

ExitStatus runEditor(std::span<const char* const> arguments, const EditorIo& io) {
    // 0 stands for no number: a lone argument of 0, 65536 or abc, or two arguments, leads to a
    // question just as none does.
    const std::uint16_t inputNumber = arguments.size() == 1 ? commandLineNumber(arguments[0]) : 0;

    EntryFile file;
    file.announceWaitsWith(announceWait);
    const EntryFile::OpenResult opened = file.openForUpdate();
    // Tested before the status, so an absent file leads to creation rather than an error report.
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

    // A nonzero number from the command line keeps this preset and goes straight to the input
    // case.
    int menuKey = 'I';
    if (inputNumber == 0) {
        io.write("Display (D), Input (I), or Erase (E)? ");
        if (const SysStatus read = io.awaitMenuKey(menuKey); read.failed()) {
            return inputFailure(read);
        }
    }
    switch (menuKey) {
    case 'D':
    case 'd':
        showListing(io, list);
        return ExitStatus::done;
    case 'E':
    case 'e':
        // A list that may only be read is shown, but no change is asked for.
        if (file.writeAccess().failed()) {
            return dataFileFailure(file.writeAccess());
        }
        showListing(io, list);
        return eraseEntry(io, file, list);
    case 'I':
    case 'i':
        if (file.writeAccess().failed()) {
            return dataFileFailure(file.writeAccess());
        }
        return addEntry(io, file, list, inputNumber);
    // End of input lands here too, since endOfInput matches no key, and the run ends with nothing
    // stored.
    default:
        return ExitStatus::done;
    }
}
