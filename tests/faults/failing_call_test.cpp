// Makes the editor's file calls fail, each instance of each call in turn, as a full disk, a
// broken disk or a refused open would, and checks that every failure on the data file is
// reported as one and costs nothing.

#include "editor_paths.hpp"
#include "editor_texts.hpp"
#include "traced_run.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>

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

// What a diagnostic names: the folder where the call made or renamed a name in it or worked
// on the folder itself (the current one, or the other as the link to the list names it), else
// the data file.
std::string refusingObject(const TracedRun& traced, const fs::path& folder, const fs::path& elsewhere) {
    const std::string call = traced.injectedCall().value_or("");
    const std::string named = traced.injectedFolder();
    const bool syncsFolder =
        (named == folder.string() || named == elsewhere.string()) && call.find("<" + named + ">)") != std::string::npos;
    const bool onFolder = call.find("O_CREAT") != std::string::npos || call.find(" rename") != std::string::npos ||
                          call.find(" link") != std::string::npos || syncsFolder ||
                          call.find("(AT_FDCWD<" + folder.string() + ">, \".\"") != std::string::npos;
    // Where no name can be made but by making the list itself, that is the file refused.
    const bool makesList =
        call.find("O_CREAT") != std::string::npos && call.find(", \"VERANTIS\", ") != std::string::npos;
    if (!onFolder || makesList) {
        return "VERANTIS";
    }
    return named == elsewhere.string() ? fs::relative(elsewhere, folder).string() : "the current folder";
}

class FailingCalls : public ::testing::TestWithParam<EditorPath> {
protected:
    void failEverywhere(const EditorPath& path);
    void expectReported(const EditorPath& path, const Fault& fault, const TracedRun& traced);
    void expectOutputReported(const EditorPath& path, const Fault& fault, const TracedRun& traced);
    void expectStartOrInputLost(const EditorPath& path, const Fault& fault, const TracedRun& traced);
    void expectBackupPassedOver(const EditorPath& path, const TracedRun& traced);

    ScratchDirectory data;
    ScratchDirectory elsewhere; // the folder a link to the list leads to
    ScratchDirectory scratch;
};

// A failure on the data directory: status 2 with one diagnostic naming VERANTIS and the
// reason. The texts are a part of what a run that completes writes and none says more, so no
// text of the program follows the failure as if the run had gone well. The data file is the
// old one unless the failure came after the new one was put in place, and then an erase's
// backup holds the old one; no temporary file is left.
void FailingCalls::expectReported(const EditorPath& path, const Fault& fault, const TracedRun& traced) {
    EXPECT_TRUE(exitedWith(traced.run, 2)) << describe(traced.run);
    EXPECT_EQ(traced.run.errors, "entry-editor: " + refusingObject(traced, data.path(), elsewhere.path()) + ": " +
                                     std::string(std::strerror(fault.code)) + "\n");
    EXPECT_TRUE(path.output.starts_with(traced.run.output)) << traced.run.output;
    const bool replaced = traced.listChangedBeforeInjection();
    EXPECT_EQ(data.read("VERANTIS"), replaced ? path.newFile : path.oldFile) << describeTree(data.path());
    if (replaced) {
        // Only the sync that makes the new name durable may fail once the new file is in
        // place; any other failure there would be reported while the list changed anyway.
        EXPECT_TRUE(fault.call == "fsync" || fault.call == "fdatasync") << "failure reported after the list changed";
    }
    EXPECT_TRUE(path.backupSound(data.path())) << describeTree(data.path());
    if (replaced && path.makesBackup) {
        EXPECT_EQ(data.read("VERANTIS.BAK"), path.oldFile) << "the new list stands without the backup";
    }
    EXPECT_EQ(path.strayNames(data.path(), elsewhere.path()), std::vector<std::string>{});
}

