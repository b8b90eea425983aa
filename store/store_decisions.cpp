#include "store_decisions.hpp"

#include <algorithm>

ChangeOutcome applyChange(EntryList& list, Change change) {
    if (change.kind == ChangeKind::add) {
        if (std::ranges::find(list.valid(), change.value) != list.valid().end()) {
            return ChangeOutcome::alreadyStored;
        }
        if (list.full()) {
            return ChangeOutcome::listFull;
        }
        list.insert(change.value);
        return ChangeOutcome::stored;
    }
    const auto at = std::ranges::find(list.valid(), change.value);
    if (at == list.valid().end()) {
        return ChangeOutcome::alreadyGone;
    }
    list.removeAt(static_cast<int>(at - list.valid().begin()));
    return ChangeOutcome::stored;
}

NameCheck checkName(const NameFacts& loaded, const NameFacts& now) {
    if (now.kind == loaded.kind && (now.kind != NameKind::symbolicLink || now.linkTarget == loaded.linkTarget)) {
        return NameCheck::unchanged;
    }
    if (loaded.kind == NameKind::missing) {
        return now.kind == NameKind::regularFile ? NameCheck::unchanged : NameCheck::kindChanged;
    }
    return now.kind == NameKind::missing ? NameCheck::removed : NameCheck::kindChanged;
}

WriteMethod chooseWriteMethod(const WriteFacts& facts) {
    const bool otherLinks = facts.links > (facts.backupIsSameFile ? 2U : 1U);
    if (!facts.folderWritable || otherLinks) {
        return WriteMethod::inPlace;
    }
    // Another user's file in a sticky folder is one the user does not own: written in place too.
    return facts.root || (facts.ownsFile && facts.inFileGroup) ? WriteMethod::replace : WriteMethod::inPlace;
}
