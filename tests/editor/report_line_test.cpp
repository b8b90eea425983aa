// A failure report on the terminal starts a line of its own, wherever the run left the
// cursor: after a prompt, an echoed key or an answer's line end. The store is made to fail by
// a file size limit (SIGXFSZ ignored): 0, or one block of 512 bytes, which a list of 300
// entries passes and the texts in a file of standard output do not.

#include "editor_session.hpp"

#include <gtest/gtest.h>

namespace {

enum class How {
    answer, // the prompt awaited, then the text and Enter
    key,    // a key wait awaited, then the text
    type,   // the prompt awaited, then the text as it is
    ahead,  // the text typed at once, without waiting
};

struct Step {
    How how;
    const char* text;
    std::string_view prompt = {};
};

struct ReportCase {
    const char* name;
    std::size_t entries; // VERANTIS holds that many; 0: it is missing
    int limitBlocks;
    std::vector<std::string> arguments;
    std::vector<Step> steps;
    std::string lineBefore; // the screen line just above the report
    bool outputToFile = false;
    std::string output{}; // standard output's bytes, when it goes to a file
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ReportLine : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, StartsAtTheStartOfALine) {
    const ReportCase& c = GetParam();
    EditorSession session;
    if (c.entries > 0) {
        session.folder.write("VERANTIS", entryBytes(spreadEntries(static_cast<int>(c.entries))));
    }
    const std::filesystem::path output = c.outputToFile ? session.folder / "output" : std::filesystem::path{};
    std::vector<std::string> arguments{
        "-c", "ulimit -f " + std::to_string(c.limitBlocks) + "; trap '' XFSZ; exec \"$0\" \"$@\"", ENTRY_EDITOR};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    session.screen = std::make_unique<PtyScreen>(
        PtyLaunch{"/bin/sh", arguments, session.folder.path(), {"TERM=xterm", "LC_ALL=C.UTF-8"}, output});

    for (const Step& step : c.steps) {
        switch (step.how) {
        case How::answer:
            ASSERT_TRUE(session.answer(step.prompt, step.text));
            break;
        case How::key:
            ASSERT_TRUE(session.press(step.text));
            break;
        case How::type:
            ASSERT_TRUE(session.screen->waitForPrompt(step.prompt)) << session.screen->dump();
            session.screen->send(step.text);
            break;
        case How::ahead:
            session.screen->send(step.text);
            break;
        }
    }
    ASSERT_TRUE(session.endsWith(2));

    const std::vector<std::string> lines = session.screen->screenLines();
    const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("entry-editor:") != std::string::npos;
    });
    ASSERT_NE(report, lines.end()) << session.screen->dump();
    EXPECT_TRUE(report->starts_with("entry-editor: VERANTIS: ")) << session.screen->dump();
    ASSERT_NE(report, lines.begin()) << session.screen->dump();
    EXPECT_EQ(*(report - 1), c.lineBefore) << session.screen->dump();
    if (c.outputToFile) {
        EXPECT_EQ(readFile(output), c.output);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    ::testing::Values(
        ReportCase{"AfterTheAddConfirmation",
                   7,
                   0,
                   {},
                   {{How::answer, "I", menuPrompt}, {How::answer, "250", "Input number: "}, {How::key, "y"}},
                   "Press y to confirm: y"},
        ReportCase{"AfterTheEraseConfirmation",
                   7,
                   0,
                   {},
                   {{How::answer, "E", menuPrompt},
                    {How::answer, "1", "Row? "},
                    {How::answer, "2", "Column? "},
                    {How::key, "y"}},
                   "Press y to confirm: y"},
        ReportCase{"AfterATypedAnswer", 0, 0, {}, {{How::answer, "17", "Input number: "}}, "Input number: 17"},
        ReportCase{
            "AfterAPromptThatMetTheEndOfInput", 0, 0, {}, {{How::type, "\x04", "Input number: "}}, "Input number:"},
        ReportCase{"AfterALineOfOutput", 7, 0, {"250"}, {}, "The number of entries is 7"},
        ReportCase{"AfterTheEchoWithOutputInAFile",
                   300,
                   1,
                   {},
                   {{How::ahead, "I\r250\r"}, {How::key, "y"}},
                   "y",
                   true,
                   countLine(300) + std::string(menuPrompt) + "Input number: The number is 250\nPress y to confirm: "}),
    caseName);

} // namespace
