// A list being written where it stands is read whole or not at all: an erase on a list with a
// second hard link writes the new bytes and then cuts the file; held by strace between the
// two, it is read then by entry-printer (through a private spooler) and by the editor's
// listing, which must each show the old list or the new one, never the new list with the old
// last entry behind it. And a lock that no run lets go holds neither up for ever.

#include "editor_texts.hpp"
#include "private_spooler.hpp"
#include "pty_screen.hpp"
#include "test_user.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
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

// Holds a lock on VERANTIS (lockf: a POSIX record lock) until it is killed, as a program that
// never lets go does; the mark says it holds it.
std::unique_ptr<ChildProcess> holdLock(const std::vector<std::string>& prefix, const fs::path& folder, bool exclusive,
                                       const fs::path& mark) {
    std::vector<std::string> command = prefix;
    command.insert(command.end(), {PYTHON3, "-c",
                                   "import fcntl, sys, time\n"
                                   "exclusive = sys.argv[1] == 'exclusive'\n"
                                   "f = open('VERANTIS', 'r+b' if exclusive else 'rb')\n"
                                   "fcntl.lockf(f, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)\n"
                                   "open(sys.argv[2], 'w').close()\n"
                                   "time.sleep(600)\n",
                                   exclusive ? "exclusive" : "shared", mark.string()});
    auto holder = std::make_unique<ChildProcess>(ChildLaunch{.command = command, .directory = folder});
    for (int wait = 0; wait < 1000 && !fs::exists(mark); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holder;
}

// A user who may only read the list holds a shared lock on it for ever, and so does a stopped
// run its exclusive one: the owner's add waits behind the first, entry-printer behind the
// second, each until the bound, then says that another run holds the list, stores or prints
// nothing, and ends with status 2. Both wait at once, so the bound is waited once.
TEST(LockBound, ALockNoRunLetsGoEndsTheWait) {
    std::string reason;
    if (!PrivateSpooler::available(reason) || !TestUser::available(reason)) {
        GTEST_SKIP() << reason;
    }
    PrivateSpooler spooler;
    ASSERT_TRUE(spooler.start());
    const ScratchDirectory home{"lock-bound-home"};
    TestUser reader;
    ASSERT_TRUE(reader.make(home.path()));
    const ScratchDirectory shared{"lock-bound-shared"};
    const ScratchDirectory stopped{"lock-bound-stopped"};
    const Entries five{5, 10, 1000, 40000, 65535};
    for (const ScratchDirectory* folder : {&shared, &stopped}) {
        ASSERT_EQ(::chmod(folder->path().c_str(), 0755), 0);
        folder->write("VERANTIS", entryBytes(five));
        ASSERT_EQ(::chmod((*folder / "VERANTIS").c_str(), 0644), 0);
    }
    const auto readerHolds = holdLock(reader.running({}), shared.path(), false, home / "shared-held");
    const auto stoppedHolds = holdLock({}, stopped.path(), true, home / "exclusive-held");
    ASSERT_TRUE(fs::exists(home / "shared-held")) << describe(readerHolds->finish());
    ASSERT_TRUE(fs::exists(home / "exclusive-held")) << describe(stoppedHolds->finish());

    const auto start = std::chrono::steady_clock::now();
    const std::chrono::milliseconds giveUp{90000};
    ChildProcess add({.command = {ENTRY_EDITOR, "250"}, .directory = shared.path(), .timeout = giveUp});
    ChildProcess print(
        {.command = {ENTRY_PRINTER},
         .directory = stopped.path(),
         .environment = withVariables(spooler.clientEnvironment(), {std::string("PRINTER=") + PrivateSpooler::queue}),
         .timeout = giveUp});
    const ChildResult added = add.finish();
    const auto addTook = std::chrono::steady_clock::now() - start;
    const ChildResult printed = print.finish();
    const auto printTook = std::chrono::steady_clock::now() - start;
    const auto seconds = [](auto took) { return std::chrono::duration<double>(took).count(); };
    std::cout << "a lock held for ever: entry-editor 250 ended after " << seconds(addTook) << " s, entry-printer after "
              << seconds(printTook) << " s\n";

    EXPECT_TRUE(exitedWith(added, 2)) << describe(added);
    EXPECT_EQ(added.output, countLine(five.size()));
    EXPECT_EQ(added.errors, "entry-editor: VERANTIS: waiting for another run\n"
                            "entry-editor: VERANTIS: another run holds the list\n");
    EXPECT_EQ(shared.read("VERANTIS"), entryBytes(five));
    EXPECT_EQ(shared.names(), std::vector<std::string>{"VERANTIS"});

    EXPECT_TRUE(exitedWith(printed, 2)) << describe(printed);
    EXPECT_EQ(printed.output, "");
    EXPECT_EQ(printed.errors, "entry-printer: VERANTIS: waiting for another run\n"
                              "entry-printer: VERANTIS: another run holds the list\n");
    EXPECT_EQ(spooler.jobCount(), 0);
    EXPECT_EQ(spooler.captured(), "");

    // Well under a minute, and far above a second of waiting.
    for (const auto took : {addTook, printTook}) {
        EXPECT_GT(took, std::chrono::seconds(10));
        EXPECT_LT(took, std::chrono::seconds(50));
    }
}

} // namespace
