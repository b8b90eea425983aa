// EntryFile's first number: a new VERANTIS made at close, holding the number given to
// writeAll. Nothing is made before close, so a run that ends at a prompt leaves no trace.
#include "entry_file.hpp"
#include "list_encoding.hpp"
#include "platform/files/replacement_file.hpp"
#include "platform/files/temporary_sweep.hpp"
#include "store_reasons.hpp"

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int createAttempts = 4;
constexpr std::array<std::string_view, 2> fileAndBackup{EntryFile::fileName, EntryFile::backupName};

} // namespace

void EntryFile::create() {
    releaseFile();
    loadedKind = NameKind::missing;
    creating = true;
}

void EntryFile::writeAll(const EntryList& list) { firstNumber = list.entries[0]; }

EntryFile::StoreResult EntryFile::close() {
    const StoreResult result = creating ? createWithFirstNumber() : StoreResult{};
    releaseFile();
    return result;
}

// A new VERANTIS holding the first number, linked in so that it never replaces a file. When
// another run's first number took the name meanwhile (or swept this run's temporary), the
// number joins the list now there.
EntryFile::StoreResult EntryFile::createWithFirstNumber() {
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) {
        return {refusedBy(sysFailure(), currentFolder)};
    }
    (void)sweepTemporaries(here, fileAndBackup, nullptr);
    EntryList first;
    first.entries[0] = firstNumber;
    first.count = 1;
    ListBytes bytes{};
    StoreResult result{};
    for (int attempt = 0; attempt < createAttempts; ++attempt) {
        ReplacementFile created;
        result.status = created.begin(here, currentFolder, fileName, newFileMode());
        if (!result.status.failed()) {
            result.status = created.write(encode(first, bytes));
        }
        if (!result.status.failed()) {
            result.status = created.createTarget();
        }
        if (created.targetInPlace()) {
            keepFirst(result.status, created.syncFolder());
            break;
        }
        if (result.status.code != EEXIST && result.status.code != ENOENT) {
            break;
        }
        result = store({ChangeKind::add, firstNumber});
        if (result.outcome != ChangeOutcome::noList) {
            break;
        }
    }
    ::close(here);
    return result.outcome == ChangeOutcome::noList ? StoreResult{sysFailure(ENOENT)} : result;
}
