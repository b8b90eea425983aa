// What a person at an 80 by 25 terminal sees of entry-editor, and what the keys they press do.
// Every key is pressed only once the editor waits for one (non-canonical mode, asleep in
// read), so a wait that is answered by something else shows as a missing key wait.

#include "editor_session.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const Entries seven{5, 10, 300, 4000, 32768, 50000, 65534};

struct ListingCase {
    int count;
    int pauses;
    int cursorLine; // where the cursor stands when the listing is over
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.count << " entries"; }

class ListingPages : public ::testing::TestWithParam<ListingCase> {};

// The menu answer's line end stays in standard input; that it does not end the first pause
// shows as the first page waiting for a key.
TEST_P(ListingPages, ShowTenRowsAPageAndWaitForAKeyAfterEach) {
    const ListingCase& c = GetParam();
    const Entries entries = spreadEntries(c.count);
    EditorSession session;
    session.start(entries);
    ASSERT_TRUE(session.answer(menuPrompt, "D"));
    for (int page = 1; page <= c.pauses; ++page) {
        ASSERT_TRUE(session.awaitsKey(pageLines(entries, (page - 1) * 10 + 1, 10, true))) << "page " << page;
        EXPECT_EQ(session.screen->cursor(), (ScreenPosition{13, 29}));
        session.screen->send("x");
    }
    ASSERT_TRUE(session.endsWith(0));
    const int lastRows = (c.count + 9) / 10 - c.pauses * 10;
    EXPECT_EQ(session.screen->screenLines(), pageLines(entries, c.pauses * 10 + 1, lastRows, false));
    EXPECT_EQ(session.screen->cursor(), (ScreenPosition{c.cursorLine, 1}));
    EXPECT_EQ(session.file(), entryBytes(entries));
}

INSTANTIATE_TEST_SUITE_P(Counts, ListingPages,
                         ::testing::Values(ListingCase{0, 0, 3}, ListingCase{7, 0, 4}, ListingCase{10, 0, 4},
                                           ListingCase{23, 0, 6}, ListingCase{100, 1, 3}, ListingCase{105, 1, 4},
                                           ListingCase{110, 1, 4}, ListingCase{1000, 10, 3}),
                         [](const ::testing::TestParamInfo<ListingCase>& param) {
                             return "Count" + std::to_string(param.param.count);
                         });

