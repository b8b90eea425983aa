#pragma once

#include "entry_list.hpp"
#include "platform/path_buffers.hpp"
#include "platform/sys_status.hpp"
#include "store_outcome.hpp"

#include <cstdint>

// The data file VERANTIS in the current directory: 2 bytes an entry, low byte first, nothing
// else. A last odd byte belongs to no entry.
//
// Calling sequences:
//   editor:  openForUpdate; if missing: create, writeAll, close.
//            Otherwise load, then at most one of rewriteInPlace or rewriteWithBackup.
//   printer: openForReading, load.
// The opens and the load are the reading library, store_reading, all that entry-printer
// links. The write operations (create, writeAll, rewriteInPlace, rewriteWithBackup, close)
// are defined in the writing library, store_writing, which a program that calls them links.
//
// Runs may overlap, so a run stores its change, not the list it loaded: under an exclusive
// lock on VERANTIS it reads the list as it stands, applies the change and puts the result in
// place before it lets go. No lock is held at any other time. A VERANTIS that is a symbolic
// link stays one; the file it names gets the list, keeping its permission bits. A link is
// followed only where its owner runs the program or owns that file (link_path.hpp), at the
// load and again at the store.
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
    // is refused (EACCES, EPERM, EROFS, ETXTBSY; writeAccess tells); takes no lock and never
    // creates it. A symbolic link is followed where LinkPath allows it (else plantedLink), and
    // its text kept for the store to check the name against. Fails with missing set when
    // there is no file of the name; a dangling link, a name that is no regular file and any
    // other refusal fail with it unset. A failure leaves nothing open and the file untouched.
    [[nodiscard]] OpenResult openForUpdate();

    // Opens the existing VERANTIS for reading without waiting on it: a FIFO or a device is
    // opened, and then refused by load; so is a symbolic link that LinkPath does not allow,
    // whose file is never read.
    [[nodiscard]] SysStatus openForReading();

    // Starts a new VERANTIS where openForUpdate found the name missing: closes what was open
    // and makes nothing; the file is made by close, so a run that ends at a prompt leaves no
    // trace. Cannot fail.
    void create();

    // Reads the whole file into list, in file order, under a shared lock on a regular file
    // (waited for as a store's lock is, as long at most, and announced alike), let go of
    // before it returns; on
    // a file system without locks, where no store can write, without one. A file of more than
    // maxFileBytes is refused and list is left empty.
    [[nodiscard]] SysStatus load(EntryList& list);

    // sysOk when the open file may be written, else why it may not.
    [[nodiscard]] SysStatus writeAccess() const { return writeRefusal; }

    // After create: keeps list's first entry as the first number, which close puts in the new
    // file; writes nothing and cannot fail (the name is historical). Precondition: a list of
    // at least one entry.
    void writeAll(const EntryList& list);

    // Stores the add of number into the list as it stands: under an exclusive lock on the
    // file the name leads to, the list is read again, number inserted, and the new list
    // replaces the file (written beside it, synced, renamed over it, the folder synced), or,
    // where a new file could not keep the file's owner, group or links or the folder may not
    // be written, is written where the file stands (one write, truncate, sync); the name is
    // historical. Then closes the file, on every way out. Outcome
    // alreadyStored or listFull: nothing written. A failure (the name removed or turned into
    // another file meanwhile, a link on the way no longer allowed, a lock refused or held past
    // lockFile's bound, a read or write refused) leaves the list as it was, but
    // for two cases: a write in place that failed part way may leave the file torn, and a
    // failure once the new list was renamed in (the close of the new file, the sync of the
    // folder) leaves the new list in place, perhaps not durable.
    [[nodiscard]] StoreResult rewriteInPlace(std::uint16_t number);

    // Stores the erase of the entry the user confirmed (by its value and which occurrence of
    // that value it is: occurrenceAt) from the list as it stands, as rewriteInPlace stores an
    // add, and closes the file. Before the new list goes in, the list as it stands is kept as
    // VERANTIS.BAK when no file of that name exists (a hard link where the file is replaced,
    // else a copy, its folder synced); a backup that can't be made is passed over, and an
    // existing one is never replaced. Outcome alreadyGone: nothing written, no backup. A
    // failure leaves the list as it was and removes the backup this run made, unless the list
    // was changed already (the two cases of rewriteInPlace): then the backup stands, the one
    // whole copy of the old list.
    [[nodiscard]] StoreResult rewriteWithBackup(std::uint16_t value, int occurrence);

    // Closes the file. After create it first puts the new VERANTIS in place, holding the first
    // number: leftover temporaries swept, a temporary written, synced and linked in under the
    // name, which never replaces a file, and the folder synced; no lock is taken. When another
    // run made VERANTIS meanwhile, the number is added to that list instead, as rewriteInPlace
    // adds it (outcome alreadyStored or listFull possible, and its failures). A failure of the
    // new file leaves no file made by this run (its temporary removed), but for a failure once
    // it was linked in (its close, the sync of the folder), which leaves it in place, perhaps
    // not durable. Without create it only closes, and cannot fail.
    [[nodiscard]] StoreResult close();

    // Called once when a load or a store has waited about a second for another run's lock.
    void announceWaitsWith(void (*announce)()) { waitNotice = announce; }

private:
    // The write operations' steps (store_steps.hpp, in the writing library) take over the
    // open file and check the name against what the load found.
    friend struct StoreSteps;

    void releaseFile();

    int fd = -1;
    bool creating = false;
    bool lockedRead = false; // a regular file: the load reads it under a shared lock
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
