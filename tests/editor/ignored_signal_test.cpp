// A run started with SIGHUP ignored, as nohup starts it, keeps it ignored all through a
// store: a hang-up while the store puts its handlers in neither removes the temporary file
// nor ends the run.

#include "child_process.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The process strace started (its one child), once it runs entry-editor with SIGHUP ignored.
pid_t tracedEditor(pid_t strace) {
    for (int wait = 0; wait < 1000; ++wait) {
        std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children");
        pid_t child = 0;
        if (children >> child) {
            std::error_code error;
            const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            std::string line;
            bool hangUpIgnored = false;
            while (std::getline(status, line)) {
                if (line.starts_with("SigIgn:")) {
                    hangUpIgnored = (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGHUP - 1))) != 0;
                }
            }
            if (!error && program == std::filesystem::canonical(ENTRY_EDITOR) && hangUpIgnored) {
                return child;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST(IgnoredHangUp, ThroughoutAStoreLeavesTheStoreWorking) {
    const ScratchDirectory folder;
    if (runChild({.command = {STRACE, "-o", "/dev/null", "/bin/true"}, .directory = folder.path()}).exitStatus() != 0) {
        GTEST_SKIP() << "strace can't trace here";
    }
    folder.write("VERANTIS", entryBytes(std::vector<std::uint16_t>{5}));
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    // Each change of a signal's action is held up for a while after it is made, so that the
    // hang-ups sent meanwhile meet every moment of the store's changes. No leak check under
    // ptrace.
    ChildProcess run({.command = {STRACE, "-o", "/dev/null", "-e", "trace=rt_sigaction", "-e",
                                  "inject=rt_sigaction:delay_exit=150000", "--", NOHUP, ENTRY_EDITOR, "7"},
                      .directory = folder.path(),
                      .environment = withVariables(environment, {"ASAN_OPTIONS=detect_leaks=0"}),
                      .timeout = std::chrono::seconds(60)});
    const pid_t editor = tracedEditor(run.pid());
    ASSERT_NE(editor, 0) << "entry-editor did not start with SIGHUP ignored";
    std::atomic<bool> ended{false};
    int sent = 0;
    std::thread hangUps([&] {
        while (!ended && ::kill(editor, SIGHUP) == 0) {
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const ChildResult result = run.finish();
    ended = true;
    hangUps.join();
    EXPECT_GT(sent, 100);
    EXPECT_TRUE(exitedWith(result, 0)) << describe(result);
    EXPECT_EQ(result.output, "The number of entries is 1\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(folder.read("VERANTIS"), entryBytes(std::vector<std::uint16_t>{5, 7}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"VERANTIS"});
}

} // namespace
