// --help and --version as the one argument of either program: an answer on standard output,
// status 0, and nothing read, made or printed. Any other argument keeps its meaning.

#include "child_process.hpp"
#include "editor_texts.hpp"
#include "private_spooler.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Each test starts the real programs as child processes in a fresh scratch folder and judges them
// from outside, by exit status, both output streams and what the folder then holds. A plain call
// goes through run(), which puts the arguments behind the program's path; tests that need a shell
// redirection or a printer environment call runChild themselves. The seven entries are the list
// written to VERANTIS wherever a test wants one, and the copy its later content is compared with.
const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};

// The name is kept beside the path because the programs print it: in the usage text, before the
// version and at the head of an error message.
struct Program {
    const char* path;
    std::string name;
};

// Cases hold pointers to these two objects, and OtherArguments tells the programs apart by
// address, so a copy of editor would not count as the editor there.
const Program editor{ENTRY_EDITOR, "entry-editor"};
const Program printer{ENTRY_PRINTER, "entry-printer"};

ChildResult run(const Program& program, const ScratchDirectory& folder, const std::vector<std::string>& arguments,
                const std::string& input = "") {
    std::vector<std::string> command{program.path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild({.command = command, .directory = folder.path(), .input = input});
}

// Usage for a new user: what the program is, its argument, its file, where to read on; one
// screen of at most 24 lines of at most 80 columns.
::testing::AssertionResult isUsage(const std::string& text, const Program& program) {
    // getline also counts a last line that has no line end, so that fault is looked for separately
    // below. Width is measured in bytes: a character of two bytes would count as two columns.
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        if (line.size() > 80) {
            return ::testing::AssertionFailure() << "line " << count << " is wider than 80: " << line;
        }
    }
    // The test for empty text has to stand before back(), which is undefined on an empty string.
    if (count > 24 || text.empty() || text.back() != '\n') {
        return ::testing::AssertionFailure() << count << " lines, not one screen ended by a line end:\n" << text;
    }
    // The plain literals are wrapped in std::string because a braced list in a range-for needs
    // elements of one type, and the two sums are already strings.
    for (const std::string& needed :
         {"usage: " + program.name, std::string("VERANTIS"), std::string("--version"), "man " + program.name}) {
        if (text.find(needed) == std::string::npos) {
            return ::testing::AssertionFailure() << "no \"" << needed << "\" in:\n" << text;
        }
    }
    return ::testing::AssertionSuccess();
}

struct RequestCase {
    const char* name;
    const Program* program;
    bool listThere; // VERANTIS holds seven entries; else the folder is empty
    const char* argument;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// The parameterized tests run under the suite name Cases/Request, so the plain tests further down
// can also be called Request without clashing with this fixture.
class Request : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Request, IsAnsweredAndTouchesNothing) {
    const RequestCase& c = GetParam();
    const ScratchDirectory folder;
    if (c.listThere) {
        folder.write("VERANTIS", entryBytes(seven));
    }
    const std::vector<std::string> before = folder.names();

    // The input is bait: in an empty folder an ordinary editor run takes 17 as the first number
    // and makes VERANTIS, so a request that was overlooked would show in the folder's names.
    const ChildResult result = run(*c.program, folder, {c.argument}, "17\n");