struct KeyCase {
    const char* name;
    const char* bytes;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class PauseKey : public ::testing::TestWithParam<KeyCase> {};

// A key that sends several bytes is one press: the rest of it must not end the next pause.
TEST_P(PauseKey, EndsExactlyOnePause) {
    const Entries entries = spreadEntries(200);
    EditorSession session;
    session.start(entries);
    ASSERT_TRUE(session.answer(menuPrompt, "D"));
    ASSERT_TRUE(session.awaitsKey(pageLines(entries, 1, 10, true)));
    session.screen->send(GetParam().bytes);
    ASSERT_TRUE(session.awaitsKey(pageLines(entries, 11, 10, true)));
    session.screen->send("x");
    ASSERT_TRUE(session.endsWith(0));
    EXPECT_EQ(session.screen->screenLines(), pageLines(entries, 21, 0, false));
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKey,
                         ::testing::Values(KeyCase{"Letter", "q"}, KeyCase{"Enter", "\r"}, KeyCase{"Blank", " "},
                                           KeyCase{"Escape", "\x1b"}, KeyCase{"CursorUp", "\x1b[A"},
                                           KeyCase{"CursorUpApplicationMode", "\x1bOA"}, KeyCase{"F5", "\x1b[15~"},
                                           KeyCase{"ControlA", "\x01"}, KeyCase{"ControlS", "\x13"},
                                           KeyCase{"ControlQ", "\x11"}, KeyCase{"Utf8Letter", "\xc3\xa9"},
                                           KeyCase{"Utf8Euro", "\xe2\x82\xac"}),
                         caseName);

struct ConfirmCase {
    const char* name;
    char menuKey;       // 'I' adds 250 to seven, 'E' erases row 1, column 3 (300) of seven
    const char* answer; // to "Input number: " or "Row? "
    const char* key;
    const char* echo; // what the screen shows behind "Press y to confirm: "
    int status = 0;
    bool changes = false;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

class Confirmation : public ::testing::TestWithParam<ConfirmCase> {};

// The line end of the answer before it stays in standard input; the confirmation still waits.
TEST_P(Confirmation, TakesOnlyYesAndEchoesPrintableKeys) {
    const ConfirmCase& c = GetParam();
    const bool adding = c.menuKey == 'I';
    EditorSession session;
    session.start(seven);
    ASSERT_TRUE(session.answer(menuPrompt, std::string(1, c.menuKey)));
    ASSERT_TRUE(session.answer(adding ? "Input number: " : "Row? ", c.answer));
    ASSERT_TRUE(session.screen->waitForPrompt("Press y to confirm: ")) << session.screen->dump();
    ASSERT_TRUE(session.press(c.key));
    ASSERT_TRUE(session.endsWith(c.status));

    const ScreenPosition at = session.screen->cursor();
    std::string promptLine = "Press y to confirm: " + std::string(c.echo);
    promptLine.erase(promptLine.find_last_not_of(' ') + 1);
    EXPECT_EQ(session.screen->line(at.line), promptLine);
    EXPECT_EQ(at.column, 21 + (c.echo[0] != '\0' ? 1 : 0));
    // Nothing else reaches the terminal after the prompt: no raw control byte.
    EXPECT_TRUE(session.screen->transcript().ends_with("Press y to confirm: " + std::string(c.echo)))
        << session.screen->transcript().substr(session.screen->transcript().rfind("Press"));
    if (adding) {
        const std::string number = c.answer;
        EXPECT_EQ(session.screen->line(at.line - 1), "The number is " + number);
    } else {
        EXPECT_EQ(session.screen->line(at.line - 1), "Column? Erase this entry? <    300>");
    }
    const Entries after = !c.changes ? seven : adding ? withEntry(seven, 250) : withoutEntry(seven, 2);
    EXPECT_EQ(session.file(), entryBytes(after));
    EXPECT_EQ(session.file("VERANTIS.BAK"), c.changes && !adding ? std::optional(entryBytes(seven)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Confirmation,
    ::testing::Values(
        ConfirmCase{"AddSmallY", 'I', "250", "y", "y", 0, true},
        ConfirmCase{"AddCapitalY", 'I', "250", "Y", "Y", 0, true},
        ConfirmCase{"AddPresentNumber", 'I', "300", "y", "y", 1, false}, ConfirmCase{"AddN", 'I', "250", "n", "n"},
        ConfirmCase{"AddEnter", 'I', "250", "\r", ""}, ConfirmCase{"AddControlA", 'I', "250", "\x01", ""},
        ConfirmCase{"AddControlS", 'I', "250", "\x13", ""}, ConfirmCase{"AddBackspace", 'I', "250", "\x08", ""},
        ConfirmCase{"AddTab", 'I', "250", "\t", ""}, ConfirmCase{"AddEscape", 'I', "250", "\x1b", ""},
        ConfirmCase{"AddDelete", 'I', "250", "\x7f", ""}, ConfirmCase{"AddCursorUp", 'I', "250", "\x1b[A", ""},
        ConfirmCase{"AddUtf8Letter", 'I', "250", "\xc3\xbd", "\xc3\xbd"},
        ConfirmCase{"EraseSmallY", 'E', "1 3", "y", "y", 0, true},
        ConfirmCase{"EraseCapitalY", 'E', "1 3", "Y", "Y", 0, true}, ConfirmCase{"EraseN", 'E', "1 3", "n", "n"},
        ConfirmCase{"EraseEnter", 'E', "1 3", "\r", ""}, ConfirmCase{"EraseControlA", 'E', "1 3", "\x01", ""}),
    caseName);

// The erase's prompts follow the last page of the listing; with 100 entries only the header
// line stands above them.
TEST(EraseScreen, PromptsFollowTheLastPage) {
    const Entries entries = spreadEntries(100);
    EditorSession session;
    session.start(entries);
    ASSERT_TRUE(session.answer(menuPrompt, "E"));
    ASSERT_TRUE(session.press("x"));
    ASSERT_TRUE(session.answer("Row? ", "10 10"));
    ASSERT_TRUE(session.press("y"));
    ASSERT_TRUE(session.endsWith(0));

    std::array<char, 64> confirmation{};
    std::snprintf(confirmation.data(), confirmation.size(), "Column? Erase this entry? <%7u>", entries[99]);
    std::vector<std::string> expected{std::string(headerText),
                                      "",
                                      "",
                                      "This option erases an entry",
                                      "To abort, enter 0 twice",
                                      "Row? 10 10",
                                      confirmation.data(),
                                      "Press y to confirm: y"};
    expected.resize(PtyScreen::lines);
    EXPECT_EQ(session.screen->screenLines(), expected);
    EXPECT_EQ(session.screen->cursor(), (ScreenPosition{8, 22}));
    EXPECT_EQ(session.file(), entryBytes(withoutEntry(entries, 99)));
    EXPECT_EQ(session.file("VERANTIS.BAK"), entryBytes(entries));
}

// What is typed behind the key that ends a pause is not taken with it: it stays in the
// terminal and answers the row and column, and the confirmation still waits for its own key.
TEST(EraseScreen, TextTypedBehindAPauseKeyIsTheNextAnswer) {
    const Entries entries = spreadEntries(100);
    EditorSession session;
    session.start(entries);
    ASSERT_TRUE(session.answer(menuPrompt, "E"));
    ASSERT_TRUE(session.press("x10 9\r"));
    ASSERT_TRUE(session.screen->waitForPrompt("Press y to confirm: ")) << session.screen->dump();
    ASSERT_TRUE(session.press("y"));
    ASSERT_TRUE(session.endsWith(0));
    EXPECT_EQ(session.file(), entryBytes(withoutEntry(entries, 98)));
}

// The first erase keeps the file as it was; a later one leaves that backup alone.
TEST(EraseScreen, BackupIsMadeOnceAndKept) {
    EditorSession session;
    session.start(seven);
    ASSERT_TRUE(session.answer(menuPrompt, "e"));
    ASSERT_TRUE(session.answer("Row? ", "1 1"));
    ASSERT_TRUE(session.press("y"));
    ASSERT_TRUE(session.endsWith(0));
    EXPECT_EQ(session.file(), entryBytes(withoutEntry(seven, 0)));
    EXPECT_EQ(session.file("VERANTIS.BAK"), entryBytes(seven));

    session.launch();
    ASSERT_TRUE(session.answer(menuPrompt, "E"));
    ASSERT_TRUE(session.answer("Row? ", "1 6"));
    ASSERT_TRUE(session.press("Y"));
    ASSERT_TRUE(session.endsWith(0));
    EXPECT_EQ(session.file(), entryBytes(withoutEntry(withoutEntry(seven, 0), 5)));
    EXPECT_EQ(session.file("VERANTIS.BAK"), entryBytes(seven));
    EXPECT_EQ(session.folder.names(), (std::vector<std::string>{"VERANTIS", "VERANTIS.BAK"}));
}

// With standard output in a file the texts go there, while the screen is still cleared and the
// pause still waits for a key from the terminal.
TEST(RedirectedOutput, ScreenIsClearedAndKeysAreAwaited) {
    const Entries entries = spreadEntries(110);
    const ScratchDirectory outputs;
    EditorSession session;
    session.start(entries, {}, outputs / "listing");
    session.screen->send("D\r"); // no prompt on the screen: it goes to the file
    std::vector<std::string> blank(PtyScreen::lines);
    ASSERT_TRUE(session.awaitsKey(blank)) << "the terminal's echo of the answer was not cleared";
    EXPECT_EQ(session.screen->cursor(), (ScreenPosition{1, 1}));
    session.screen->send("x");
    ASSERT_TRUE(session.endsWith(0));
    EXPECT_EQ(session.screen->screenLines(), blank);
    EXPECT_EQ(outputs.read("listing"), countLine(110) + std::string(menuPrompt) + listingText(entries));
}

// The screen is cleared with the terminal's own sequence, without terminfo's delay marks or
// padding bytes.
TEST(ClearScreen, SendsTheTerminalsOwnSequence) {
    struct Case {
        const char* term;
        const char* clear;
    };
    const Case cases[] = {
        {"TERM=xterm", "\x1b[H\x1b[2J"}, {"TERM=vt100", "\x1b[H\x1b[J"}, {"TERM=dumb", "\x1b[H\x1b[2J"}};
    for (const Case& c : cases) {
        const ScratchDirectory folder;
        folder.write("VERANTIS", entryBytes(seven));
        PtyScreen screen({.program = ENTRY_EDITOR, .directory = folder.path(), .environment = {c.term}});
        ASSERT_TRUE(screen.waitForPrompt(menuPrompt)) << screen.dump();
        screen.send("D\r");
        ASSERT_TRUE(screen.waitForExit().has_value()) << c.term;
        const std::string& sent = screen.transcript();
        EXPECT_NE(sent.find(c.clear), std::string::npos) << c.term;
        EXPECT_EQ(sent.find('\0'), std::string::npos) << c.term;
        EXPECT_EQ(sent.find("$<"), std::string::npos) << c.term;
    }
}

} // namespace
