// entry-editor run as other users (numeric ids, no accounts needed) on a list they share:
// where a new file could not keep the list's owner, group or links, or the folder may not be
// written, the list is written where it stands and stays the same file. A symbolic link that
// another user planted to a file not theirs is followed by neither program.

#include "editor_paths.hpp"
#include "editor_texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t owner = 61001;
constexpr uid_t member = 61002;
constexpr uid_t stranger = 61003;
constexpr gid_t sharedGroup = 62001;
constexpr gid_t ownGroup = 62002;

const Entries five{5, 10, 1000, 40000, 65535};

class OtherUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "runs as other users only when the tests run as root";
        }
        fs::copy_file(editorPath(), programs / "entry-editor");
        fs::copy_file(ENTRY_PRINTER_PATH, programs / "entry-printer");
        fs::permissions(programs.path(), fs::perms(0755));
        fs::permissions(programs / "entry-editor", fs::perms(0755));
        fs::permissions(programs / "entry-printer", fs::perms(0755));
    }
    void TearDown() override {
        emptyDirectory(data.path());
        emptyDirectory(elsewhere.path());
    }

    // The folder and VERANTIS with their owners and modes.
    void prepare(uid_t folderOwner, gid_t folderGroup, mode_t folderMode, uid_t fileOwner, gid_t fileGroup,
                 mode_t fileMode) const {
        data.write("VERANTIS", entryBytes(five));
        ASSERT_EQ(::chown((data / "VERANTIS").c_str(), fileOwner, fileGroup), 0);
        ASSERT_EQ(::chmod((data / "VERANTIS").c_str(), fileMode), 0);
        ASSERT_EQ(::chown(data.path().c_str(), folderOwner, folderGroup), 0);
        ASSERT_EQ(::chmod(data.path().c_str(), folderMode), 0);
    }

    [[nodiscard]] std::vector<std::string> as(uid_t user, gid_t group, gid_t extraGroup,
                                              const char* program = "entry-editor") const {
        if (user == 0) {
            return {(programs / program).string()};
        }
        return {SETPRIV_PATH,
                "--reuid=" + std::to_string(user),
                "--regid=" + std::to_string(group),
                "--groups=" + std::to_string(extraGroup),
                "--",
                (programs / program).string()};
    }

    // A file of owner's with the five entries, and mode.
    static void ownedFile(const fs::path& path, uid_t fileOwner, mode_t mode) {
        writeFile(path, entryBytes(five));
        ASSERT_EQ(::chown(path.c_str(), fileOwner, sharedGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    // A symbolic link of linkOwner's.
    static void ownedLink(const fs::path& text, const fs::path& path, uid_t linkOwner) {
        fs::create_symlink(text, path);
        ASSERT_EQ(::lchown(path.c_str(), linkOwner, sharedGroup), 0);
    }

    ScratchDirectory programs;
    ScratchDirectory data;
    ScratchDirectory elsewhere; // another folder, where a link may lead
};

struct Identity {
    ino_t inode;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_uid, info.st_gid, info.st_mode & 07777};
}

TEST_F(OtherUsers, AnAddWhereANewFileCouldNotKeepTheListIsWrittenInPlace) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        uid_t user;
    };
    const Case cases[] = {
        {"a member of the list's group", [&] { prepare(owner, sharedGroup, 02775, owner, sharedGroup, 0664); }, member},
        {"the folder not writable", [&] { prepare(owner, ownGroup, 0555, owner, sharedGroup, 0644); }, owner},
        {"another user's file in a sticky folder", [&] { prepare(0, 0, 01777, stranger, sharedGroup, 0666); }, member},
        {"a second hard link",
         [&] {
             prepare(owner, ownGroup, 0755, owner, sharedGroup, 0644);
             fs::create_hard_link(data / "VERANTIS", data / "other-name");
         },
         owner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        c.prepare();
        const Identity before = identityOf(data / "VERANTIS");
        const ChildResult run = runChild({.command =
                                              [&] {
                                                  std::vector<std::string> command = as(c.user, ownGroup, sharedGroup);
                                                  command.emplace_back("250");
                                                  return command;
                                              }(),
                                          .directory = data.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(withEntry(five, 250)));
        EXPECT_EQ(identityOf(data / "VERANTIS"), before) << "not the same file, owner, group and mode";
        if (fs::exists(data / "other-name")) {
            EXPECT_EQ(data.read("other-name"), entryBytes(withEntry(five, 250)));
        }
        EXPECT_TRUE(otherNames(data.path()).empty() ||
                    otherNames(data.path()) == std::vector<std::string>{"other-name"});
    }
}

// An attribute only root may give (security.*) can't go onto the owner's new file: the
// owner's store writes the list where it stands, the attribute and the file kept. An erase's
// backup could be only a copy without that attribute, and is passed over as any backup that
// can't be made: never a second name of the file written, never a file with less on it.
TEST_F(OtherUsers, AnAttributeTheUserCannotGiveKeepsTheFileWhereItStands) {
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase ? "an erase" : "an add");
        emptyDirectory(data.path());
        prepare(owner, ownGroup, 0755, owner, ownGroup, 0644);
        const fs::path list = data / "VERANTIS";
        ASSERT_EQ(::setxattr(list.c_str(), "security.entry-test", "label", 5, 0), 0);
        const Identity before = identityOf(list);
        const ChildResult run = erase ? eraseOnTerminal(as(owner, ownGroup, ownGroup), data.path())
                                      : runChild({.command =
                                                      [&] {
                                                          std::vector<std::string> command =
                                                              as(owner, ownGroup, ownGroup);
                                                          command.emplace_back("250");
                                                          return command;
                                                      }(),
                                                  .directory = data.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(erase ? withoutEntry(five, 1) : withEntry(five, 250)));
        EXPECT_EQ(identityOf(list), before) << "not the same file, owner, group and mode";
        std::array<char, 16> value{};
        EXPECT_EQ(::getxattr(list.c_str(), "security.entry-test", value.data(), value.size()), 5);
        EXPECT_EQ(std::string(value.data()), "label");
        EXPECT_TRUE(absent(data / "VERANTIS.BAK"));
        EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
    }
}

