#pragma once

#include "entry_list.hpp"
#include "platform/replacement_file.hpp"
#include "platform/sys_status.hpp"

#include <sys/types.h>

// The data file VERANTIS in the current directory: 2 bytes an entry, low byte first, nothing
// else. A last odd byte belongs to no entry.
//
// Calling sequences:
//   editor:  openForUpdate; if missing: create, writeAll, close.
//            Otherwise load, then at most one of rewriteInPlace or rewriteWithBackup.
//   printer: openForReading, load.
// Every operation that can fail gives the first failing call and its errno. The old file is
// never changed in place: a new content is written beside it, synced and renamed over it (or
// linked in, for a file that must not exist yet), so a failure at any point leaves the
// previous list whole. A VERANTIS that is a symbolic link stays one; the file it names is
// replaced, keeping its permission bits.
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

    EntryFile() = default;
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;
    ~EntryFile() { release(); }

    [[nodiscard]] OpenResult openForUpdate();
    [[nodiscard]] SysStatus openForReading();

    // Starts a new VERANTIS (the name must not exist). Nothing is written to the directory
    // before writeAll, so a run that ends at a prompt leaves no trace; the file appears whole
    // at close().
    [[nodiscard]] SysStatus create();

    // Reads the whole file into list, in file order. A file of more than maxFileBytes is
    // refused and list is left empty.
    [[nodiscard]] SysStatus load(EntryList& list);

    // Writes the list as the content of the file being created, in a temporary file beside it.
    [[nodiscard]] SysStatus writeAll(const EntryList& list);

    // Puts list in place as the new VERANTIS and closes the file.
    [[nodiscard]] SysStatus rewriteInPlace(const EntryList& list);

    // As rewriteInPlace, after keeping the file as it was as VERANTIS.BAK when no file of that
    // name exists. A backup that can't be made is passed over.
    [[nodiscard]] SysStatus rewriteWithBackup(const EntryList& list);

    // Closes the file. A file being created is put in place here, which can fail; closing a
    // file that was only read changes nothing.
    SysStatus close();

private:
    enum class State { closed, openForUpdate, openForReading, openForWriting };

    void makeBackup();
    void release();

    State state = State::closed;
    int fd = -1;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    ReplacementFile created;
};

// The status load() gives for a file of more than EntryCapacity entries.
inline constexpr SysStatus tooManyEntries{"read", EFBIG, "holds more than 1000 entries"};
