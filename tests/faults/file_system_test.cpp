// The store's paths on real file systems other than the local disk's: FAT32, exFAT and NTFS,
// each a fresh image mounted by the test through its Debian FUSE driver. Every path must
// leave there what it leaves in an ordinary folder: the list, the backup byte for byte, the
// mode as the file system shows it, no other name, and the same status and texts. Mounting
// needs root and /dev/fuse; elsewhere only the ordinary folder runs.

#include "daemon_process.hpp" // waitFor
#include "editor_paths.hpp"
#include "editor_texts.hpp"
#include "scratch_directory.hpp"
#include "ssh_share.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class Driver { none, fusefat, exfatFuse, ntfs3g };

struct FileSystem {
    const char* name;
    Driver driver;
    // fusefat does not keep several writers apart: programs that each lock, read, write a new
    // file and rename it over the old, which an ordinary folder keeps whole, lose updates
    // there, and such runs have hung the driver with every caller waiting in the kernel past
    // any time-out. That is the driver's fault, not the store's, so its parallel rows are left
    // out.
    bool soundUnderParallelWrites;
};

constexpr FileSystem fileSystems[] = {
    {"Ordinary", Driver::none, true},
    {"Fat32", Driver::fusefat, false},
    {"Exfat", Driver::exfatFuse, true},
    {"Ntfs", Driver::ntfs3g, true},
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out) { *out << fileSystem.name; }

constexpr long fuseMagic = 0x65735546;

ChildResult runTool(const std::vector<std::string>& command, const fs::path& directory) {
    return runChild({.command = command, .directory = directory, .timeout = std::chrono::seconds(30)});
}

// The folder a test works in: an ordinary scratch folder, or a fresh file system made on an
// image file and mounted over one for as long as the object lives. exfat-fuse, run as root,
// takes only a block device, so its image is attached to a loop device first.
class TestFolder {
public:
    explicit TestFolder(Driver driver) {
        if (driver == Driver::none) {
            return;
        }
        const std::string image = (images / "image").string();
        writeFile(image, "");
        fs::resize_file(image, 64UL << 20U);
        std::vector<std::vector<std::string>> steps;
        switch (driver) {
        case Driver::fusefat:
            steps = {{MKFS_VFAT, "-F", "32", image}, {FUSEFAT, "-o", "rw+", image, folder.path().string()}};
            break;
        case Driver::exfatFuse: {
            if (const std::string made = makeStep({MKFS_EXFAT, image}); !made.empty()) {
                failure = made;
                return;
            }
            const ChildResult attached = runTool({LOSETUP, "--find", "--show", image}, images.path());
            if (!exitedWith(attached, 0)) {
                failure = "losetup: " + describe(attached);
                return;
            }
            loopDevice = attached.output.substr(0, attached.output.find('\n'));
            steps = {{MOUNT_EXFAT_FUSE, loopDevice, folder.path().string()}};
            break;
        }
        case Driver::ntfs3g:
            steps = {{MKFS_NTFS, "-F", "-Q", image}, {NTFS_3G, image, folder.path().string()}};
            break;
        case Driver::none:
            break;
        }
        // A driver that fails part way may still have mounted: unmounting is tried in any case.
        mounted = true;
        for (const std::vector<std::string>& step : steps) {
            if (const std::string made = makeStep(step); !made.empty()) {
                failure = made;
                return;
            }
        }
        struct statfs mountedThere {};
        if (::statfs(folder.path().c_str(), &mountedThere) != 0 || mountedThere.f_type != fuseMagic) {
            failure = "no FUSE file system on " + folder.path().string() + " after its driver started";
        }
    }

    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // Unmounts, waiting out a run that still has a file open there, and frees the loop device.
    // Where nothing is mounted, umount2 fails with EINVAL at once.
    ~TestFolder() {
        if (mounted) {
            const bool done = waitFor([&] { return ::umount2(folder.path().c_str(), 0) == 0 || errno != EBUSY; },
                                      std::chrono::seconds(5));
            if (!done) {
                ::umount2(folder.path().c_str(), MNT_DETACH);
            }
        }
        if (!loopDevice.empty()) {
            (void)runTool({LOSETUP, "--detach", loopDevice}, images.path());
        }
    }

    [[nodiscard]] const fs::path& path() const { return folder.path(); }

    std::string failure; // why the file system could not be mounted; empty when it stands

private:
    // Runs one step of the making; what went wrong, or nothing.
    std::string makeStep(const std::vector<std::string>& command) const {
        const ChildResult run = runTool(command, images.path());
        return exitedWith(run, 0) ? std::string() : command[0] + ": " + describe(run);
    }

