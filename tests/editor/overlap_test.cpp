// A run at its confirmation while other runs store: y stores its change into their list.

#include "child_process.hpp"
#include "editor_session.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

// Sorted, with gaps, so the cases can place a new number between two entries: 7 falls after 5, 200
// after 10, and 60000 after 50000.
const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};

// Returns only when the child has ended, so its store is complete before the waiting run gets its
// y. A failed add is recorded but does not stop the test.
void addFromCommandLine(const ScratchDirectory& folder, unsigned number) {
    const ChildResult run = runChild({.command = {ENTRY_EDITOR, std::to_string(number)}, .directory = folder.path()});
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
}

// What another program may do meanwhile: put a list in place whole, as a store does.
void replaceList(const ScratchDirectory& folder, const Entries& entries) {
    // The rename swaps the whole list in one step, so no reader meets a half-written one. It also
    // uses up the .new name, which the check of the folder's names would otherwise report.
    folder.write("VERANTIS.new", entryBytes(entries));
    std::filesystem::rename(folder / "VERANTIS.new", folder / "VERANTIS");
}

struct OverlapCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    Entries before;
    // \r stands for Enter between answers. The last answer has none, since answer() adds it.
    std::string answers; // the menu answer up to the confirmation
    std::function<void(const ScratchDirectory&)> meanwhile;
    int status;
    std::string lastLine; // on the screen after the y
    Entries after;
    // Empty means that no VERANTIS.BAK may exist, not that the backup goes unchecked.
    std::optional<Entries> backup;
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

class Overlap : public ::testing::TestWithParam<OverlapCase> {};

// The order matters: the run must already have read the list and be waiting for its key before the
// list changes beneath it. Only then does y test the store against a list that differs from the
// one on the screen.
TEST_P(Overlap, TheConfirmedChangeMeetsTheListAsItStands) {
    const OverlapCase& c = GetParam();
    EditorSession session;
    session.start(c.before);
    ASSERT_TRUE(session.answer(menuPrompt, c.answers));
    ASSERT_TRUE(session.awaitsKey());
    c.meanwhile(session.folder);
    session.screen->send("y");
    ASSERT_TRUE(session.endsWith(c.status));
    EXPECT_NE(session.screen->dump().find(c.lastLine), std::string::npos) << session.screen->dump();
    EXPECT_EQ(session.file(), entryBytes(c.after));
    if (c.backup) {
        // The backup is the list as it stood just before the erase, with the other runs' changes
        // in it, not the list this run first showed.
        EXPECT_EQ(session.file("VERANTIS.BAK"), entryBytes(*c.backup));
    } else {
        EXPECT_FALSE(session.file("VERANTIS.BAK"));
    }
    // The exact names also show that no temporary stays behind, whether the change was stored or
    // refused.
    EXPECT_TRUE(session.folder.names() == std::vector<std::string>{"VERANTIS"} ||
                session.folder.names() == (std::vector<std::string>{"VERANTIS", "VERANTIS.BAK"}));
}

// Even numbers from 2 up, so every odd number is free to add. upTo(999) ends at 1998; the 3 added
// meanwhile makes 1000 entries, and the confirmed 1 is then refused as one too many. Beyond a
// count of 32767 the values would wrap at 16 bits.
Entries upTo(int count) {
    Entries entries;
    for (int at = 0; at < count; ++at) {
        entries.push_back(static_cast<std::uint16_t>(2 * at + 2));
    }
    return entries;
}

