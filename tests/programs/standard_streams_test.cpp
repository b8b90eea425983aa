// Both programs started with standard streams closed, as some daemons start them, or with
// standard output a pipe that nobody reads. A closed stream is taken as /dev/null, so the
// data file never takes its place; a broken pipe is a write failure, reported, status 2.

#include "child_process.hpp"
#include "editor_texts.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};
// Its first byte is 'D': read as a menu answer, it would show the listing.
const Entries startsWithD{68, 300, 4000};
const std::string oversized(2002, '\x01');

struct ClosedCase {
    const char* name;
    const char* program;
    const char* closing; // the shell's redirections that close the streams
    std::optional<std::string> before;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::optional<std::string> after;    // VERANTIS afterwards; nothing: none there
    std::optional<std::string> output{}; // standard output, where it is open
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedStream : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStream, NeverLandsInTheDataFile) {
    const ClosedCase& c = GetParam();
    const ScratchDirectory folder;
    if (c.before) {
        folder.write("VERANTIS", *c.before);
    }
    std::vector<std::string> command{"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.closing, c.program};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());

    const ChildResult result = runChild({.command = command, .directory = folder.path(), .input = c.input});

    EXPECT_TRUE(exitedWith(result, c.status)) << describe(result);
    EXPECT_EQ(folder.read("VERANTIS"), c.after);
    EXPECT_EQ(folder.names().size(), c.after ? 1U : 0U);
    if (c.output) {
        EXPECT_EQ(result.output, *c.output);
    }
}

std::vector<ClosedCase> closedCases() {
    const std::string list = entryBytes(seven);
    const std::string added = entryBytes(withEntry(seven, 250));
    return {
        {"EditorOutputClosedListing", ENTRY_EDITOR, ">&-", list, {}, "d\n", 0, list},
        {"EditorOutputClosedAdding", ENTRY_EDITOR, ">&-", list, {"250"}, "", 0, added},
        {"EditorOutputClosedFirstNumber", ENTRY_EDITOR, ">&-", {}, {}, "17\n", 0, std::string("\x11\x00", 2)},
        {"EditorInputClosedAtTheMenu",
         ENTRY_EDITOR,
         "<&-",
         entryBytes(startsWithD),
         {},
         "",
         0,
         entryBytes(startsWithD),
         countLine(3) + std::string(menuPrompt)},
        {"EditorInputClosedAdding", ENTRY_EDITOR, "<&-", list, {"250"}, "", 0, added, countLine(7)},
        {"EditorErrorClosedOversized", ENTRY_EDITOR, "2>&-", oversized, {}, "d\n", 2, oversized, ""},
        {"EditorErrorClosedAdding", ENTRY_EDITOR, "2>&-", list, {"250"}, "", 0, added, countLine(7)},
        {"EditorAllClosedAdding", ENTRY_EDITOR, "<&- >&- 2>&-", list, {"250"}, "", 0, added},
        {"EditorAllClosedOversized", ENTRY_EDITOR, "<&- >&- 2>&-", oversized, {"250"}, "", 2, oversized},
        {"PrinterOutputClosedMissingFile", ENTRY_PRINTER, ">&-", {}, {}, "", 1, {}},
        {"PrinterErrorClosedOversized", ENTRY_PRINTER, "2>&-", oversized, {}, "", 2, oversized, ""},
        {"PrinterAllClosedOversized", ENTRY_PRINTER, "<&- >&- 2>&-", oversized, {}, "", 2, oversized},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStream, ::testing::ValuesIn(closedCases()), caseName);

struct BrokenCase {
    const char* name;
    const char* program;
    std::string programName;
    std::vector<std::string> arguments;
    std::optional<std::string> before; // VERANTIS before; nothing: none there
    std::string input;
    std::optional<std::string> after;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenPipe : public ::testing::TestWithParam<BrokenCase> {};

// The change is made and stays made; only its report is lost, and that is said with the
// cause of the first write that failed, wherever in the run it came.
TEST_P(BrokenPipe, IsReportedWithItsCauseAndStatus2) {
    const BrokenCase& c = GetParam();
    const ScratchDirectory folder;
    if (c.before) {
        folder.write("VERANTIS", *c.before);
    }
    std::vector<std::string> command{c.program};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());

    const ChildResult result =
        runChild({.command = command, .directory = folder.path(), .input = c.input, .outputUnread = true});

    EXPECT_TRUE(exitedWith(result, 2)) << describe(result);
    EXPECT_EQ(result.errors, c.programName + ": standard output: Broken pipe\n");
    EXPECT_EQ(folder.read("VERANTIS"), c.after);
}

std::vector<BrokenCase> brokenCases() {
    const std::string list = entryBytes(seven);
    // Its listing fills the output buffer many times over.
    const std::string full = entryBytes(spreadEntries(1000));
    return {
        {"EditorAddStaysMade", ENTRY_EDITOR, "entry-editor", {"250"}, list, "", entryBytes(withEntry(seven, 250))},
        {"EditorMenu", ENTRY_EDITOR, "entry-editor", {}, list, "x\n", list},
        {"EditorListingOfAFullList", ENTRY_EDITOR, "entry-editor", {}, full, "D\n", full},
        {"EditorHelp", ENTRY_EDITOR, "entry-editor", {"--help"}, std::nullopt, "", std::nullopt},
        {"PrinterMissingFile", ENTRY_PRINTER, "entry-printer", {}, std::nullopt, "", std::nullopt},
        {"PrinterVersion", ENTRY_PRINTER, "entry-printer", {"--version"}, std::nullopt, "", std::nullopt},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenPipe, ::testing::ValuesIn(brokenCases()), caseName);

} // namespace