// An erase by a user who may not give a new file the list's owner: the list written in place,
// the backup a copy of it as it was, with the list's group where the user is in it, and a mode
// that gives nobody a right the list did not give.
TEST_F(OtherUsers, AnEraseByAnotherUserCopiesTheBackupWithoutWideningAccess) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t listMode;
        uid_t user;
        gid_t userGroup;
        gid_t extraGroup;
        Identity backup; // the inode is not compared
    };
    const Case cases[] = {
        {"a member of the list's group, a setgid folder",
         02775,
         0664,
         member,
         ownGroup,
         sharedGroup,
         {0, member, sharedGroup, 0664}},
        {"a member of the list's group", 0775, 0664, member, ownGroup, sharedGroup, {0, member, sharedGroup, 0664}},
        {"a member, a list its owner may also run",
         0775,
         0764,
         member,
         ownGroup,
         sharedGroup,
         {0, member, sharedGroup, 0664}},
        {"a user writing as any other", 0777, 0666, stranger, ownGroup, ownGroup, {0, stranger, ownGroup, 0606}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        prepare(owner, sharedGroup, c.folderMode, owner, sharedGroup, c.listMode);
        const Identity before = identityOf(data / "VERANTIS");
        const ChildResult run = eraseOnTerminal(as(c.user, c.userGroup, c.extraGroup), data.path());
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(withoutEntry(five, 1)));
        EXPECT_EQ(identityOf(data / "VERANTIS"), before);
        EXPECT_EQ(data.read("VERANTIS.BAK"), entryBytes(five));
        Identity backup = identityOf(data / "VERANTIS.BAK");
        EXPECT_NE(backup.inode, before.inode);
        backup.inode = 0;
        EXPECT_EQ(backup, c.backup) << "owner " << backup.uid << ", group " << backup.gid << ", mode " << std::oct
                                    << backup.mode;
        EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
    }
}

