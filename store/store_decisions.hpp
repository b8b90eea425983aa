#pragma once

#include "entry_list.hpp"
#include "store_outcome.hpp"

#include <cstdint>
#include <string_view>
#include <sys/types.h>

// What a store decides before it touches the data file; pure, so each rule is tested on its own.

// A run stores its change, not its list: the change is applied to the list as it stands when
// the run holds the lock, whatever other runs stored since this one loaded it.
enum class ChangeKind { add, erase };

struct Change {
    ChangeKind kind = ChangeKind::add;
    std::uint16_t value = 0; // the number to add, or the value of the entry to erase
    int occurrence = 1;      // an erase's: which entry of that value, counted from 1 at the start
};

// Applies change to list. An add goes where the list's own insert puts it (the first entry not
// below it decides). An erase removes the same occurrence of the value that the user
// confirmed: while the list is as it was loaded, that is the very entry named; fewer entries of
// that value than the occurrence, and it has gone meanwhile.
[[nodiscard]] ChangeOutcome applyChange(EntryList& list, Change change);

// Which occurrence of its value the entry at index is, counted from 1 at the start of list.
// Precondition: 0 <= index < count.
[[nodiscard]] int occurrenceAt(const EntryList& list, int index);

// What the name VERANTIS is, with a link's text.
struct NameFacts {
    NameKind kind = NameKind::missing;
    std::string_view linkTarget{}; // the link's own text, for a symbolic link
};

enum class NameCheck {
    unchanged, // store here (a file replaced by another run's store is the same name)
    removed,   // the list was there and has been deleted meanwhile
    kindChanged,
};

// Storing goes only where the list came from: a missing name that is a regular file now was
// made by another run's first number; anything else that differs in kind, or a link that names
// another target now, is refused.
[[nodiscard]] NameCheck checkName(const NameFacts& loaded, const NameFacts& now);

// Whether the new list replaces the file (written beside it, renamed over it) or is written
// where the file stands.
enum class WriteMethod { replace, inPlace };

struct WriteFacts {
    bool root = false;             // the user may give a file any owner
    bool ownsFile = false;         // the user owns the data file
    bool inFileGroup = false;      // the user is in the data file's group
    unsigned long links = 1;       // the data file's hard links
    bool backupIsSameFile = false; // VERANTIS.BAK is one of those links
    bool folderWritable = false;   // the user may make and remove names in the file's folder
};

// A replacement is a new file: it belongs to the user and its links are new. It is made only
// where that keeps what the file is; elsewhere the file is written in place.
[[nodiscard]] WriteMethod chooseWriteMethod(const WriteFacts& facts);

// The permission bits of an erase's backup copy, made by the user, given the list's mode and
// whether the copy got the list's owner and group. The copy gives nobody a right the list did
// not give: a user who is not the list's owner gets on it what the list gave them (its group's
// bits where they are in that group, else the others'); a group other than the list's gets
// nothing; and the others get no more than the list gave each of those the copy no longer
// names (its owner, its group). Set-id and sticky bits go where either differs.
[[nodiscard]] mode_t backupMode(mode_t listMode, bool ownerKept, bool groupKept, bool userInListGroup);
