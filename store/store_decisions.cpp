/*
 * Settles how a store goes ahead: what the change does to the list, whether the name still fits,
 * how the file is written and what mode a backup gets. Each function works from its arguments
 * alone, and applyChange alters the list it is given. occurrenceAt and applyChange must count
 * alike.
 */
#include "store_decisions.hpp"

#include <algorithm>

ChangeOutcome applyChange(EntryList& list, Change change) {
    if (change.kind == ChangeKind::add) {
        // Looked up before fullness, so a number already in a full list gives alreadyStored, not
        // listFull.
        if (list.placeOf(change.value).present) {
            return ChangeOutcome::alreadyStored;
        }
        if (list.full()) {
            return ChangeOutcome::listFull;
        }
        list.insert(change.value);
        return ChangeOutcome::stored;
    }
    int seen = 0;
    for (int index = 0; index < list.count; ++index) {
        // In 3, 5, 3, 9 the second 3 is found at index 2; seen grows only on a match.
        if (list.entries[static_cast<std::size_t>(index)] == change.value && ++seen == change.occurrence) {
            list.removeAt(index);
            return ChangeOutcome::stored;
        }
    }
    return ChangeOutcome::alreadyGone;
}

int occurrenceAt(const EntryList& list, int index) {
    const std::uint16_t value = list.entries[static_cast<std::size_t>(index)];
    return static_cast<int>(std::ranges::count(list.valid().first(static_cast<std::size_t>(index) + 1), value));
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
    // A backup linked to the same file accounts for one extra link: with it 2 links still allow
    // replace, 3 do not.
    const bool otherLinks = facts.links > (facts.backupIsSameFile ? 2U : 1U);
    if (!facts.folderWritable || otherLinks) {
        return WriteMethod::inPlace;
    }
    // Another user's file in a sticky folder is one the user does not own: written in place too.
    return facts.root || (facts.ownsFile && facts.inFileGroup) ? WriteMethod::replace : WriteMethod::inPlace;
}

mode_t backupMode(mode_t listMode, bool ownerKept, bool groupKept, bool userInListGroup) {
    const mode_t ownerBits = (listMode >> 6U) & 07U;
    const mode_t groupBits = (listMode >> 3U) & 07U;
    mode_t user = ownerBits;
    mode_t group = groupBits;
    mode_t others = listMode & 07U;
    if (ownerKept && groupKept) {
        return listMode & 07777U;
    }
    // Mode 0640 with the group kept and the user in it: 6 & 4 gives the user 4, the others stay 0,
    // so 0440.
    if (!ownerKept) {
        user &= userInListGroup ? groupBits : others;
        others &= ownerBits;
    }
    if (!groupKept) {
        group = 0;
        others &= groupBits;
    }
    return (user << 6U) | (group << 3U) | others;
}
