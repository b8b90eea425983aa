// Kills the editor before each call it makes on files, one call at a time, and checks that
// what is left is always the old list or the new one, never a mix and never nothing.

#include "editor_paths.hpp"
#include "traced_run.hpp"

#include <gtest/gtest.h>

#include "editor_texts.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CrashPoints : public ::testing::TestWithParam<EditorPath> {
protected:
    void crashEverywhere(const EditorPath& path);
    void expectOldOrNew(const EditorPath& path, const TracedRun& killed, int& oldLeft, int& newLeft, int& emptyLeft);
    void expectCompleteRun(const EditorPath& path, const ChildResult& run);

    ScratchDirectory data;
    ScratchDirectory elsewhere;
    ScratchDirectory scratch;
};

void CrashPoints::expectCompleteRun(const EditorPath& path, const ChildResult& run) {
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(run.output, path.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(data.read("VERANTIS"), path.newFile);
    if (path.makesBackup) {
        EXPECT_EQ(data.read("VERANTIS.BAK"), path.oldFile);
    }
    EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
}

// Without links or an exclusive rename, a first number makes VERANTIS empty before it stores
// into it: a run killed in between leaves the empty list, the known cost there.
void CrashPoints::expectOldOrNew(const EditorPath& path, const TracedRun& killed, int& oldLeft, int& newLeft,
                                 int& emptyLeft) {
    SCOPED_TRACE(path.name + ", killed at: " + killed.lastCall());
    const std::optional<std::string> file = data.read("VERANTIS");
    const std::optional<std::string> backup = data.read("VERANTIS.BAK");
    const bool isNew = file == path.newFile;
    const bool emptyMade = !path.oldFile && path.withoutExclusiveRename && file == std::string();
    if (path.oldFile) {
        EXPECT_TRUE(file == path.oldFile || isNew) << describeTree(data.path());
    } else {
        EXPECT_TRUE((!file && absent(data / "VERANTIS")) || isNew || emptyMade) << describeTree(data.path());
    }
    (isNew ? newLeft : emptyMade ? emptyLeft : oldLeft) += 1;
    if (path.makesBackup) {
        EXPECT_TRUE(absent(data / "VERANTIS.BAK") || backup == path.oldFile) << describeTree(data.path());
        if (isNew) {
            EXPECT_EQ(backup, path.oldFile) << "the new list stands without the backup";
        }
    } else {
        EXPECT_TRUE(absent(data / "VERANTIS.BAK")) << describeTree(data.path());
    }
    for (const std::string& name : otherNames(data.path())) {
        EXPECT_TRUE(isTemporaryName(name)) << name;
    }

    // The next run reads VERANTIS and nothing the killed run left beside it.
    if (file) {
        EXPECT_EQ(listedEntries(data.path()), decoded(*file));
    } else {
        const ChildResult again = path.run({}, data.path());
        EXPECT_TRUE(exitedWith(again, 0)) << describe(again);
        EXPECT_EQ(data.read("VERANTIS"), path.newFile);
    }
    // The killed run holds no lock, and the next store sweeps what it left.
    const ChildResult next = runChild({.command = {editorPath(), "7"}, .directory = data.path()});
    EXPECT_TRUE(exitedWith(next, 0)) << describe(next);
    EXPECT_EQ(next.errors, "");
    EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
}

void CrashPoints::crashEverywhere(const EditorPath& path) {
    int points = 0;
    int oldLeft = 0;
    int newLeft = 0;
    int emptyLeft = 0;
    std::string perCall;
    for (const std::string& call : fileCalls()) {
        if (path.refuses(call)) {
            continue;
        }
        int instances = 0;
        for (int when = 1; when < 1000; ++when) {
            path.prepare(data.path(), elsewhere.path());
            const TracedRun traced = runInjected(
                call, "signal=KILL:when=" + std::to_string(when), scratch / "trace",
                [&](const std::vector<std::string>& prefix) { return path.run(prefix, data.path()); }, path.refusals());
            if (!traced.killed()) {
                SCOPED_TRACE(path.name + " under strace, " + call + " not hit at instance " + std::to_string(when));
                expectCompleteRun(path, traced.run);
                break;
            }
            ++instances;
            expectOldOrNew(path, traced, oldLeft, newLeft, emptyLeft);
        }
        points += instances;
        if (instances > 0) {
            perCall += " " + call + " " + std::to_string(instances);
        }
    }
    std::cout << "crash points tried on the " << path.name << ": " << points << " (" << perCall.substr(1)
              << "); the old state was left " << oldLeft << " times, the new one " << newLeft << " times"
              << (path.withoutExclusiveRename && !path.oldFile
                      ? ", the empty list of the exclusive create " + std::to_string(emptyLeft) + " times"
                      : std::string())
              << "\n";
    // Both sides of the moment the new file takes the old one's place were hit.
    EXPECT_GT(oldLeft, 0);
    EXPECT_GT(newLeft, 0);
}

TEST_P(CrashPoints, EveryInstanceOfEveryFileCall) { crashEverywhere(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Paths, CrashPoints, ::testing::ValuesIn(faultPaths()),
                         [](const ::testing::TestParamInfo<EditorPath>& param) { return param.param.testName; });

} // namespace

namespace {

// The editor that strace (pid tracer) started: its one child.
pid_t traceeOf(pid_t tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// INT, TERM or HUP delivered while the new list's sync is held up: the temporary goes too.
TEST(SignalDuringStore, LeavesNoTemporary) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const ScratchDirectory data;
        const ScratchDirectory scratch;
        const std::string old = entryBytes(Entries{5, 10});
        data.write("VERANTIS", old);
        ChildProcess run({.command = {STRACE_PATH, "-f", "-o", (scratch / "trace").string(), "-e", "trace=fsync", "-e",
                                      "inject=fsync:delay_enter=1000000:when=1", "--", editorPath(), "250"},
                          .directory = data.path()});
        bool temporary = false;
        for (int wait = 0; wait < 300 && !temporary; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            temporary = !otherNames(data.path()).empty();
        }
        ASSERT_TRUE(temporary) << "no temporary before the sync";
        const pid_t editor = traceeOf(run.pid());
        ASSERT_GT(editor, 0);
        ASSERT_EQ(::kill(editor, signal), 0);
        const ChildResult ended = run.finish();
        EXPECT_EQ(ended.exitStatus(), 128 + signal) << describe(ended);
        EXPECT_EQ(data.read("VERANTIS"), old);
        EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
    }
}

} // namespace
