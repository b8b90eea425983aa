// entry-editor run as a script or a pipe runs it: no controlling terminal, standard input from
// a file. Each case starts the real binary in a fresh directory and checks every byte it
// leaves: standard output, standard error, the exit status and the directory's files.

#include "child_process.hpp"
#include "editor_texts.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// A directory's content: each name with its file's bytes, or a mark for a directory or a
// symbolic link.
using Folder = std::map<std::string, std::string>;

// Read both ways: make creates a directory for this mark and snapshot writes it for one, so a
// case's before can be compared with what the run left.
const std::string emptyDirectory = "<empty directory>";
// Must stay the exact text snapshot builds for a link to missing-file, the target make uses;
// otherwise an untouched link would count as changed.
const std::string danglingLink = "<link to missing-file>";

// The result is a sorted map, so the order in which the names are listed has no effect on the
// comparison.
Folder snapshot(const ScratchDirectory& folder) {
    Folder content;
    for (const std::string& name : folder.names()) {
        const fs::path path = folder / name;
        // Asked first because is_directory follows links: a link to a directory would pass for the
        // directory, and a dangling one would be read as a file.
        if (fs::is_symlink(path)) {
            content[name] = "<link to " + fs::read_symlink(path).string() + ">";
        } else if (fs::is_directory(path)) {
            // A directory with something in it gets another mark, so a file left inside a VERANTIS
            // directory shows as a difference.
            content[name] = fs::is_empty(path) ? emptyDirectory : "<directory>";
        } else {
            // A file that can't be read becomes a mark as well, so the case fails in the
            // comparison with the name in view.
            content[name] = folder.read(name).value_or("<unreadable>");
        }
    }
    return content;
}

// The reverse of snapshot for files, empty directories and the one dangling link: a snapshot taken
// straight afterwards equals content. Cases without an after depend on that.
void make(const ScratchDirectory& folder, const Folder& content) {
    for (const auto& [name, bytes] : content) {
        if (bytes == emptyDirectory) {
            fs::create_directory(folder / name);
        } else if (bytes == danglingLink) {
            // The target is relative and no case creates it, so the link leads nowhere inside the
            // scratch directory.
            fs::create_symlink("missing-file", folder / name);
        } else {
            // Whatever is not one of the two marks is taken as a file's bytes; even "<directory>"
            // would become a plain file with that text.
            folder.write(name, bytes);
        }
    }
}

// The whole directory, not just one file: a VERANTIS.BAK left beside it would fail the comparison.
// With no entries the file still exists, unlike in an empty Folder, where the editor asks for a
// first number.
Folder dataFile(const Entries& entries) { return {{"VERANTIS", entryBytes(entries)}}; }

// In ascending order without duplicates. 300 and 4000 need both bytes, the last three lie above
// the signed 16-bit range, and 65535 is left free for the case that adds -1.
const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};
// Exactly the capacity, 2000 bytes in the file: one more number is refused, while one odd byte
// more is still accepted.
const Entries full = spreadEntries(1000);
// Two full rows and a third of five, so that a row and column beyond the first row can be tested.
const Entries twentyFive = spreadEntries(25);

// The cases name their fields with designated initializers, which C++ accepts only in the order
// declared here; a field moved or inserted has to keep to the order the cases use. A field left
// out keeps its default: no file, no arguments, empty input, success and no text.
struct RunCase {
    const char* name = "";
    Folder before{};
    std::vector<std::string> arguments{};
    std::string input{};
    bool inputIsFolder = false; // standard input is the run's folder: a read fails, EISDIR
    // In the cases below 0 also covers a declined confirmation and an aborted erase, 1 is a
    // request refused, and 2 is a file or an input that could not be used.
    int status = 0;
    std::string output{};
    // Kept apart from an empty Folder, which would demand that the directory end up empty. Left
    // out, it also demands that no backup or other new file appears.
    std::optional<Folder> after{}; // nothing: the directory is as it was
    // Compared even when left empty, so an unexpected diagnostic fails a case that otherwise does
    // the right thing.
    std::string error{};
};

