// A list being written where it stands is read whole or not at all: an erase on a list with a
// second hard link writes the new bytes and then cuts the file; held by strace between the
// two, it is read then by entry-printer (through a private spooler) and by the editor's
// listing, which must each show the old list or the new one, never the new list with the old
// last entry behind it.

#include "editor_texts.hpp"
#include "private_spooler.hpp"
#include "pty_screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

const Entries six{5, 10, 1000, 40000, 60000, 65535};
const Entries erased{5, 1000, 40000, 60000, 65535}; // row 1, column 2 erased

struct Reader {
    const char* name;
    bool printer; // entry-printer through the spooler, else the editor's Display
};

void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

class ReaderLock : public ::testing::TestWithParam<Reader> {
protected:
    ScratchDirectory data{"reader-lock"};
    ScratchDirectory scratch{"reader-lock-trace"};
};

// The sanitizers' settings, with the leak check off: it refuses to run under strace.
std::vector<std::string> tracedEnvironment() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return withVariables(sanitizerEnvironment(),
                         {"ASAN_OPTIONS=" + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0"});
}

// The erase, typed ahead on a terminal, with its cut held back for seconds.
std::unique_ptr<PtyScreen> heldErase(const fs::path& directory, const fs::path& trace) {
    auto screen =
        std::make_unique<PtyScreen>(PtyLaunch{.program = STRACE,
                                              .arguments = {"-f", "-o", trace.string(), "-e", "trace=ftruncate", "-e",
                                                            "inject=ftruncate:delay_enter=3000000", "--", ENTRY_EDITOR},
                                              .directory = directory,
                                              .environment = tracedEnvironment(),
                                              .standardOutput = trace.parent_path() / "erase-output"});
    screen->send("E\r1\r2\r");
    if (screen->waitUntil([&] { return screen->keyAwaited(); })) {
        screen->send("y");
    }
    return screen;
}

TEST_P(ReaderLock, AListWrittenWhereItStandsIsReadWhole) {
    const Reader& reader = GetParam();
    std::string reason;
    PrivateSpooler spooler;
    if (reader.printer) {
        if (!PrivateSpooler::available(reason)) {
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(spooler.start());
    }
    data.write("VERANTIS", entryBytes(six));
    fs::create_hard_link(data / "VERANTIS", data / "second-name");
    const std::unique_ptr<PtyScreen> erase = heldErase(data.path(), scratch / "trace");
    // The new bytes are written; the cut waits.
    const bool written = erase->waitUntil([&] { return data.read("VERANTIS") != entryBytes(six); });
    ASSERT_TRUE(written) << "the erase did not write";
    ASSERT_EQ(data.read("VERANTIS")->size(), entryBytes(six).size()) << "the cut was not held back";

    const ChildResult read =
        reader.printer ? runChild({.command = {ENTRY_PRINTER},
                                   .directory = data.path(),
                                   .environment = withVariables(spooler.clientEnvironment(),
                                                                {std::string("PRINTER=") + PrivateSpooler::queue}),
                                   .timeout = std::chrono::seconds(30)})
                       : runChild({.command = {ENTRY_EDITOR}, .directory = data.path(), .input = "D\n"});
    EXPECT_TRUE(exitedWith(read, 0)) << describe(read);
    const std::vector<unsigned> shown = entriesInRows(read.output);
    const bool old =
        shown == std::vector<unsigned>(six.begin(), six.end()) && read.output.starts_with(countLine(six.size()));
    const bool whole = shown == std::vector<unsigned>(erased.begin(), erased.end()) &&
                       read.output.starts_with(countLine(erased.size()));
    EXPECT_TRUE(old || whole) << "read half written:\n" << read.output;
    const std::string program = reader.printer ? "entry-printer" : "entry-editor";
    EXPECT_TRUE(read.errors.empty() || read.errors == program + ": VERANTIS: waiting for another run\n") << read.errors;

    EXPECT_EQ(erase->waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_EQ(data.read("VERANTIS"), entryBytes(erased));
    EXPECT_EQ(data.read("VERANTIS.BAK"), entryBytes(six));
    if (reader.printer) {
        EXPECT_TRUE(spooler.waitUntilIdle());
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderLock,
                         ::testing::Values(Reader{"entry-printer", true}, Reader{"the editor's listing", false}),
                         [](const ::testing::TestParamInfo<Reader>& param) {
                             return param.param.printer ? std::string("EntryPrinter") : std::string("EditorListing");
                         });

} // namespace
