/*
 * Checks the decisions behind storing a list as plain functions of their inputs: facts and lists
 * are built in memory, so no case needs a second user, root or a real link. The tests cover how a
 * change meets a list that may differ from the one loaded, whether the file's name still stands
 * for the same thing, how the file is to be written, and which mode its backup gets. They are
 * table-driven and print the case's name or values on failure.
 */
#include "store/store_decisions.hpp"

#include "entry_values.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

namespace {

// Filled to capacity, so that an add meets the limit; count serves as the next free index while
// filling.
EntryList fullList() {
    EntryList list;
    for (const std::uint16_t entry : spreadEntries(EntryCapacity)) {
        list.entries[static_cast<std::size_t>(list.count++)] = entry;
    }
    return list;
}
TEST(ApplyChange, MeetsTheListAsItStands) {
    struct Case {
        const char* name;
        EntryList list;
        Change change;
        ChangeOutcome outcome;
        // Checked for refused changes too, where it repeats the list as it was before.
        std::vector<std::uint16_t> after;
    };
    // In an erase, the third value of the change says which of several equal entries is meant,
    // counted from 1. In {1, 3, 5, 3, 9}, erasing 3 with occurrence 2 passes the 3 at index 1 and
    // takes the one at index 3. In {5, 3, 9} there is no second 3, so nothing is erased, not even
    // the 3 that is left.
    const Case cases[] = {
        {"add into others' list", listOf({5, 7, 300}), {ChangeKind::add, 200}, ChangeOutcome::stored, {5, 7, 200, 300}},
        {"add to an empty list", listOf({}), {ChangeKind::add, 0}, ChangeOutcome::stored, {0}},
        {"add of a number stored meanwhile",
         listOf({5, 200}),
         {ChangeKind::add, 200},
         ChangeOutcome::alreadyStored,
         {5, 200}},
        // A list written by other means: the first entry not below the number decides, as
        // the load-time insert does; an equal entry further on is not seen.
        {"add in front of a greater entry, its equal further on",
         listOf({5, 3, 9}),
         {ChangeKind::add, 3},
         ChangeOutcome::stored,
         {3, 5, 3, 9}},
        {"add met by its equal first",
         listOf({9, 3, 3}),
         {ChangeKind::add, 9},
         ChangeOutcome::alreadyStored,
         {9, 3, 3}},
        {"add behind the last of a list out of order",
         listOf({9, 3}),
         {ChangeKind::add, 12},
         ChangeOutcome::stored,
         {9, 3, 12}},
        {"erase from others' list", listOf({5, 7, 10}), {ChangeKind::erase, 7}, ChangeOutcome::stored, {5, 10}},
        {"erase of an entry gone meanwhile",
         listOf({5, 10}),
         {ChangeKind::erase, 7},
         ChangeOutcome::alreadyGone,
         {5, 10}},
        {"erase of the only entry", listOf({65535}), {ChangeKind::erase, 65535}, ChangeOutcome::stored, {}},
        // An erase takes the same occurrence of its value: the very entry named while the list
        // is as loaded, else counted from the start.
        {"erase of the second of two equal entries",
         listOf({3, 5, 3, 9}),
         {ChangeKind::erase, 3, 2},
         ChangeOutcome::stored,
         {3, 5, 9}},
        {"erase of the first of two equal entries",
         listOf({3, 5, 3, 9}),
         {ChangeKind::erase, 3, 1},
         ChangeOutcome::stored,
         {5, 3, 9}},
        {"erase of the second, an entry put in front meanwhile",
         listOf({1, 3, 5, 3, 9}),
         {ChangeKind::erase, 3, 2},
         ChangeOutcome::stored,
         {1, 3, 5, 9}},
        {"erase of the second, one of the two gone meanwhile",
         listOf({5, 3, 9}),
         {ChangeKind::erase, 3, 2},
         ChangeOutcome::alreadyGone,
         {5, 3, 9}},
    };
    // Taken by value because applyChange alters the list it is given, and the table is const.
    for (Case c : cases) {
        EXPECT_EQ(applyChange(c.list, c.change), c.outcome) << c.name;
        EXPECT_EQ(contents(c.list), c.after) << c.name;
    }
    EntryList full = fullList();
    // The number after the first entry has to be one the list lacks; if the spread left no gap
    // there, the outcome would be alreadyStored.
    EXPECT_EQ(applyChange(full, {ChangeKind::add, static_cast<std::uint16_t>(full.entries[0] + 1)}),
              ChangeOutcome::listFull);
    EXPECT_EQ(full.count, EntryCapacity);
    // An equal entry is reported ahead of the missing room, so adding a stored number to a full
    // list is not answered with listFull.
    EXPECT_EQ(applyChange(full, {ChangeKind::add, full.entries[500]}), ChangeOutcome::alreadyStored)
        << "present and full";
}

// The entry at index counts itself, so the result starts at 1, the same numbering an erase uses
// for its occurrence. For index 2 of {3, 5, 3, 9, 3}, the 3s at 0 and 2 give 2.
TEST(OccurrenceAt, CountsTheEntriesOfThatValueUpToIndex) {
    const EntryList list = listOf({3, 5, 3, 9, 3});
    const int expected[] = {1, 1, 2, 1, 3};
    for (int index = 0; index < list.count; ++index) {
        EXPECT_EQ(occurrenceAt(list, index), expected[index]) << index;
    }
}

TEST(CheckName, StoresOnlyWhereTheListCameFrom) {
    struct Case {
        NameFacts loaded;
        NameFacts now;
        NameCheck check;
    };
    using K = NameKind;
    // A link counts as the same only while its target text is the same. A name that was missing
    // may have become a regular file by now, but not a link or anything else; a name that was
    // there and is gone is told apart as removed.
    const Case cases[] = {
        {{K::regularFile}, {K::regularFile}, NameCheck::unchanged},
        {{K::regularFile}, {K::missing}, NameCheck::removed},
        {{K::regularFile}, {K::symbolicLink, "elsewhere"}, NameCheck::kindChanged},
        {{K::regularFile}, {K::other}, NameCheck::kindChanged},
        {{K::symbolicLink, "lists/a"}, {K::symbolicLink, "lists/a"}, NameCheck::unchanged},
        {{K::symbolicLink, "lists/a"}, {K::symbolicLink, "lists/b"}, NameCheck::kindChanged},
        {{K::symbolicLink, "lists/a"}, {K::regularFile}, NameCheck::kindChanged},
        {{K::symbolicLink, "lists/a"}, {K::missing}, NameCheck::removed},
        {{K::missing}, {K::missing}, NameCheck::unchanged},
        {{K::missing}, {K::regularFile}, NameCheck::unchanged},
        {{K::missing}, {K::symbolicLink, "planted"}, NameCheck::kindChanged},
        {{K::missing}, {K::other}, NameCheck::kindChanged},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkName(c.loaded, c.now), c.check)
            << static_cast<int>(c.loaded.kind) << " then " << static_cast<int>(c.now.kind) << " " << c.now.linkTarget;
    }
}

