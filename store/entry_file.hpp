#pragma once

#include "entry_list.hpp"
#include "platform/files/file_facts.hpp"
#include "platform/files/path_buffers.hpp"
#include "platform/sys_status.hpp"
#include "store_decisions.hpp"

#include <cstdint>
#include <span>
#include <sys/stat.h>

// The data file VERANTIS in the current directory: 2 bytes an entry, low byte first, nothing
// else. A last odd byte belongs to no entry.
//
// Calling sequences:
//   editor:  openForUpdate; if missing: create, writeAll, close.
//            Otherwise load, then at most one of rewriteInPlace or rewriteWithBackup.
//   printer: openForReading, load.
//
// Runs may overlap, so a run stores its change, not the list it loaded: under an exclusive
// lock on VERANTIS it reads the list as it stands, applies the change and puts the result in
// place before it lets go. No lock is held at any other time. The new list is written beside
// the file, synced and renamed over it (or linked in, for a file that must not exist yet), so
// a failure at any point leaves the previous list whole; only where a new file could not keep
// the old one's owner, group or links, or where the folder may not be written, is the list
// written where it stands (one write, truncate, sync). A VERANTIS that is a symbolic link
// stays one; the file it names gets the list, keeping its permission bits.
class EntryFile {
public:
    static constexpr const char* fileName = "VERANTIS";
    static constexpr const char* backupName = "VERANTIS.BAK";
    // The longest file taken: a full list and one odd byte.
    static constexpr int maxFileBytes = 2 * EntryCapacity + 1;

    struct OpenResult {
        SysStatus status;
        bool missing = false; // no file of that name at all (a dangling link is not missing)
    };

    // What a store did: a failure, or how the change met the list as it stood.
    struct StoreResult {
        SysStatus status;
        ChangeOutcome outcome = ChangeOutcome::stored;
    };

    EntryFile() = default;
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;
    ~EntryFile() { releaseFile(); }

    // Opens the existing VERANTIS for reading and writing, or for reading alone when writing
    // is refused (writeAccess tells). Never creates it.
    [[nodiscard]] OpenResult openForUpdate();

    // Opens the existing VERANTIS for reading without waiting on it: a FIFO or a device is
    // opened, and then refused by load.
    [[nodiscard]] SysStatus openForReading();

    // Starts a new VERANTIS (the name is missing). Nothing is made before close, so a run that
    // ends at a prompt leaves no trace.
    void create();

    // Reads the whole file into list, in file order. A file of more than maxFileBytes is
    // refused and list is left empty.
    [[nodiscard]] SysStatus load(EntryList& list);

    // sysOk when the open file may be written, else why it may not.
    [[nodiscard]] SysStatus writeAccess() const { return writeRefusal; }

    // Gives the file being created its content: a list of one entry, the first number.
    void writeAll(const EntryList& list);

    // Stores the add of number into the list as it stands, and closes the file.
    [[nodiscard]] StoreResult rewriteInPlace(std::uint16_t number);

    // Stores the erase of the entry the user confirmed (by its value and which occurrence of
    // that value it is: occurrenceAt) from the list as it stands, after keeping that list as
    // VERANTIS.BAK when no file of that name exists; a backup that can't be made is passed
    // over. Closes the file.
    [[nodiscard]] StoreResult rewriteWithBackup(std::uint16_t value, int occurrence);

    // Closes the file. A file being created is put in place here: when another run made
    // VERANTIS meanwhile, the first number is added to that list instead.
    StoreResult close();

    // Called once when a store has waited about a second for another run's lock.
    void announceWaitsWith(void (*announce)()) { waitNotice = announce; }

private:
    struct LockedTarget;

    [[nodiscard]] StoreResult store(Change change);
    [[nodiscard]] SysStatus lockTarget(LockedTarget& target);
    [[nodiscard]] SysStatus resolveName(LockedTarget& target, FileFacts& leaf);
    [[nodiscard]] SysStatus openNamed(LockedTarget& target, FileFacts& leaf);
    [[nodiscard]] static SysStatus sweepFor(LockedTarget& target, ChangeKind kind);
    [[nodiscard]] static WriteFacts writeFacts(const LockedTarget& target);
    static bool makeBackup(const LockedTarget& target, WriteMethod method, std::span<const std::byte> old);
    [[nodiscard]] StoreResult createWithFirstNumber();
    void releaseFile();

    int fd = -1;
    bool creating = false;
    std::uint16_t firstNumber = 0;
    SysStatus writeRefusal = sysOk;
    SysStatus loadRefusal = sysOk;
    NameKind loadedKind = NameKind::missing;
    PathBuffer loadedLink{}; // a symbolic link's text
    PathBuffer linkFolder{}; // the folder part of the file a link names, for diagnostics
    void (*waitNotice)() = nullptr;
};

// The status load() gives for a file of more than EntryCapacity entries.
inline constexpr SysStatus tooManyEntries{EFBIG, "holds more than 1000 entries"};