// A lost text does not stop the run; its end reports it as a failure of standard output,
// with the failed write's own cause, wherever in the run that write came.
void FailingCalls::expectOutputReported(const EditorPath& path, const Fault& fault, const TracedRun& traced) {
    EXPECT_TRUE(exitedWith(traced.run, 2)) << describe(traced.run);
    EXPECT_EQ(traced.run.errors, std::string("entry-editor: standard output: ") + std::strerror(fault.code) + "\n");
    EXPECT_EQ(data.read("VERANTIS"), path.newFile) << describeTree(data.path());
    EXPECT_EQ(path.strayNames(data.path(), elsewhere.path()), std::vector<std::string>{});
}

// The libraries the program starts with: it does not start. The terminal: no key came, and
// the run ends as without it. Standard input: a read that fails is no end of input; it is
// reported and nothing is stored.
void FailingCalls::expectStartOrInputLost(const EditorPath& path, const Fault& fault, const TracedRun& traced) {
    const std::optional<std::string> file = data.read("VERANTIS");
    if (traced.injectedCall().value_or("").find(" read(0<") != std::string::npos) {
        EXPECT_TRUE(exitedWith(traced.run, 2)) << describe(traced.run);
        EXPECT_EQ(traced.run.errors, std::string("entry-editor: standard input: ") + std::strerror(fault.code) + "\n");
        EXPECT_TRUE(path.output.starts_with(traced.run.output)) << traced.run.output;
        EXPECT_EQ(file, path.oldFile);
    } else if (exitedWith(traced.run, 0)) {
        EXPECT_EQ(traced.run.errors, "");
        EXPECT_TRUE(file == path.oldFile || (file == path.newFile && traced.run.output == path.output))
            << describe(traced.run);
    } else {
        EXPECT_TRUE(exitedWith(traced.run, 127)) << describe(traced.run);
        EXPECT_EQ(traced.run.output, "");
        EXPECT_EQ(file, path.oldFile);
    }
    EXPECT_EQ(path.strayNames(data.path(), elsewhere.path()), std::vector<std::string>{});
}

// A failure while making the backup is passed over without a word and the erase goes on.
// The backup is missing, or whole where only the sync after putting it in place failed; an
// earlier backup stays as it was.
void FailingCalls::expectBackupPassedOver(const EditorPath& path, const TracedRun& traced) {
    EXPECT_TRUE(exitedWith(traced.run, 0)) << describe(traced.run);
    EXPECT_EQ(traced.run.output, path.output);
    EXPECT_EQ(traced.run.errors, "");
    EXPECT_EQ(data.read("VERANTIS"), path.newFile);
    EXPECT_TRUE(path.backupSound(data.path())) << describeTree(data.path());
    EXPECT_EQ(path.strayNames(data.path(), elsewhere.path()), std::vector<std::string>{});
}