    ScratchDirectory images{"entry-tools-image"};
    ScratchDirectory folder{"entry-tools-mount"};
    std::string loopDevice;
    bool mounted = false;
};

// Makes the test folder, or skips where FUSE is not there to mount it.
std::unique_ptr<TestFolder> testFolder(const FileSystem& fileSystem) {
    if (fileSystem.driver != Driver::none && !fuseAvailable()) {
        return nullptr;
    }
    return std::make_unique<TestFolder>(fileSystem.driver);
}

// The permission bits as the file system shows them; nothing when there is no such file.
std::optional<mode_t> shownMode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

// What a file made in directory with mode 0666 gets there, as any program would make it.
std::optional<mode_t> newFileMode(const fs::path& directory) {
    const fs::path probe = directory / "new-file-mode";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    std::optional<mode_t> mode = shownMode(probe);
    fs::remove(probe);
    return mode;
}

std::vector<EditorPath> tablePaths() {
    std::vector<EditorPath> paths;
    for (std::vector<EditorPath> group : {faultPaths(), layoutPaths()}) {
        for (EditorPath& path : group) {
            if (!path.withoutHardLinks &&
                (path.layout == FolderLayout::plain || path.layout == FolderLayout::backupThere)) {
                paths.push_back(std::move(path));
            }
        }
    }
    return paths;
}

using Row = std::tuple<FileSystem, EditorPath>;

class FileSystemTable : public ::testing::TestWithParam<Row> {};

// The first number, the command-line add, the erase on a terminal that keeps its backup and
// the erase beside an earlier backup, which it must not touch.
TEST_P(FileSystemTable, LeavesWhatAnOrdinaryFolderHas) {
    const auto& [fileSystem, path] = GetParam();
    const std::unique_ptr<TestFolder> folder = testFolder(fileSystem);
    if (!folder) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    ASSERT_EQ(folder->failure, "");
    const ScratchDirectory elsewhere;
    path.prepare(folder->path(), elsewhere.path());
    const fs::path list = folder->path() / "VERANTIS";
    const fs::path backup = folder->path() / "VERANTIS.BAK";
    if (path.oldFile) {
        ::chmod(list.c_str(), 0640); // a file system that keeps no modes shows its own
    }
    const std::optional<mode_t> listMode = path.oldFile ? shownMode(list) : newFileMode(folder->path());
    ASSERT_TRUE(listMode);
    const std::optional<mode_t> earlierBackupMode = shownMode(backup);

    const ChildResult run = path.run({}, folder->path());
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(run.output, path.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readFile(list), path.newFile);
    EXPECT_EQ(shownMode(list), listMode);
    if (path.makesBackup) {
        EXPECT_EQ(readFile(backup), path.oldFile);
        EXPECT_EQ(shownMode(backup), listMode);
    } else if (path.layout == FolderLayout::backupThere) {
        EXPECT_EQ(readFile(backup), earlierBackup());
        EXPECT_EQ(shownMode(backup), earlierBackupMode);
    } else {
        EXPECT_TRUE(absent(backup));
    }
    EXPECT_EQ(path.strayNames(folder->path(), elsewhere.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Paths, FileSystemTable,
                         ::testing::Combine(::testing::ValuesIn(fileSystems), ::testing::ValuesIn(tablePaths())),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).testName;
                         });

struct ParallelStart {
    const char* name;
    std::optional<Entries> before; // none: no VERANTIS, so every run may make the first number
};

constexpr unsigned parallelRuns = 16;

void PrintTo(const ParallelStart& start, std::ostream* out) { *out << start.name; }

using ParallelRow = std::tuple<FileSystem, ParallelStart>;

class ParallelAdds : public ::testing::TestWithParam<ParallelRow> {};