    EXPECT_TRUE(exitedWith(result, 0)) << describe(result);
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (std::string_view(c.argument) == "--help") {
        EXPECT_TRUE(isUsage(result.output, *c.program));
    } else {
        EXPECT_EQ(result.output, c.program->name + " " + ENTRY_VERSION + "\n");
    }
    EXPECT_EQ(result.errors, "");
    // The names reveal a file made or removed, but not one rewritten under its old name, so the
    // list's bytes are compared as well.
    EXPECT_EQ(folder.names(), before);
    if (c.listThere) {
        EXPECT_EQ(folder.read("VERANTIS"), entryBytes(seven));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Request,
                         ::testing::Values(RequestCase{"EditorHelpInEmptyFolder", &editor, false, "--help"},
                                           RequestCase{"EditorHelpBesideList", &editor, true, "--help"},
                                           RequestCase{"EditorVersionInEmptyFolder", &editor, false, "--version"},
                                           RequestCase{"EditorVersionBesideList", &editor, true, "--version"},
                                           RequestCase{"PrinterHelpInEmptyFolder", &printer, false, "--help"},
                                           RequestCase{"PrinterHelpBesideList", &printer, true, "--help"},
                                           RequestCase{"PrinterVersionBesideList", &printer, true, "--version"}),
                         caseName);

// Only the one argument asks: alongside another, or spelt otherwise, it is an argument as any
// other, for the editor no number.
TEST(OtherArguments, KeepTheirMeaning) {
    struct Case {
        const Program* program;
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    // A 5 beside a request is not added either: the expected text is the menu for the seven
    // entries as they were, whichever of the two arguments comes first.
    const std::vector<Case> cases{
        {&editor, {"--help", "5"}, 0, menuThen(seven)}, {&editor, {"5", "--version"}, 0, menuThen(seven)},
        {&editor, {"-h"}, 0, menuThen(seven)},          {&editor, {"--HELP"}, 0, menuThen(seven)},
        {&editor, {"--help="}, 0, menuThen(seven)},     {&printer, {"--help", "x"}, 1, "File does not exist\n"},
        {&printer, {"-V"}, 1, "File does not exist\n"},
    };
    for (const Case& c : cases) {
        const ScratchDirectory folder;
        // The printer gets no list on purpose. Its complaint about the missing file, with status
        // 1, proves that it went on to its ordinary work instead of answering.
        if (c.program == &editor) {
            folder.write("VERANTIS", entryBytes(seven));
        }
        const ChildResult result = run(*c.program, folder, c.arguments, "x\n");
        EXPECT_TRUE(exitedWith(result, c.status)) << c.arguments[0] << ": " << describe(result);
        EXPECT_EQ(result.output, c.output) << c.arguments[0];
    }
}

// An answer that can't be written is a failure like any other text's.
TEST(Request, ThatCannotBeWrittenIsReported) {
    for (const Program* program : {&editor, &printer}) {
        const ScratchDirectory folder;
        // Every write to /dev/full fails with ENOSPC. The program's path arrives as $0, so it
        // needs no quoting inside the script, and exec puts the program in the shell's place, so
        // the status is its own.
        const ChildResult result = runChild(
            {.command = {"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", program->path}, .directory = folder.path()});
        EXPECT_TRUE(exitedWith(result, 2)) << describe(result);
        EXPECT_EQ(result.errors, program->name + ": standard output: No space left on device\n");
        EXPECT_TRUE(folder.names().empty());
    }
}

// With a printer ready to print, neither request sends a job.
TEST(Request, SendsNoPrintJob) {
    std::string reason;
    if (!PrivateSpooler::available(reason)) {
        GTEST_SKIP() << reason;
    }
    PrivateSpooler spooler;
    ASSERT_TRUE(spooler.start());
    const ScratchDirectory folder;
    folder.write("VERANTIS", entryBytes(seven));
    // The same environment serves all three runs, so the requests have the same working queue
    // within reach as the run that prints.
    const std::vector<std::string> environment =
        withVariables(spooler.clientEnvironment(), {std::string("PRINTER=") + PrivateSpooler::queue});
    for (const char* argument : {"--help", "--version"}) {
        const ChildResult result =
            runChild({.command = {ENTRY_PRINTER, argument}, .directory = folder.path(), .environment = environment});
        EXPECT_TRUE(exitedWith(result, 0)) << describe(result);
    }
    // This run is the control: it shows that the queue does take jobs. Without it, a count of 0
    // could also mean that printing did not work at all.
    const ChildResult printed =
        runChild({.command = {ENTRY_PRINTER}, .directory = folder.path(), .environment = environment});
    EXPECT_TRUE(exitedWith(printed, 0)) << describe(printed);
    ASSERT_TRUE(spooler.waitUntilIdle());
    EXPECT_EQ(spooler.jobCount(), 1); // the plain run's only
}

} // namespace
