// The editor run by an ordinary user on data files and directories that are not what it
// expects. Root may open and replace any file whatever its permission bits, so where the
// tests run as root the editor is run as nobody, in a directory nobody owns.

#include "editor_paths.hpp"
#include "editor_texts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The user the editor runs as: nobody when the tests run as root, else the tests' own user.
struct User {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    std::vector<std::string> prefix; // the command words that run a program as this user

    User() {
        if (uid != 0) {
            return;
        }
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (nobody == nullptr || nogroup == nullptr) {
            throw std::runtime_error("no user nobody or group nogroup");
        }
        uid = nobody->pw_uid;
        gid = nogroup->gr_gid;
        prefix = {SETPRIV_PATH, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
                  "--"};
    }
};

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The user may run this copy of the editor wherever the build tree is.
        fs::copy_file(editorPath(), programs / "entry-editor");
        fs::permissions(programs.path(), fs::perms(0755));
        fs::permissions(programs / "entry-editor", fs::perms(0755));
        own(".");
    }

    // Gives a name in the data directory (or the directory, ".") to the user.
    void own(const std::string& name) const {
        ASSERT_EQ(::lchown((data / name).c_str(), user.uid, user.gid), 0) << name;
    }

    void TearDown() override { emptyDirectory(data.path()); }

    // A file of the user's with content and mode.
    void file(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        data.write(name, bytes);
        fs::permissions(data / name, fs::perms(mode));
        own(name);
    }

    void directory(const std::string& name) const {
        fs::create_directory(data / name);
        own(name);
    }

    [[nodiscard]] std::vector<std::string> editorCommand() const {
        std::vector<std::string> command = user.prefix;
        command.push_back((programs / "entry-editor").string());
        return command;
    }

    [[nodiscard]] ChildResult runEditor(const std::vector<std::string>& arguments,
                                        const std::string& input = {}) const {
        std::vector<std::string> command = editorCommand();
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runChild({.command = command, .directory = data.path(), .input = input});
    }

    User user;
    ScratchDirectory programs;
    ScratchDirectory data;
};

const std::string fiveEntries = entryBytes(Entries{5, 10, 1000, 40000, 65535});

std::string ascendingEntries(int count) {
    Entries entries;
    for (int entry = 0; entry < count; ++entry) {
        entries.push_back(static_cast<std::uint16_t>(entry));
    }
    return entryBytes(entries);
}

// Each case leaves the directory exactly as it found it.
TEST_F(HostileFiles, RefusedWithoutChangingAnything) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    const std::string denied = "entry-editor: VERANTIS: Permission denied\n";
    const std::string tooLong = "entry-editor: VERANTIS: holds more than 1000 entries\n";
    const Case cases[] = {
        {"read-only VERANTIS", [&] { file("VERANTIS", fiveEntries, 0444); }, {"250"}, 2, countLine(5), denied},
        {"read-only directory, no VERANTIS",
         [&] { fs::permissions(data.path(), fs::perms(0555)); },
         {"300"},
         2,
         "File does not exist\n",
         "entry-editor: the current folder: Permission denied\n"},
        {"VERANTIS a directory",
         [&] {
             directory("VERANTIS");
             file("VERANTIS/inside", "kept");
         },
         {"250"},
         2,
         "",
         "entry-editor: VERANTIS: Is a directory\n"},
        {"dangling symbolic link",
         [&] {
             fs::create_symlink("lists/VERANTIS", data / "VERANTIS");
             own("VERANTIS");
         },
         {"300"},
         2,
         "",
         "entry-editor: VERANTIS: a symbolic link whose target is missing\n"},
        {"a named pipe",
         [&] {
             ASSERT_EQ(::mkfifo((data / "VERANTIS").c_str(), 0644), 0);
             own("VERANTIS");
         },
         {"250"},
         2,
         "",
         "entry-editor: VERANTIS: not a regular file\n"},
        {"2001 bytes: a full list and an odd byte",
         [&] { file("VERANTIS", ascendingEntries(1000) + "\x01"); },
         {"250"},
         1,
         "The number of entries is 1000\nThe list is full\n",
         ""},
        {"2002 bytes", [&] { file("VERANTIS", ascendingEntries(1001)); }, {"250"}, 2, "", tooLong},
        {"2002 bytes, menu", [&] { file("VERANTIS", ascendingEntries(1001)); }, {}, 2, "", tooLong},
        {"100000 bytes", [&] { file("VERANTIS", ascendingEntries(50000)); }, {"250"}, 2, "", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        fs::permissions(data.path(), fs::perms(0755));
        c.prepare();
        const std::string before = describeTree(data.path());
        const ChildResult run = runEditor(c.arguments, "D\n");
        EXPECT_TRUE(exitedWith(run, c.status)) << describe(run);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(describeTree(data.path()), before);
    }
}

// A VERANTIS that is a symbolic link stays one; the file it names gets the new list and keeps
// its permission bits.
TEST_F(HostileFiles, SymbolicLinkStaysALink) {
    directory("lists");
    file("lists/VERANTIS", fiveEntries, 0640);
    fs::create_symlink("lists/VERANTIS", data / "VERANTIS");
    own("VERANTIS");

    const ChildResult run = runEditor({"250"});
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(fs::read_symlink(data / "VERANTIS"), "lists/VERANTIS");
    EXPECT_EQ(data.read("lists/VERANTIS"), entryBytes(Entries{5, 10, 250, 1000, 40000, 65535}));
    EXPECT_EQ(fs::status(data / "lists/VERANTIS").permissions(), fs::perms(0640));
    EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{"lists"});
    EXPECT_EQ(otherNames(data / "lists"), std::vector<std::string>{});
}

// The erase of the second entry, confirmed on a terminal. A backup that can't be made is
// passed over without a word and the erase goes on; in a directory that can't be written to
// the list is written where it stands, without a backup.
TEST_F(HostileFiles, EraseAroundAnUnwritableBackupOrDirectory) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int status;
        std::string errors;
        bool erased;
    };
    const Case cases[] = {
        {"VERANTIS.BAK a directory",
         [&] {
             directory("VERANTIS.BAK");
             file("VERANTIS.BAK/inside", "kept");
         },
         0, "", true},
        {"VERANTIS.BAK read-only", [&] { file("VERANTIS.BAK", "an older list", 0444); }, 0, "", true},
        {"VERANTIS.BAK a dangling link",
         [&] {
             fs::create_symlink("old/VERANTIS", data / "VERANTIS.BAK");
             own("VERANTIS.BAK");
         },
         0, "", true},
        {"read-only directory", [&] { fs::permissions(data.path(), fs::perms(0555)); }, 0, "", true},
    };
    const std::string erased = entryBytes(Entries{5, 1000, 40000, 65535});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        fs::permissions(data.path(), fs::perms(0755));
        file("VERANTIS", fiveEntries, 0640);
        c.prepare();
        const std::string before = describeTree(data.path());
        const std::string backupBefore = describeTree(data / "VERANTIS.BAK");

        const ChildResult run = eraseOnTerminal(editorCommand(), data.path());
        EXPECT_TRUE(exitedWith(run, c.status)) << describe(run);
        EXPECT_EQ(run.errors, c.errors);
        if (c.erased) {
            EXPECT_EQ(data.read("VERANTIS"), erased);
            EXPECT_EQ(fs::status(data / "VERANTIS").permissions(), fs::perms(0640));
            EXPECT_EQ(describeTree(data / "VERANTIS.BAK"), backupBefore);
            EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(describeTree(data.path()), before);
        }
    }
}

} // namespace
