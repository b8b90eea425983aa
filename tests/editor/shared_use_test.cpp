// Many runs of entry-editor on one list at once: every change that any run stored is kept,
// whatever the runs' order, and a run at a prompt holds up no other: runs at once, a run
// killed before another, and runs through a FUSE mount of the folder.

#include "child_process.hpp"
#include "editor_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace {

std::vector<unsigned> entriesOf(const std::optional<std::string>& bytes) {
    std::vector<unsigned> entries;
    const std::string data = bytes.value_or("");
    for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
        entries.push_back(static_cast<unsigned char>(data[at]) + 256U * static_cast<unsigned char>(data[at + 1]));
    }
    return entries;
}

// Starts a command-line add of each number at once and waits for them all.
std::vector<ChildResult> addAtOnce(const std::filesystem::path& folder, const std::vector<unsigned>& numbers) {
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (const unsigned number : numbers) {
        runs.push_back(std::make_unique<ChildProcess>(ChildLaunch{.command = {ENTRY_EDITOR, std::to_string(number)},
                                                                  .directory = folder,
                                                                  .timeout = std::chrono::seconds(60)}));
    }
    std::vector<ChildResult> results;
    for (const auto& run : runs) {
        results.push_back(run->finish());
    }
    return results;
}

// The hammer: adds at once on one list, then on a missing VERANTIS.
TEST(SharedUse, AddsAtOnceAreAllStoredInOrder) {
    struct Case {
        const char* name;
        std::optional<Entries> before;
        unsigned runs;
    };
    for (const Case& c : {Case{"one list", Entries{1, 40000}, 64}, Case{"missing VERANTIS", std::nullopt, 24}}) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory folder;
        std::vector<unsigned> expected;
        if (c.before) {
            folder.write("VERANTIS", entryBytes(*c.before));
            expected.assign(c.before->begin(), c.before->end());
        }
        std::vector<unsigned> numbers;
        for (unsigned run = 0; run < c.runs; ++run) {
            numbers.push_back(1000 + 7 * run);
        }
        const auto start = std::chrono::steady_clock::now();
        const std::vector<ChildResult> results = addAtOnce(folder.path(), numbers);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cout << c.runs << " adds at once on " << c.name << ": " << took.count() << " ms\n";
        for (const ChildResult& result : results) {
            EXPECT_TRUE(exitedWith(result, 0)) << describe(result);
            // A run that waited more than about a second says so, and only that.
            EXPECT_TRUE(result.errors.empty() || result.errors == "entry-editor: VERANTIS: waiting for another run\n")
                << result.errors;
        }
        expected.insert(expected.end(), numbers.begin(), numbers.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entriesOf(folder.read("VERANTIS")), expected);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"VERANTIS"});
    }
}

bool stillRunning(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Another program holds a POSIX lock on VERANTIS (lockf) for a while.
class LockHolder {
public:
    LockHolder(const ScratchDirectory& folder, const ScratchDirectory& marks, int seconds)
        : holder({.command = {PYTHON3, "-c",
                              "import fcntl, os, sys, time\n"
                              "f = open('VERANTIS', 'r+b')\n"
                              "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                              "open(sys.argv[1], 'w').close()\n"
                              "time.sleep(float(sys.argv[2]))\n",
                              (marks / "locked").string(), std::to_string(seconds)},
                  .directory = folder.path()}) {
        for (int wait = 0; wait < 500 && !std::filesystem::exists(marks / "locked"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ChildProcess holder;
};

TEST(SharedUse, AnAddWaitsForAnotherProgramsLockAndSaysSo) {
    const ScratchDirectory folder;
    const ScratchDirectory marks;
    folder.write("VERANTIS", entryBytes(Entries{5}));
    LockHolder lock(folder, marks, 2);
    ASSERT_TRUE(std::filesystem::exists(marks / "locked"));
    ChildProcess add({.command = {ENTRY_EDITOR, "7"}, .directory = folder.path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(stillRunning(add.pid())) << "the add did not wait";
    EXPECT_EQ(folder.read("VERANTIS"), entryBytes(Entries{5}));
    EXPECT_TRUE(exitedWith(lock.holder.finish(), 0));
    const ChildResult added = add.finish();
    EXPECT_TRUE(exitedWith(added, 0)) << describe(added);
    EXPECT_EQ(added.errors, "entry-editor: VERANTIS: waiting for another run\n");
    EXPECT_EQ(folder.read("VERANTIS"), entryBytes(Entries{5, 7}));
}

TEST(SharedUse, ASignalWhileWaitingEndsTheRunWithNothingChanged) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const ScratchDirectory folder;
        const ScratchDirectory marks;
        folder.write("VERANTIS", entryBytes(Entries{5}));
        LockHolder lock(folder, marks, 3);
        ChildProcess add({.command = {ENTRY_EDITOR, "7"}, .directory = folder.path()});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::kill(add.pid(), signal), 0);
        const ChildResult ended = add.finish();
        EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == signal) << describe(ended);
        EXPECT_EQ(folder.read("VERANTIS"), entryBytes(Entries{5}));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"VERANTIS"});
    }
}

} // namespace