// Adds started at once: every number is stored, in order, and each run ends as it would alone.
TEST_P(ParallelAdds, AreAllStoredInOrder) {
    const auto& [fileSystem, start] = GetParam();
    const std::unique_ptr<TestFolder> folder = testFolder(fileSystem);
    if (!folder) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    ASSERT_EQ(folder->failure, "");
    const fs::path list = folder->path() / "VERANTIS";
    Entries expected;
    if (start.before) {
        writeFile(list, entryBytes(*start.before));
        ::chmod(list.c_str(), 0640);
        expected = *start.before;
    }
    const std::optional<mode_t> listMode = start.before ? shownMode(list) : newFileMode(folder->path());
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (unsigned run = 0; run < parallelRuns; ++run) {
        const auto number = static_cast<std::uint16_t>(1000 + 7 * run);
        runs.push_back(std::make_unique<ChildProcess>(ChildLaunch{.command = {editorPath(), std::to_string(number)},
                                                                  .directory = folder->path(),
                                                                  .timeout = std::chrono::seconds(60)}));
        expected.push_back(number);
    }
    static const std::regex texts("File does not exist\n|The number of entries is [0-9]+\n");
    for (const std::unique_ptr<ChildProcess>& run : runs) {
        const ChildResult ended = run->finish();
        EXPECT_TRUE(exitedWith(ended, 0)) << describe(ended);
        EXPECT_TRUE(std::regex_match(ended.output, texts)) << ended.output;
        EXPECT_TRUE(ended.errors.empty() || ended.errors == "entry-editor: VERANTIS: waiting for another run\n")
            << ended.errors;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(readFile(list), entryBytes(expected));
    EXPECT_EQ(shownMode(list), listMode);
    EXPECT_EQ(otherNames(folder->path()), std::vector<std::string>{});
    EXPECT_TRUE(absent(folder->path() / "VERANTIS.BAK"));
}

std::vector<FileSystem> soundUnderParallelWrites() {
    std::vector<FileSystem> sound;
    std::copy_if(std::begin(fileSystems), std::end(fileSystems), std::back_inserter(sound),
                 [](const FileSystem& fileSystem) { return fileSystem.soundUnderParallelWrites; });
    return sound;
}

const ParallelStart parallelStarts[] = {{"OnAList", Entries{1, 40000}}, {"OnNoList", std::nullopt}};

INSTANTIATE_TEST_SUITE_P(Runs, ParallelAdds,
                         ::testing::Combine(::testing::ValuesIn(soundUnderParallelWrites()),
                                            ::testing::ValuesIn(parallelStarts)),
                         [](const ::testing::TestParamInfo<ParallelRow>& row) {
                             return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
                         });

// The entries of a data file's bytes, low byte first.
Entries entriesIn(const std::string& bytes) {
    Entries entries;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        entries.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                     static_cast<unsigned char>(bytes[at + 1]) << 8U));
    }
    return entries;
}

// The names other than VERANTIS and VERANTIS.BAK in the shared folder. sshfs moves a replaced
// file that is still open aside (.fuse_hidden...) and removes it once the file's last close
// has reached it, which may come a moment after the run's end: that is waited for.
std::vector<std::string> namesLeftOnShare(const SshShare& share) {
    const auto settled = [&] {
        const std::vector<std::string> names = otherNames(share.folder());
        return std::none_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.starts_with(".fuse_hidden"); });
    };
    waitFor(settled, std::chrono::seconds(5));
    return otherNames(share.folder());
}

constexpr unsigned shareRounds = 3;
constexpr unsigned addsPerMount = 100;

// Two machines add to one list in a folder they share through sshfs, whose locks don't reach
// from one mount to the other: a run may lose its own change, but the list stays, in order,
// with every entry that was there before, and nothing joins it but numbers that were added.
TEST(SshfsShare, TwoMountsNeverLoseTheListNorAnEntryThatWasThere) {
    if (!fuseAvailable()) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    SshShare share;
    const std::array<fs::path, 2> mounts{share.mount(), share.mount()};
    ASSERT_EQ(share.failure, "");
    const Entries before{1, 40000};
    const fs::path list = share.folder() / "VERANTIS";
    for (unsigned round = 1; round <= shareRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(list, entryBytes(before));
        std::set<std::uint16_t> added;
        std::vector<std::unique_ptr<ChildProcess>> runs;
        for (unsigned run = 0; run < addsPerMount; ++run) {
            for (std::size_t mount = 0; mount < mounts.size(); ++mount) {
                const auto number = static_cast<std::uint16_t>(1000 + 2 * run + mount);
                added.insert(number);
                runs.push_back(std::make_unique<ChildProcess>(ChildLaunch{
                    .command = {editorPath(), std::to_string(number)},
                    .directory = mounts[mount],
                    .timeout = std::chrono::seconds(60),
                }));
            }
        }
        unsigned refused = 0;
        for (const std::unique_ptr<ChildProcess>& run : runs) {
            const ChildResult ended = run->finish();
            // A run that lost its own change may say so: one line, status 2.
            const bool lost = exitedWith(ended, 2) && ended.errors.starts_with("entry-editor: ") &&
                              ended.errors.find('\n') == ended.errors.size() - 1;
            EXPECT_TRUE(exitedWith(ended, 0) || lost) << describe(ended);
            refused += lost ? 1U : 0U;
        }
        const std::optional<std::string> bytes = readFile(list);
        ASSERT_TRUE(bytes) << "the list is gone";
        const Entries now = entriesIn(*bytes);
        EXPECT_TRUE(std::adjacent_find(now.begin(), now.end(), std::greater_equal<>()) == now.end())
            << "not in ascending order";
        for (const std::uint16_t entry : before) {
            EXPECT_TRUE(std::find(now.begin(), now.end(), entry) != now.end()) << entry << " was lost";
        }
        for (const std::uint16_t entry : now) {
            EXPECT_TRUE(added.contains(entry) || std::find(before.begin(), before.end(), entry) != before.end())
                << entry << " was never added";
        }
        EXPECT_EQ(namesLeftOnShare(share), std::vector<std::string>{});
        std::cout << "sshfs share, round " << round << ": " << now.size() - before.size() << " of " << runs.size()
                  << " adds kept, " << refused << " runs refused\n";
    }
}

