// Makes the editor's file calls fail, each instance of each call in turn, as a full disk, a
// broken disk or a refused open would, and checks that every failure on the data file is
// reported as one and costs nothing.

#include "editor_paths.hpp"
#include "traced_run.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace {

struct Fault {
    std::string call;
    std::string error; // symbolic errno
    int code;
};

std::vector<Fault> faults() {
    std::vector<Fault> all;
    for (const char* call :
         {"write", "pwrite64", "writev", "fsync", "fdatasync", "rename", "renameat", "renameat2", "link", "linkat"}) {
        all.push_back({call, "ENOSPC", ENOSPC});
        all.push_back({call, "EIO", EIO});
    }
    for (const char* call : {"open", "openat", "creat"}) {
        all.push_back({call, "EACCES", EACCES});
    }
    for (const char* call : {"read", "pread64"}) {
        all.push_back({call, "EIO", EIO});
    }
    return all;
}

bool absent(const fs::path& path) { return !fs::exists(fs::symlink_status(path)); }

class FailingCalls : public ::testing::Test {
protected:
    void failEverywhere(const EditorPath& path);
    void expectReported(const EditorPath& path, const Fault& fault, const TracedRun& traced);

    ScratchDirectory data{"failing-data"};
    ScratchDirectory scratch{"failing-log"};
};

// The run is status 2 with one diagnostic naming the object and the reason. Its texts are a
// part of what a run that completes writes, and none of them says more: a failure is never
// followed by a text of the program that looks like the end of a good run. The data file is
// the old one unless the failure came after the new one was put in place, and nothing else
// is left in the directory.
void FailingCalls::expectReported(const EditorPath& path, const Fault& fault, const TracedRun& traced) {
    const bool onData = traced.injectedTarget(data.path()) == TracedRun::Target::dataDirectory;
    const std::string object = onData ? "VERANTIS" : "standard output";
    EXPECT_TRUE(traced.run.exited(2)) << traced.run.describe();
    EXPECT_EQ(traced.run.errors, "entry-editor: " + object + ": " + std::strerror(fault.code) + "\n");
    EXPECT_TRUE(path.output.starts_with(traced.run.output)) << traced.run.output;
    EXPECT_EQ(data.read("VERANTIS"), traced.replacedBeforeInjection() ? path.newFile : path.oldFile) << data.snapshot();
    if (onData && traced.replacedBeforeInjection()) {
        // Only the sync that makes the new name durable may fail once the new file is in
        // place; any other failure there would be reported while the list changed anyway.
        EXPECT_TRUE(fault.call == "fsync" || fault.call == "fdatasync") << "failure reported after the list changed";
    }
    if (!path.makesBackup) {
        EXPECT_TRUE(absent(data / "VERANTIS.BAK"));
    } else {
        EXPECT_TRUE(absent(data / "VERANTIS.BAK") || data.read("VERANTIS.BAK") == path.oldFile) << data.snapshot();
    }
    EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
}

void FailingCalls::failEverywhere(const EditorPath& path) {
    std::map<TracedRun::Target, int> injected;
    for (const Fault& fault : faults()) {
        for (int when = 1; when < 1000; ++when) {
            path.prepare(data);
            const TracedRun traced =
                runInjected(fault.call, "error=" + fault.error + ":when=" + std::to_string(when), scratch / "trace",
                            [&](const std::vector<std::string>& prefix) { return path.run(prefix, data.path()); });
            const TracedRun::Target target = traced.injectedTarget(data.path());
            if (target == TracedRun::Target::none) {
                break;
            }
            ++injected[target];
            SCOPED_TRACE(path.name + ", " + fault.error + " at " + *traced.injectedCall());
            if (target == TracedRun::Target::elsewhere) {
                // The libraries the program starts with: it does not start. The terminal or
                // standard input: no key and no answer came, so nothing is done.
                if (traced.run.exited(0)) {
                    EXPECT_EQ(traced.run.errors, "");
                    const auto file = data.read("VERANTIS");
                    EXPECT_TRUE(file == path.oldFile || file == path.newFile);
                } else {
                    EXPECT_TRUE(traced.run.exited(127)) << traced.run.describe();
                    EXPECT_EQ(traced.run.output, "");
                    EXPECT_EQ(data.read("VERANTIS"), path.oldFile);
                }
                EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
            } else {
                expectReported(path, fault, traced);
            }
        }
    }
    const int total = injected[TracedRun::Target::dataDirectory] + injected[TracedRun::Target::standardStream] +
                      injected[TracedRun::Target::elsewhere];
    std::cout << "faults injected on the " << path.name << ": " << total << " (on the data directory "
              << injected[TracedRun::Target::dataDirectory] << ", on standard output "
              << injected[TracedRun::Target::standardStream] << ", elsewhere " << injected[TracedRun::Target::elsewhere]
              << ")\n";
    EXPECT_GT(injected[TracedRun::Target::dataDirectory], 0);
}

TEST_F(FailingCalls, CommandLineAdd) { failEverywhere(commandLineAdd()); }

TEST_F(FailingCalls, CreatePath) { failEverywhere(createPath()); }

} // namespace
