// The real entry-printer against a spooler whose answers are the test's own: the answers to
// Create-Job that cupsd never gives (no job, a server error) and texts meant to take over the
// terminal. Each row also runs lp on the same spooler, side by side.
#include "child_process.hpp"
#include "listing_shape.hpp"
#include "scripted_spooler.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

using namespace ListingShape;

namespace {

// Terminal control sequences: the first sets the window title to "owned" and ends with a bell, the
// second clears the screen. The plain words after them would then be all that is left to read.
constexpr const char* hostile = "\x1b]0;owned\a\x1b[2J printed OK";

struct AnswerRow {
    const char* name;
    std::string answer;    // the Create-Job answer (see ScriptedSpooler::start)
    std::string message{}; // its status-message
    std::string printer;   // PRINTER
    std::string said;      // the whole of standard error; "@" is the spooler's address
    int lp;                // lp's exit status on the same spooler
};

// GoogleTest finds this through the row's namespace and prints the name in its messages, not the
// bytes of the struct.
void PrintTo(const AnswerRow& row, std::ostream* out) { *out << row.name; }

class PrinterOnScriptedSpooler : public ::testing::TestWithParam<AnswerRow> {
protected:
    // CUPS_SERVER sends both programs to the scripted spooler. CUPS_SERVERROOT and HOME point into
    // the scratch directory, which keeps the CUPS client settings of the machine and of the user
    // out of the result. LC_ALL=C keeps messages untranslated, as they are compared word for word.
    [[nodiscard]] std::vector<std::string> environment(const AnswerRow& row) const {
        std::vector<std::string> variables{
            "CUPS_SERVER=" + spooler.address(),   "CUPS_SERVERROOT=" + (data / "conf").string(),
            "HOME=" + data.path().string(),       "PRINTER=" + row.printer,
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
        for (std::string& variable : sanitizerEnvironment()) {
            variables.push_back(std::move(variable));
        }
        return variables;
    }

    ScratchDirectory data{"printer-data"};
    ScriptedSpooler spooler;
};

TEST_P(PrinterOnScriptedSpooler, RefusesWithTheCauseShownSafely) {
    const AnswerRow& row = GetParam();
    ASSERT_TRUE(spooler.start(row.answer, row.message));
    std::filesystem::create_directories(data / "conf");
    data.write("VERANTIS", entryBytes(sampleEntries(5)));

    const ChildResult run =
        runChild({.command = {ENTRY_PRINTER}, .directory = data.path(), .environment = environment(row)});
    std::string said = row.said;
    // The address is known only at run time, so the row holds a placeholder. Only the first "@" is
    // replaced, and a row without one is compared as it stands.
    if (const std::size_t at = said.find('@'); at != std::string::npos) {
        said.replace(at, 1, spooler.address());
    }
    EXPECT_EQ(run.exitStatus(), 2) << describe(run);
    // The output ends at the status line: no blank header line and no row follow, as in the run in
    // memory when startJob() refuses.
    EXPECT_EQ(run.output, "The number of entries is 5\nPrinter status = 90\n");
    EXPECT_EQ(run.errors, said);
    // The comparison above covers this too, but a failure here says plainly what went wrong.
    EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << "an escape reached the terminal";
    std::cout << "entry-printer: status " << run.exitStatus() << ", \"" << run.errors << "\"\n";

    data.write("note", "a note\n");
    const ChildResult lp = runChild({.command = {"/usr/bin/lp", (data / "note").string()},
                                     .directory = data.path(),
                                     .environment = environment(row)});
    std::cout << "lp on the same spooler: status " << lp.exitStatus() << ", \"" << lp.errors << lp.output << "\"\n";
    EXPECT_EQ(lp.exitStatus(), row.lp) << describe(lp);
}

// Where the spooler refuses the job or gives no usable id, the line names the printer; for the
// server error 0x0500 it names the spooler's address. The spooler's message is preferred, and
// without one the name of the error stands in. Control characters come out as text, in the
// printer's name as well: the escape as \033, the bell as \a.
const AnswerRow rows[] = {
    {.name = "HostileMessageAndPrinterName",
     .answer = "status=0x0400",
     .message = hostile,
     .printer = "office\x1b[2J",
     .said = "entry-printer: office\\033[2J: \\033]0;owned\\a\\033[2J printed OK\n",
     .lp = 1},
    {.name = "JobIdZero",
     .answer = "id=0",
     .printer = "office",
     .said = "entry-printer: office: the spooler gave no job\n",
     .lp = 1},
    {.name = "JobIdNegative",
     .answer = "id=-1",
     .printer = "office",
     .said = "entry-printer: office: the spooler gave no job\n",
     .lp = 1},
    {.name = "JobIdMissing",
     .answer = "no-id",
     .printer = "office",
     .said = "entry-printer: office: the spooler gave no job\n",
     .lp = 1},
    {.name = "ServerError",
     .answer = "status=0x0500",
     .printer = "office",
     .said = "entry-printer: @: server-error-internal-error\n",
     .lp = 1},
    {.name = "ServerErrorWithAMessage",
     .answer = "status=0x0500",
     .message = "the spool disk failed",
     .printer = "office",
     .said = "entry-printer: @: the spool disk failed\n",
     .lp = 1},
};

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, PrinterOnScriptedSpooler, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<AnswerRow>& row) { return std::string(row.param.name); });

} // namespace