// On the share a sweep can't tell another machine's live temporary by its lock: it takes only
// those a minute older than its own, by the server's clock, on an add and on a first number.
TEST(SshfsShare, ASweepTakesOnlyTemporariesAMinuteOld) {
    if (!fuseAvailable()) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    struct Case {
        const char* name;
        std::optional<Entries> before;
        Entries after;
    };
    SshShare share;
    const fs::path mount = share.mount();
    ASSERT_EQ(share.failure, "");
    for (const Case& c :
         {Case{"an add", Entries{5}, Entries{5, 17}}, Case{"a first number", std::nullopt, Entries{17}}}) {
        SCOPED_TRACE(c.name);
        emptyDirectory(share.folder());
        if (c.before) {
            writeFile(share.folder() / "VERANTIS", entryBytes(*c.before));
        }
        writeFile(share.folder() / "VERANTIS.tmp-Old000", entryBytes(Entries{4}));
        writeFile(share.folder() / "VERANTIS.tmp-New000", entryBytes(Entries{4}));
        const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
        fs::last_write_time(share.folder() / "VERANTIS.tmp-Old000", twoMinutesAgo);
        const ChildResult run = runTool({editorPath(), "17"}, mount);
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(readFile(share.folder() / "VERANTIS"), entryBytes(c.after));
        EXPECT_EQ(namesLeftOnShare(share), std::vector<std::string>{"VERANTIS.tmp-New000"});
    }
}

// With default_permissions the kernel checks the modes and owners sshfs shows: a temporary the
// ssh user makes there shows as that user's, so the user the list shows as its owner may not
// give it the list's mode. The list is written where it stands then, with its owner and mode.
TEST(SshfsShare, AModeTheTemporaryCantHaveIsWrittenInPlace) {
    if (!fuseAvailable()) {
        GTEST_SKIP() << "no FUSE mount here: needs root and /dev/fuse";
    }
    constexpr uid_t listOwner = 61011;
    constexpr gid_t listGroup = 62011;
    SshShare share;
    const fs::path mount = share.mount("default_permissions,allow_other");
    ASSERT_EQ(share.failure, "");
    const ScratchDirectory programs;
    fs::copy_file(editorPath(), programs / "entry-editor");
    for (const fs::path& folder : {programs.path(), mount.parent_path()}) {
        fs::permissions(folder, fs::perms(0755));
    }
    fs::permissions(share.folder(), fs::perms(0777));
    const fs::path list = share.folder() / "VERANTIS";
    writeFile(list, entryBytes(Entries{5, 9}));
    ASSERT_EQ(::chown(list.c_str(), listOwner, listGroup), 0);
    ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(list.c_str(), &before), 0);
    const ChildResult run =
        runTool({SETPRIV_PATH, "--reuid=" + std::to_string(listOwner), "--regid=" + std::to_string(listGroup),
                 "--clear-groups", "--", (programs / "entry-editor").string(), "7"},
                mount);
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readFile(list), entryBytes(Entries{5, 7, 9}));
    struct stat after {};
    ASSERT_EQ(::stat(list.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, listOwner);
    EXPECT_EQ(after.st_gid, listGroup);
    EXPECT_EQ(after.st_mode & 07777, 0640U);
    EXPECT_EQ(namesLeftOnShare(share), std::vector<std::string>{});
}

} // namespace
