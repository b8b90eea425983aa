#pragma once

// The steps of EntryFile's write operations that reach the file's own state, private to the
// writing library: EntryFile names this type its friend. Each store takes over the file the
// run loaded (its descriptor) and leaves the file to be closed by the caller.

#include "entry_file.hpp"
#include "locked_target.hpp"
#include "store_decisions.hpp"

struct StoreSteps {
    // Stores change into the list as it stands, under the lock: the steps of entry_store.cpp.
    // What a failure leaves is rewriteInPlace's and rewriteWithBackup's to say.
    [[nodiscard]] static EntryFile::StoreResult store(EntryFile& file, Change change);

    // Locks the file the name VERANTIS leads to now into target, checked against what the
    // name was at file's load; target.missing where no file of the name is there yet.
    [[nodiscard]] static SysStatus lockTarget(EntryFile& file, LockedTarget& target);

    // The new VERANTIS that close makes after create, holding file's first number.
    [[nodiscard]] static EntryFile::StoreResult createWithFirstNumber(EntryFile& file);

    // Where no name can be made exclusively but the file itself: VERANTIS made empty, in the
    // folder open as here, and the first number stored into it.
    [[nodiscard]] static EntryFile::StoreResult createEmptyAndStore(EntryFile& file, int here);
};