// Rows and columns count from 1, the index given to withoutEntry from 0. E, 1, 2 on seven picks
// the 10; once 7 has been added the 10 stands at index 2, and it is still the 10 that goes, not
// the 7 now in column 2. If the 10 itself has gone meanwhile, y ends with status 0, changes
// nothing and makes no backup.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overlap,
    ::testing::Values(OverlapCase{"AddKeepsWhatOthersAdded", seven, "I\r200",
                                  [](const ScratchDirectory& folder) {
                                      addFromCommandLine(folder, 7);
                                      addFromCommandLine(folder, 60000);
                                  },
                                  0, "Press y to confirm: y", withEntry(withEntry(withEntry(seven, 7), 60000), 200),
                                  std::nullopt},
                      OverlapCase{"AddOfANumberThatArrivedMeanwhile", seven, "I\r200",
                                  [](const ScratchDirectory& folder) { addFromCommandLine(folder, 200); }, 0,
                                  "Press y to confirm: y", withEntry(seven, 200), std::nullopt},
                      OverlapCase{"AddToAListThatFilledUpMeanwhile", upTo(999), "I\r1",
                                  [](const ScratchDirectory& folder) { addFromCommandLine(folder, 3); }, 1,
                                  "The list is full", withEntry(upTo(999), 3), std::nullopt},
                      OverlapCase{"EraseKeepsWhatOthersAddedAndBacksUpTheListBeforeIt", seven, "E\r1\r2",
                                  [](const ScratchDirectory& folder) { addFromCommandLine(folder, 7); }, 0,
                                  "Press y to confirm: y", withoutEntry(withEntry(seven, 7), 2), withEntry(seven, 7)},
                      // A list written by other means, with a value twice: the second 3 (row 1,
                      // column 3) is erased, at its place, or counted from the start when
                      // another program put an entry in front meanwhile.
                      OverlapCase{"EraseOfARepeatedValueAtItsPlace",
                                  {3, 5, 3, 9},
                                  "E\r1\r3",
                                  [](const ScratchDirectory& /*folder*/) {},
                                  0,
                                  "Press y to confirm: y",
                                  {3, 5, 9},
                                  Entries{3, 5, 3, 9}},
                      OverlapCase{"EraseOfARepeatedValueCountsItsOccurrence",
                                  {3, 5, 3, 9},
                                  "E\r1\r3",
                                  [](const ScratchDirectory& folder) {
                                      // The chosen 3 was at index 2, where the new list has 5. As
                                      // the second 3 it is now found at index 3, which leaves 1,
                                      // 3, 5, 9.
                                      replaceList(folder, {1, 3, 5, 3, 9});
                                  },
                                  0,
                                  "Press y to confirm: y",
                                  {1, 3, 5, 9},
                                  Entries{1, 3, 5, 3, 9}},
                      OverlapCase{"EraseOfAnEntryThatWentMeanwhile", seven, "E\r1\r2",
                                  [](const ScratchDirectory& folder) { replaceList(folder, withoutEntry(seven, 1)); },
                                  0, "Press y to confirm: y", withoutEntry(seven, 1), std::nullopt}),
    [](const ::testing::TestParamInfo<OverlapCase>& param) { return std::string(param.param.name); });