// Numbers are expected to wrap at sixteen bits: the argument -1 is stored as 65535, and 65536
// gives 0, which opens the menu. With a full list the editor reports fullness even for a number
// already present, whereas applyChange looks for the number first.
std::vector<RunCase> runCases() {
    // This and the next text are expected on standard output together with status 1; the
    // diagnostics on standard error go with status 2.
    const std::string noEntry = "There is no entry at that position\n";
    const std::string listFull = "The list is full\n";
    // 1001 whole entries, the shortest file that is refused: 2001 bytes are still 1000 entries and
    // an odd byte, which is dropped.
    const std::string oversized = std::string(2002, '\x01');
    // An erase's place is (row - 1) * 10 + (column - 1). In the list of 25, 3 4 gives 23. In the
    // list of seven, 1 8 gives 7, the count itself and the first index refused, while 0 5 gives -6
    // and -1 20 gives -1, both of which abort with status 0. Expected file bytes written as
    // literals carry an explicit length, since a zero byte would otherwise end the string: 300 is
    // 0x012c, stored as 2c 01.
    return {
        // The command line: one number adds it at once; anything giving 0, or two arguments, is
        // no number and the menu follows.
        {.name = "ArgumentAddsWithoutMenu",
         .before = dataFile(seven),
         .arguments = {"250"},
         .output = countLine(7),
         .after = dataFile(withEntry(seven, 250))},
        {.name = "ArgumentMinusOneIsTheLastEntry",
         .before = dataFile(seven),
         .arguments = {"-1"},
         .output = countLine(7),
         .after = dataFile(withEntry(seven, 65535))},
        {.name = "ArgumentWithLeadingBlanks",
         .before = dataFile(seven),
         .arguments = {"  42"},
         .output = countLine(7),
         .after = dataFile(withEntry(seven, 42))},
        // A list written by other means: the first entry not below the number decides; the 3
        // further on is not seen.
        {.name = "ArgumentGoesInFrontOfTheFirstEntryNotBelowIt",
         .before = dataFile({5, 3, 9}),
         .arguments = {"3"},
         .output = countLine(3),
         .after = dataFile({3, 5, 3, 9})},
        {.name = "ArgumentAlreadyPresentIsRefusedSilently",
         .before = dataFile(seven),
         .arguments = {"300"},
         .status = 1,
         .output = countLine(7)},
        {.name = "ArgumentZeroGivesTheMenu", .before = dataFile(seven), .arguments = {"0"}, .output = menuThen(seven)},
        {.name = "ArgumentLettersGiveTheMenu",
         .before = dataFile(seven),
         .arguments = {"abc"},
         .output = menuThen(seven)},
        {.name = "Argument65536GivesTheMenu",
         .before = dataFile(seven),
         .arguments = {"65536"},
         .output = menuThen(seven)},
        {.name = "TwoArgumentsAreIgnored",
         .before = dataFile(seven),
         .arguments = {"5", "6"},
         .input = "x\n",
         .output = menuThen(seven)},

        // No data file: it is made with one first number, and the run ends.
        {.name = "MissingFileTakesTheAnswer",
         .input = "17\n",
         .output = "File does not exist\nInput number: ",
         .after = Folder{{"VERANTIS", std::string("\x11\x00", 2)}}},
        {.name = "MissingFileLettersGiveZero",
         .input = "x\n",
         .output = "File does not exist\nInput number: ",
         .after = Folder{{"VERANTIS", std::string(2, '\0')}}},
        // A read that fails is no end of input: it is reported and nothing is stored.
        {.name = "MissingFileUnreadableInputStoresNothing",
         .inputIsFolder = true,
         .status = 2,
         .output = "File does not exist\nInput number: ",
         .error = "entry-editor: standard input: Is a directory\n"},
        {.name = "MenuUnreadableInputEnds",
         .before = dataFile(seven),
         .inputIsFolder = true,
         .status = 2,
         .output = menuThen(seven),
         .error = "entry-editor: standard input: Is a directory\n"},
        {.name = "MissingFileEndOfInputGivesZero",
         .output = "File does not exist\nInput number: ",
         .after = Folder{{"VERANTIS", std::string(2, '\0')}}},
        {.name = "MissingFileTakesTheArgument",
         .arguments = {"300"},
         .output = "File does not exist\n",
         .after = Folder{{"VERANTIS", std::string("\x2c\x01", 2)}}},

        // The count and the menu.
        {.name = "EmptyFileCountsZero", .before = dataFile({}), .output = menuThen({})},
        {.name = "MenuD", .before = dataFile(seven), .input = "D\n", .output = menuThen(seven, listingText(seven))},
        {.name = "MenuSmallD",
         .before = dataFile(seven),
         .input = "d\n",
         .output = menuThen(seven, listingText(seven))},
        {.name = "MenuDisplayTakesItsFirstLetter",
         .before = dataFile(seven),
         .input = "Display\n",
         .output = menuThen(seven, listingText(seven))},
        {.name = "MenuDPausesWithoutWaiting",
         .before = dataFile(full),
         .input = "D\n",
         .output = menuThen(full, listingText(full))},
        {.name = "MenuE", .before = dataFile(seven), .input = "E\n", .output = eraseAfterListing(seven)},
        {.name = "MenuSmallE", .before = dataFile(seven), .input = "e\n", .output = eraseAfterListing(seven)},
        {.name = "MenuI", .before = dataFile(seven), .input = "I\n", .output = menuThen(seven, confirmAdd(0))},
        {.name = "MenuSmallI", .before = dataFile(seven), .input = "i\n", .output = menuThen(seven, confirmAdd(0))},
        {.name = "MenuI5TakesTheNumberFromTheSameLine",
         .before = dataFile(seven),
         .input = "I5\n",
         .output = menuThen(seven, confirmAdd(5))},
        {.name = "MenuOtherLetterEnds", .before = dataFile(seven), .input = "x\n", .output = menuThen(seven)},
        {.name = "MenuBlankBeforeDEnds", .before = dataFile(seven), .input = " D\n", .output = menuThen(seven)},
        {.name = "MenuEmptyAnswerEnds", .before = dataFile(seven), .input = "\n", .output = menuThen(seven)},
        {.name = "MenuEndOfInputEnds", .before = dataFile(seven), .output = menuThen(seven)},

        // Adding: without a terminal there is no key, so a confirmation is declined.
        {.name = "AddWithoutTerminalDeclines",
         .before = dataFile(seven),
         .input = "I\n250\n",
         .output = menuThen(seven, confirmAdd(250))},
        {.name = "AddToFullListIsRefusedBeforeTheNumber",
         .before = dataFile(full),
         .input = "I\n250\n",
         .status = 1,
         .output = menuThen(full, listFull)},
        {.name = "ArgumentToFullListIsRefused",
         .before = dataFile(full),
         .arguments = {"7"},
         .status = 1,
         .output = countLine(1000) + listFull},
        {.name = "PresentArgumentToFullListIsRefused",
         .before = dataFile(full),
         .arguments = {std::to_string(full[1])},
         .status = 1,
         .output = countLine(1000) + listFull},

        // Erasing: row and column, read from one stream.
        {.name = "EraseWithoutTerminalDeclinesAndMakesNoBackup",
         .before = dataFile(seven),
         .input = "E\n1\n2\n",
         .output = eraseAfterListing(seven, confirmErase(10))},
        {.name = "EraseRowAndColumnOnOneLine",
         .before = dataFile(twentyFive),
         .input = "E\n3 4\n",
         .output = eraseAfterListing(twentyFive, confirmErase(twentyFive[23]))},
        {.name = "EraseLettersAtRowAbort",
         .before = dataFile(seven),
         .input = "E\nabc\n1\n",
         .output = eraseAfterListing(seven)},
        {.name = "EraseEndOfInputAborts",
         .before = dataFile(seven),
         .input = "E\n",
         .output = eraseAfterListing(seven)},
        {.name = "EraseRowZeroAborts",
         .before = dataFile(seven),
         .input = "E\n0 5\n",
         .output = eraseAfterListing(seven)},
        {.name = "EraseNegativeRowAborts",
         .before = dataFile(seven),
         .input = "E\n-1 20\n",
         .output = eraseAfterListing(seven)},
        {.name = "EraseAtTheCountIsRefused",
         .before = dataFile(seven),
         .input = "E\n1 8\n",
         .status = 1,
         .output = eraseAfterListing(seven, noEntry)},
        {.name = "EraseBeyondTheCountIsRefused",
         .before = dataFile(seven),
         .input = "E\n101 1\n",
         .status = 1,
         .output = eraseAfterListing(seven, noEntry)},
        {.name = "EraseInEmptyListIsRefused",
         .before = dataFile({}),
         .input = "E\n1 1\n",
         .status = 1,
         .output = eraseAfterListing({}, noEntry)},

        // A VERANTIS that exists but can't be opened or holds too much is reported and left.
        {.name = "DirectoryIsReported",
         .before = {{"VERANTIS", emptyDirectory}},
         .input = "D\n",
         .status = 2,
         .error = "entry-editor: VERANTIS: Is a directory\n"},
        {.name = "DirectoryIsReportedAlsoWithArgument",
         .before = {{"VERANTIS", emptyDirectory}},
         .arguments = {"5"},
         .status = 2,
         .error = "entry-editor: VERANTIS: Is a directory\n"},
        {.name = "DanglingLinkIsReported",
         .before = {{"VERANTIS", danglingLink}},
         .input = "17\n",
         .status = 2,
         .error = "entry-editor: VERANTIS: a symbolic link whose target is missing\n"},
        {.name = "MoreThan2001BytesAreRefused",
         .before = {{"VERANTIS", oversized}},
         .input = "D\n",
         .status = 2,
         .error = "entry-editor: VERANTIS: holds more than 1000 entries\n"},
        {.name = "FullListWithOddByteIsTaken",
         .before = {{"VERANTIS", entryBytes(full) + "\x07"}},
         .input = "x\n",
         .output = menuThen(full)},
    };
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// Holds nothing: each case makes its own directory in the test body.
class EditorRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(EditorRun, LeavesExactlyTheseBytes) {
    const RunCase& c = GetParam();
    // Fresh for each case, so no case sees another's files, and alive until the snapshot at the
    // end has been taken.
    const ScratchDirectory folder;
    make(folder, c.before);

    std::vector<std::string> command{ENTRY_EDITOR};
    if (c.inputIsFolder) {
        // The shell takes the first word after its command text as $0 and the rest as "$@", so the
        // editor gets the case's arguments unchanged. The redirection opens the working directory,
        // which works for reading although every read then fails. Because of exec the status that
        // comes back is the editor's own, not a shell's.
        command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < .", ENTRY_EDITOR};
    }
    // Appended last, so that in both forms the arguments directly follow the editor's path.
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const ChildResult run = runChild({.command = command, .directory = folder.path(), .input = c.input});

    // An exit status has a meaning only after a normal exit, so a run ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(run.status)) << "wait status " << run.status;
    // From here on a mismatch does not stop the test: one run shows every difference in status,
    // texts and files together.
    EXPECT_EQ(WEXITSTATUS(run.status), c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.error);
    // Taken after the child has ended; without an after, the directory must match what make put
    // there.
    EXPECT_EQ(snapshot(folder), c.after.value_or(c.before));
}

// Googletest wants the names caseName gives to be unique and made of letters, digits and
// underscores, which limits what a new case can be called.
INSTANTIATE_TEST_SUITE_P(Cases, EditorRun, ::testing::ValuesIn(runCases()), caseName);

} // namespace