TEST(ChooseWriteMethod, ReplacesOnlyWhereTheNewFileKeepsWhatTheFileIs) {
    struct Case {
        const char* name;
        WriteFacts facts;
        WriteMethod method;
    };
    // The starting point that allows a replacement; fields not named here keep their defaults.
    const WriteFacts owner{.ownsFile = true, .inFileGroup = true, .folderWritable = true};
    // Changes a copy of the starting point, so a case differs from it only in the fields its
    // lambda sets.
    auto with = [owner](auto change) {
        WriteFacts facts = owner;
        change(facts);
        return facts;
    };
    // Being root makes up for a foreign owner and group, but not for further links or a folder
    // that cannot be written. A replaced name would leave another hard link with the old content;
    // a link that is the backup itself is discounted, so 2 links with it still replace and 3 do
    // not.
    const Case cases[] = {
        {"owner in the file's group", owner, WriteMethod::replace},
        {"group member, not the owner", with([](WriteFacts& f) { f.ownsFile = false; }), WriteMethod::inPlace},
        {"owner outside the file's group", with([](WriteFacts& f) { f.inFileGroup = false; }), WriteMethod::inPlace},
        {"another user's file (a sticky folder)", with([](WriteFacts& f) { f.ownsFile = f.inFileGroup = false; }),
         WriteMethod::inPlace},
        {"root, any owner", with([](WriteFacts& f) { f.root = true, f.ownsFile = f.inFileGroup = false; }),
         WriteMethod::replace},
        {"a second hard link", with([](WriteFacts& f) { f.links = 2; }), WriteMethod::inPlace},
        {"root, a second hard link", with([](WriteFacts& f) { f.root = true, f.links = 2; }), WriteMethod::inPlace},
        {"the second link is the backup", with([](WriteFacts& f) { f.links = 2, f.backupIsSameFile = true; }),
         WriteMethod::replace},
        {"the backup and a third link", with([](WriteFacts& f) { f.links = 3, f.backupIsSameFile = true; }),
         WriteMethod::inPlace},
        {"folder not writable", with([](WriteFacts& f) { f.folderWritable = false; }), WriteMethod::inPlace},
        {"root, folder not writable", with([](WriteFacts& f) { f.root = true, f.folderWritable = false; }),
         WriteMethod::inPlace},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseWriteMethod(c.facts), c.method) << c.name;
    }
}

TEST(BackupMode, GivesNobodyARightTheListDidNotGive) {
    struct Case {
        const char* name;
        mode_t list;
        bool ownerKept;
        bool groupKept;
        bool userInListGroup;
        mode_t backup;
    };
    // Where the owner is not kept, the backup's owner digit comes from the class the user had on
    // the list: 0644 for a group member gives 0444. Where the group is not kept, its digit becomes
    // 0 and others keep only what the group had as well: 0646 gives 0604, since 6 and 4 share 4,
    // and 0607 gives 0600.
    const Case cases[] = {
        {"owner and group kept", 06664, true, true, false, 06664},
        {"group kept, a member", 0664, false, true, true, 0664},
        {"group kept, the owner may run it too", 0764, false, true, true, 0664},
        {"group kept, the group may only read", 0644, false, true, true, 0444},
        {"neither kept, writing as any other", 0666, false, false, false, 0606},
        {"neither kept, the group may only read", 0646, false, false, false, 0604},
        {"owner kept, not the group", 0664, true, false, false, 0604},
        {"others given more than the group", 0607, true, false, false, 0600},
        {"set-id bits go with the owner", 06775, false, true, true, 0775},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backupMode(c.list, c.ownerKept, c.groupKept, c.userInListGroup), c.backup) << c.name;
    }
}

} // namespace