// The name changed under a run at its prompt: nothing is stored anywhere.
TEST(OverlapOfTheName, AStoreGoesOnlyWhereTheListCameFrom) {
    struct Case {
        const char* name;
        // When false the run starts without a list and asks for a first number at once, with no
        // menu and no confirmation.
        bool listThere;
        std::string answers;
        std::function<void(const ScratchDirectory&)> meanwhile;
        std::string diagnostic;
    };
    const std::string changed = "entry-editor: VERANTIS: is no longer the file that was read; nothing stored";
    // Also serves the case without a list, because remove() on a missing name just returns false.
    // The link's target is relative, so it leads to the victim in the same folder.
    const auto swapForLink = [](const ScratchDirectory& folder) {
        std::filesystem::remove(folder / "VERANTIS");
        std::filesystem::create_symlink("victim", folder / "VERANTIS");
    };
    const Case cases[] = {
        {"add, swapped for a link", true, "I\r200", swapForLink, changed},
        {"erase, swapped for a link", true, "E\r1\r2", swapForLink, changed},
        {"add, deleted", true, "I\r200",
         [](const ScratchDirectory& folder) { std::filesystem::remove(folder / "VERANTIS"); },
         "entry-editor: VERANTIS: was removed while this run went on; nothing stored"},
        {"first number, a link planted", false, "", swapForLink, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSession session;
        session.folder.write("victim", "someone's own file");
        // A known, narrow mode, so that a store through the link would show even if it changed
        // only the permissions.
        std::filesystem::permissions(session.folder / "victim", std::filesystem::perms(0600));
        if (c.listThere) {
            session.start(seven);
            ASSERT_TRUE(session.answer(menuPrompt, c.answers));
            ASSERT_TRUE(session.awaitsKey());
            c.meanwhile(session.folder);
            session.screen->send("y");
        } else {
            session.launch();
            // Waiting for the prompt makes sure the run has found the list missing before the link
            // is planted.
            ASSERT_TRUE(session.screen->waitForPrompt("Input number: ")) << session.screen->dump();
            c.meanwhile(session.folder);
            // send() types the text as it is, so this answer carries its own Enter.
            session.screen->send("17\r");
        }
        ASSERT_TRUE(session.endsWith(2));
        EXPECT_NE(session.screen->transcript().find(c.diagnostic), std::string::npos) << session.screen->dump();
        EXPECT_EQ(session.file("victim"), "someone's own file");
        EXPECT_EQ(std::filesystem::status(session.folder / "victim").permissions(), std::filesystem::perms(0600));
        EXPECT_FALSE(session.file("VERANTIS.BAK"));
        // A loop rather than one expected list, because VERANTIS is absent after the deletion and
        // a link in the other cases.
        for (const std::string& name : session.folder.names()) {
            EXPECT_TRUE(name == "VERANTIS" || name == "victim") << name;
        }
    }
}

// A link on the way to the list, re-pointed by its owner (another user) while the run waits at
// its prompt, now leads to a file not theirs: the store follows the links again and refuses.
TEST(OverlapOfTheName, ALinkOnTheWayRePointedMeanwhileIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "gives a link to another user only as root";
    }
    constexpr uid_t colleague = 61003;
    // Add and erase must both refuse.
    for (const char* answers : {"I\r200", "E\r1\r2"}) {
        SCOPED_TRACE(answers);
        EditorSession session;
        // lchown changes the link itself, where chown would change the file it leads to. The
        // ASSERT leaves only this lambda, so the test goes on after a failure here.
        const auto ownedBy = [&](const char* name, uid_t owner) {
            ASSERT_EQ(::lchown((session.folder / name).c_str(), owner, owner), 0) << name;
        };
        // The chain is VERANTIS to hop to lists/VERANTIS. The colleague owns both hop and the
        // list, so at the start the link leads to its owner's own file and the run accepts it.
        std::filesystem::create_directory(session.folder / "lists");
        session.folder.write("lists/VERANTIS", entryBytes(seven));
        ownedBy("lists/VERANTIS", colleague);
        std::filesystem::create_symlink("lists/VERANTIS", session.folder / "hop");
        ownedBy("hop", colleague);
        std::filesystem::create_symlink("hop", session.folder / "VERANTIS");
        session.folder.write("victim", "someone's own file");
        std::filesystem::permissions(session.folder / "victim", std::filesystem::perms(0600));
        session.launch();
        ASSERT_TRUE(session.answer(menuPrompt, answers));
        ASSERT_TRUE(session.awaitsKey());
        std::filesystem::remove(session.folder / "hop");
        std::filesystem::create_symlink("victim", session.folder / "hop");
        // The new link belongs to root, who made it. Without this the refusal of another user's
        // link would not be met.
        ownedBy("hop", colleague);
        session.screen->send("y");
        ASSERT_TRUE(session.endsWith(2));
        EXPECT_NE(session.screen->transcript().find("entry-editor: VERANTIS: another user's symbolic link to a file "
                                                    "that is not theirs; not followed"),
                  std::string::npos)
            << session.screen->dump();
        EXPECT_EQ(session.file("victim"), "someone's own file");
        // The list first read stays as it was too: the refused change does not fall back to the
        // old target.
        EXPECT_EQ(session.file("lists/VERANTIS"), entryBytes(seven));
        EXPECT_FALSE(session.file("VERANTIS.BAK"));
        EXPECT_EQ(session.folder.names(), (std::vector<std::string>{"VERANTIS", "hop", "lists", "victim"}));
    }
}

} // namespace