// A VERANTIS that is a symbolic link is followed only where its owner runs the program or owns
// the file it leads to; a link another user planted to a file not theirs is refused by both
// programs, root's runs too, and that file is neither read into a list nor written. The sticky
// folder is one a group shares (not world-writable), where the kernel guards no link whatever
// fs.protected_symlinks says; entry-printer's spooler is one that is not there.
TEST_F(OtherUsers, APlantedLinkIsNotFollowed) {
    enum class Folder { stickyShared, strangers };
    struct Case {
        const char* name;
        Folder folder;
        uid_t user;
        uid_t victim; // who owns the file the link leads to
        const char* program;
        bool chained; // the user's own link leads to the stranger's one
    };
    const Case cases[] = {
        {"a sticky shared folder, the member's own file", Folder::stickyShared, member, member, "entry-editor", false},
        {"a sticky shared folder, root's file", Folder::stickyShared, 0, 0, "entry-editor", false},
        {"another user's folder, the member's own file", Folder::strangers, member, member, "entry-editor", false},
        {"another user's folder, root's file", Folder::strangers, 0, 0, "entry-editor", false},
        {"entry-printer, root's file", Folder::stickyShared, 0, 0, "entry-printer", false},
        {"entry-printer, another user's folder", Folder::strangers, member, member, "entry-printer", false},
        {"the user's own link to the stranger's link", Folder::stickyShared, 0, 0, "entry-editor", true},
    };
    const std::string reason = ": VERANTIS: another user's symbolic link to a file that is not theirs; not followed\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        emptyDirectory(elsewhere.path());
        if (c.folder == Folder::stickyShared) {
            ASSERT_EQ(::chown(data.path().c_str(), 0, sharedGroup), 0);
            ASSERT_EQ(::chmod(data.path().c_str(), 01770), 0);
        } else {
            ASSERT_EQ(::chown(data.path().c_str(), stranger, sharedGroup), 0);
            ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
        }
        ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0755), 0);
        ownedFile(elsewhere / "victim", c.victim, 0600);
        if (c.chained) {
            ownedLink(elsewhere / "victim", data / "planted", stranger);
            ownedLink("planted", data / "VERANTIS", c.user);
        } else {
            ownedLink(elsewhere / "victim", data / "VERANTIS", stranger);
        }
        const std::string before = describeTree(data.path()) + describeTree(elsewhere.path());
        const bool printer = std::string_view(c.program) == "entry-printer";
        std::vector<std::string> command = as(c.user, ownGroup, sharedGroup, c.program);
        if (!printer) {
            command.emplace_back("250");
        }
        const ChildResult run =
            runChild({.command = command,
                      .directory = data.path(),
                      .environment = std::vector<std::string>{"CUPS_SERVER=" + (elsewhere / "no-spooler.sock").string(),
                                                              "PRINTER=nowhere"}});
        EXPECT_TRUE(exitedWith(run, 2)) << describe(run);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.program + reason);
        EXPECT_EQ(describeTree(data.path()) + describeTree(elsewhere.path()), before);
    }
}

// A link whose owner owns the file it leads to, or runs the program, is followed as before.
TEST_F(OtherUsers, ALinkOfTheFilesOwnerOrTheUsersOwnIsFollowed) {
    struct Case {
        const char* name;
        uid_t linkOwner;
        uid_t fileOwner;
        uid_t user;
    };
    const Case cases[] = {
        {"a colleague's link to the colleague's list", stranger, stranger, member},
        {"the member's own link to a colleague's list", member, stranger, member},
        {"root's own link to a user's list", 0, stranger, 0},
        {"a user's link to the user's list, run by root", stranger, stranger, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        emptyDirectory(elsewhere.path());
        ASSERT_EQ(::chown(data.path().c_str(), 0, sharedGroup), 0);
        ASSERT_EQ(::chmod(data.path().c_str(), 01770), 0);
        ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0755), 0);
        ownedFile(elsewhere / "list", c.fileOwner, 0664);
        ownedLink(elsewhere / "list", data / "VERANTIS", c.linkOwner);
        std::vector<std::string> command = as(c.user, ownGroup, sharedGroup);
        command.emplace_back("250");
        const ChildResult run = runChild({.command = command, .directory = data.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(readFile(elsewhere / "list"), entryBytes(withEntry(five, 250)));
        EXPECT_EQ(fs::read_symlink(data / "VERANTIS"), elsewhere / "list");
    }
}

// A list the user may only read is shown; a change is refused before anything is asked.
TEST_F(OtherUsers, AReadOnlyListIsShownButNotChanged) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string output;
    };
    const std::string denied = "entry-editor: VERANTIS: Permission denied\n";
    const Case cases[] = {
        {"Display", {}, "D\n", 0, menuThen(five, listingText(five))},
        {"Input", {}, "I\n7\n", 2, menuThen(five)},
        {"Erase", {}, "E\n1\n1\n", 2, menuThen(five)},
        {"a number on the command line", {"7"}, "", 2, countLine(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        prepare(owner, ownGroup, 0777, owner, ownGroup, 0644);
        const std::string before = describeTree(data.path());
        std::vector<std::string> command = as(member, ownGroup, ownGroup);
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult run = runChild({.command = command, .directory = data.path(), .input = c.input});
        EXPECT_TRUE(exitedWith(run, c.status)) << describe(run);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.status == 0 ? "" : denied);
        EXPECT_EQ(describeTree(data.path()), before);
    }
}

} // namespace