void FailingCalls::failEverywhere(const EditorPath& path) {
    std::map<TracedRun::Target, int> injected;
    for (const Fault& fault : faults()) {
        if (path.refuses(fault.call)) {
            continue;
        }
        for (int when = 1; when < 1000; ++when) {
            path.prepare(data.path(), elsewhere.path());
            const TracedRun traced = runInjected(
                fault.call, "error=" + fault.error + ":when=" + std::to_string(when), scratch / "trace",
                [&](const std::vector<std::string>& prefix) { return path.run(prefix, data.path()); }, path.refusals());
            const TracedRun::Target target = traced.injectedTarget({data.path(), elsewhere.path()});
            if (target == TracedRun::Target::none) {
                break;
            }
            ++injected[target];
            SCOPED_TRACE(path.name + ", " + fault.error + " at " + *traced.injectedCall());
            if (target == TracedRun::Target::elsewhere) {
                expectStartOrInputLost(path, fault, traced);
            } else if (target == TracedRun::Target::standardStream) {
                expectOutputReported(path, fault, traced);
            } else if ((path.makesBackup || path.layout == FolderLayout::backupThere) && traced.partOfBackup()) {
                expectBackupPassedOver(path, traced);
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

TEST_P(FailingCalls, EveryInstanceOfEveryFileCall) { failEverywhere(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Paths, FailingCalls, ::testing::ValuesIn(faultPaths()),
                         [](const ::testing::TestParamInfo<EditorPath>& param) { return param.param.testName; });
INSTANTIATE_TEST_SUITE_P(Layouts, FailingCalls, ::testing::ValuesIn(layoutPaths()),
                         [](const ::testing::TestParamInfo<EditorPath>& param) { return param.param.testName; });

} // namespace

namespace {

// A file system that keeps no modes refuses to set one (FAT through FUSE: ENOSYS; others EPERM
// or EOPNOTSUPP). Where the new file already shows the list's mode (here 0600, the mode the
// temporary is made with), nothing is lost and the replacement goes on; elsewhere the list is
// written where it stands, and keeps its mode.
TEST(ModesNotKept, AnAddGoesOnWhereTheNewFileShowsTheListsModeAlready) {
    struct Case {
        const char* error;
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {
        {"ENOSYS", 0600, true},  {"EPERM", 0600, true},  {"EOPNOTSUPP", 0600, true},
        {"ENOSYS", 0644, false}, {"EPERM", 0640, false}, {"EOPNOTSUPP", 0664, false},
    };
    const ScratchDirectory data;
    const ScratchDirectory scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) + " for mode " + std::to_string(c.mode));
        emptyDirectory(data.path());
        data.write("VERANTIS", entryBytes(Entries{5, 10}));
        ASSERT_EQ(::chmod((data / "VERANTIS").c_str(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat((data / "VERANTIS").c_str(), &before), 0);
        const TracedRun traced = runInjected("fchmod", std::string("error=") + c.error, scratch / "trace",
                                             [&](const std::vector<std::string>& prefix) {
                                                 std::vector<std::string> command = prefix;
                                                 command.insert(command.end(), {editorPath(), "7"});
                                                 return runChild({.command = command, .directory = data.path()});
                                             });
        ASSERT_TRUE(traced.injectedCall()) << "no fchmod made";
        EXPECT_TRUE(exitedWith(traced.run, 0)) << describe(traced.run);
        EXPECT_EQ(traced.run.errors, "");
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(Entries{5, 7, 10}));
        struct stat info {};
        ASSERT_EQ(::stat((data / "VERANTIS").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
    }
}

// An attribute only the kernel writes (security.evm, which /etc/xattr.conf has copies skip) is
// left to it: a kernel that keeps it refuses it to anyone (EPERM here), which must not turn the
// replacement into a write in place, and it is not copied.
TEST(KernelAttributes, AreLeftToTheKernelAndForceNoWriteInPlace) {
    const ScratchDirectory data;
    const ScratchDirectory scratch;
    const fs::path list = data / "VERANTIS";
    data.write("VERANTIS", entryBytes(Entries{5, 10}));
    constexpr std::string_view measure = "\x03measured";
    if (::setxattr(list.c_str(), "security.evm", measure.data(), measure.size(), 0) != 0) {
        GTEST_SKIP() << "security.evm can't be set here: " << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::stat(list.c_str(), &before), 0);
    const TracedRun traced =
        runInjected("fsetxattr", "error=EPERM", scratch / "trace", [&](const std::vector<std::string>& prefix) {
            std::vector<std::string> command = prefix;
            command.insert(command.end(), {editorPath(), "7"});
            return runChild({.command = command, .directory = data.path()});
        });
    EXPECT_FALSE(traced.injectedCall()) << "security.evm was copied";
    EXPECT_TRUE(exitedWith(traced.run, 0)) << describe(traced.run);
    EXPECT_EQ(traced.run.errors, "");
    EXPECT_EQ(data.read("VERANTIS"), entryBytes(Entries{5, 7, 10}));
    struct stat after {};
    ASSERT_EQ(::stat(list.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_LT(::getxattr(list.c_str(), "security.evm", nullptr, 0), 0);
    EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
}

} // namespace
