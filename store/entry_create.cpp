// EntryFile's first number: a new VERANTIS made at close, holding the number given to
// writeAll. Nothing is made before close, so a run that ends at a prompt leaves no trace.
#include "entry_file.hpp"
#include "list_encoding.hpp"
#include "platform/file_lock.hpp"
#include "platform/files/file_facts.hpp"
#include "platform/files/replace/replacement_file.hpp"
#include "platform/files/temporary/temporary_sweep.hpp"
#include "store_decisions.hpp"
#include "store_reasons.hpp"
#include "store_steps.hpp"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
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
    const StoreResult result = creating ? StoreSteps::createWithFirstNumber(*this) : StoreResult{};
    releaseFile();
    return result;
}

// A new VERANTIS holding the first number, linked in so that it never replaces a file. When
// another run's first number took the name meanwhile (or swept this run's temporary), the
// number joins the list now there. Where the file system can make no name exclusively but by
// making the file itself, VERANTIS is made so, empty, and the number stored into it.
EntryFile::StoreResult StoreSteps::createWithFirstNumber(EntryFile& file) {
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) {
        return {refusedBy(sysFailure(), currentFolder)};
    }
    (void)sweepTemporaries(here, fileAndBackup, nullptr);
    EntryList first;
    first.entries[0] = file.firstNumber;
    first.count = 1;
    ListBytes bytes{};
    EntryFile::StoreResult result{};
    bool exclusiveOnly = false;
    for (int attempt = 0; attempt < createAttempts; ++attempt) {
        if (!exclusiveOnly) {
            ReplacementFile created;
            result.status = created.beginNew(here, currentFolder, EntryFile::fileName);
            if (!result.status.failed()) {
                result.status = created.write(encode(first, bytes));
            }
            if (!result.status.failed()) {
                result.status = created.createTarget(ReplacementFile::NewName::exclusive);
            }
            if (created.targetInPlace()) {
                keepFirst(result.status, created.syncFolder());
                break;
            }
            exclusiveOnly = created.exclusiveNameRefused();
            if (!exclusiveOnly && result.status.code != EEXIST && result.status.code != ENOENT) {
                break;
            }
        }
        result = exclusiveOnly ? createEmptyAndStore(file, here) : store(file, {ChangeKind::add, file.firstNumber});
        if (result.outcome != ChangeOutcome::noList) {
            break;
        }
    }
    ::close(here);
    return result.outcome == ChangeOutcome::noList ? EntryFile::StoreResult{sysFailure(ENOENT)} : result;
}

// Makes VERANTIS exclusively, as an empty list (which a cut may leave), and stores the first
// number into it under its lock as any add is stored; a name taken meanwhile is joined. A
// store that fails takes back the empty file this run made, under the lock still held on it.
EntryFile::StoreResult StoreSteps::createEmptyAndStore(EntryFile& file, int here) {
    file.fd = ::openat(here, EntryFile::fileName,
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (file.fd < 0 && errno != EEXIST) {
        return {sysFailure()};
    }
    FileFacts made{};
    const int kept = file.fd < 0 || factsOf(file.fd, made).failed() ? -1 : ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    const EntryFile::StoreResult result = store(file, {ChangeKind::add, file.firstNumber});
    if (kept >= 0) {
        struct stat now {};
        FileFacts named{};
        if (result.status.failed() && tryLockFile(kept) && ::fstat(kept, &now) == 0 && now.st_size == 0 &&
            !factsAt(here, EntryFile::fileName, named).failed() && named.sameFile(made)) {
            (void)::unlinkat(here, EntryFile::fileName, 0);
        }
        ::close(kept);
    }
    return result;
}
