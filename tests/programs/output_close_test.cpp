// Standard output on a file system that reports a failed write only at the close (as NFS
// does for a write the server refused): the run ends with status 2 and says so, as for any
// lost text. The file system is a real FUSE mount (failing-close-fs), so the test needs root
// and /dev/fuse.

#include "child_process.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

bool mounted(const std::filesystem::path& mountPoint) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(" " + mountPoint.string() + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(OutputClose, AFailureOnlyTheCloseReportsEndsTheRunWithStatus2) {
    if (!fuseAvailable()) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    const ScratchDirectory scratch;
    const std::filesystem::path mountPoint = scratch / "mount";
    std::filesystem::create_directory(mountPoint);
    ChildProcess fileSystem({.command = {FAILING_CLOSE_FS, mountPoint.string()}, .directory = scratch.path()});
    for (int wait = 0; wait < 500 && !mounted(mountPoint); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(mounted(mountPoint));

    struct Case {
        const char* program;
        const char* name;
        std::vector<std::string> arguments;
        std::string stored; // VERANTIS afterwards
    };
    const ScratchDirectory data;
    data.write("VERANTIS", entryBytes(std::vector<std::uint16_t>{5}));
    const Case cases[] = {
        {ENTRY_EDITOR, "entry-editor", {"--version"}, entryBytes(std::vector<std::uint16_t>{5})},
        {ENTRY_PRINTER, "entry-printer", {"--help"}, entryBytes(std::vector<std::uint16_t>{5})},
        // The number is stored; only the count's line is lost.
        {ENTRY_EDITOR, "entry-editor", {"7"}, entryBytes(std::vector<std::uint16_t>{5, 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >\"$0\"", (mountPoint / "out").string(),
                                            c.program};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult run = runChild({.command = command, .directory = data.path()});
        EXPECT_TRUE(exitedWith(run, 2)) << describe(run);
        EXPECT_EQ(run.errors, std::string(c.name) + ": standard output: Input/output error\n");
        EXPECT_EQ(data.read("VERANTIS"), c.stored);
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    (void)fileSystem.finish();
}

} // namespace
