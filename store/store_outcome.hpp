#pragma once

// What EntryFile's interface shares with the store's decisions (store_decisions.hpp): how a
// change met the list as it stood, and what the name VERANTIS was when the list was loaded.

enum class ChangeOutcome {
    stored,        // the list changed and is to be written
    alreadyStored, // an add whose number is there by now: nothing to write
    listFull,      // an add to a list that has filled up meanwhile: nothing written
    alreadyGone,   // an erase whose entry has gone meanwhile: nothing written, no backup
    noList,        // a first number's store found no file of the name yet: nothing applied
};

// What the name VERANTIS was when the list was loaded, and what it is when the run stores.
enum class NameKind { missing, regularFile, symbolicLink, other };