namespace {

// A folder deeper than PATH_MAX, entered step by step as a shell does: an add to its list and
// a first number both work, and nothing else is left there.
TEST(SharedUse, AFolderBeyondPathMaxTakesAddsAndAFirstNumber) {
    const ScratchDirectory top;
    const std::string script = "set -e\n"
                               "step=$(printf 'd%.0s' $(seq 200))\n"
                               "trap 'cd \"$0\" && rm -rf \"$step\"' EXIT\n"
                               "for i in $(seq 25); do mkdir \"$step\"; cd \"$step\"; done\n"
                               "[ $(pwd | wc -c) -gt 4096 ]\n"
                               "printf '\\005\\000' > VERANTIS\n"
                               "\"$1\" 7 >/dev/null\n"
                               "mkdir fresh; cd fresh\n"
                               "\"$1\" 9 >/dev/null\n"
                               "od -An -tu2 VERANTIS ../VERANTIS | tr -s ' \\n' ' '\n"
                               "ls -A . ..\n";
    const ChildResult run =
        runChild({.command = {"/bin/bash", "-c", script, top.path().string(), ENTRY_EDITOR}, .directory = top.path()});
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(run.output, " 9 5 7 .:\nVERANTIS\n\n..:\nVERANTIS\nfresh\n");
    EXPECT_EQ(top.names(), std::vector<std::string>{});
}

// A FUSE folder caches a file's attributes: through it, a second hard link made beneath it a
// moment ago still reads as one. The add must see both links, write where the file stands and
// keep them. Needs bindfs and the right to mount (root); skipped elsewhere.
TEST(SharedUse, AnAddThroughAFuseFolderKeepsALinkMadeAMomentAgo) {
    const std::filesystem::path bindfs = "/usr/bin/bindfs";
    if (::geteuid() != 0 || !std::filesystem::exists(bindfs) || !std::filesystem::exists("/dev/fuse")) {
        GTEST_SKIP() << "needs root, bindfs and /dev/fuse";
    }
    const ScratchDirectory beneath;
    const ScratchDirectory mounted;
    beneath.write("VERANTIS", entryBytes(Entries{5, 9}));
    const ChildResult mount = runChild(
        {.command = {bindfs.string(), beneath.path().string(), mounted.path().string()}, .directory = beneath.path()});
    if (!exitedWith(mount, 0)) {
        GTEST_SKIP() << "bindfs could not mount: " << describe(mount);
    }
    EXPECT_EQ(std::filesystem::hard_link_count(mounted / "VERANTIS"), 1U); // cached with one link
    std::filesystem::create_hard_link(beneath / "VERANTIS", beneath / "other");
    const ChildResult run = runChild({.command = {ENTRY_EDITOR, "7"}, .directory = mounted.path()});
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_TRUE(exitedWith(
        runChild({.command = {"/usr/bin/umount", mounted.path().string()}, .directory = beneath.path()}), 0));
    EXPECT_EQ(std::filesystem::hard_link_count(beneath / "VERANTIS"), 2U);
    EXPECT_EQ(beneath.read("other"), entryBytes(Entries{5, 7, 9}));
    EXPECT_EQ(beneath.names(), (std::vector<std::string>{"VERANTIS", "other"}));
}

// What a killed run leaves, the next run that stores removes: a first number's temporary
// beside a missing VERANTIS, and a backup copy's beside VERANTIS.BAK where VERANTIS is a
// link into another folder.
TEST(SharedUse, TheNextStoreSweepsWhatAKilledRunLeft) {
    {
        SCOPED_TRACE("first number");
        const ScratchDirectory folder;
        folder.write("VERANTIS.tmp-Kq3xZ0", entryBytes(Entries{4}));
        const ChildResult run = runChild({.command = {ENTRY_EDITOR, "17"}, .directory = folder.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(folder.read("VERANTIS"), entryBytes(Entries{17}));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"VERANTIS"});
    }
    {
        SCOPED_TRACE("erase through a link into another folder");
        EditorSession session;
        std::filesystem::create_directory(session.folder / "lists");
        session.folder.write("lists/VERANTIS", entryBytes(Entries{5, 10, 300}));
        std::filesystem::create_symlink("lists/VERANTIS", session.folder / "VERANTIS");
        session.folder.write("VERANTIS.BAK.tmp-Kq3xZ0", entryBytes(Entries{4}));
        session.launch();
        ASSERT_TRUE(session.answer(menuPrompt, "E\r1\r1"));
        ASSERT_TRUE(session.press("y"));
        ASSERT_TRUE(session.endsWith(0));
        EXPECT_EQ(session.file("lists/VERANTIS"), entryBytes(Entries{10, 300}));
        EXPECT_EQ(session.file("VERANTIS.BAK"), entryBytes(Entries{5, 10, 300}));
        EXPECT_EQ(session.folder.names(), (std::vector<std::string>{"VERANTIS", "VERANTIS.BAK", "lists"}));
        EXPECT_EQ(std::filesystem::read_symlink(session.folder / "VERANTIS"), "lists/VERANTIS");
    }
}

} // namespace
