// What a store keeps of the list besides its bytes: its ACL (named entries, the mask and the
// mode's group bits), its user.* and security.* attributes, its inode flags on an ext4 image of
// the test's own; and what a first number gets in a folder with a default ACL. Seen as
// getfacl, lsattr and the system's attribute calls show them.

#include "daemon_process.hpp" // waitFor
#include "editor_paths.hpp"
#include "editor_texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const Entries two{5, 9};

// Every extended attribute of path, by name, with its value; and its permission bits.
struct Attributes {
    std::map<std::string, std::string> values;
    mode_t mode = 0;
    bool operator==(const Attributes&) const = default;
};

Attributes attributesOf(const fs::path& path) {
    Attributes attributes;
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    attributes.mode = info.st_mode & 07777;
    std::array<char, 65536> names{};
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(length, 0) << path;
    for (ssize_t at = 0; at < length;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        std::array<char, 65536> value{};
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(size, 0) << name;
        attributes.values[name] = std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    }
    return attributes;
}

std::string shown(const Attributes& attributes) {
    std::array<char, 16> mode{};
    std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(attributes.mode));
    std::string text = "mode " + std::string(mode.data()) + ";";
    for (const auto& [name, value] : attributes.values) {
        text += " " + name + " (" + std::to_string(value.size()) + " bytes)";
    }
    return text;
}

// getfacl's view of the file: its ACL entries, without the header.
std::string facl(const fs::path& path) {
    const ChildResult run = runChild(
        {.command = {"/usr/bin/getfacl", "-c", "-E", path.filename().string()}, .directory = path.parent_path()});
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    return run.output;
}

void command(const std::vector<std::string>& words, const fs::path& directory) {
    const ChildResult run = runChild({.command = words, .directory = directory});
    ASSERT_TRUE(exitedWith(run, 0)) << words[0] << ": " << describe(run);
}

bool inDefaultAclFolder(const fs::path& directory) {
    return runChild({.command = {"/usr/bin/setfacl", "-d", "-m", "u:nobody:rw", "."}, .directory = directory})
               .exitStatus() == 0;
}

class KeptAttributes : public ::testing::Test {
protected:
    ScratchDirectory data;
};

// The replacement of an add carries the list's attributes and mode whole; nothing widens.
TEST_F(KeptAttributes, AnAddKeepsEveryAttributeAndTheMode) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool needsRoot = false;
    };
    const fs::path list = data / "VERANTIS";
    const Case cases[] = {
        {"a named user in the ACL",
         [&] {
             command({"/usr/bin/setfacl", "-m", "u:nobody:rw", list.string()}, data.path());
         }},
        {"a named group and a narrow mask",
         [&] {
             command({"/usr/bin/setfacl", "-m", "g:nogroup:r,m::r", list.string()}, data.path());
         }},
        {"a user.* attribute",
         [&] {
             command({"/usr/bin/setfattr", "-n", "user.origin", "-v", "kept by every store", list.string()},
                     data.path());
         }},
        {"a security.* attribute",
         [&] {
             command({"/usr/bin/setfattr", "-n", "security.entry-test", "-v", "label", list.string()}, data.path());
         },
         true},
        {"no ACL in a folder whose default ACL a new file inherits",
         [&] { ASSERT_TRUE(inDefaultAclFolder(data.path())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped as not root: " << c.name << "\n";
            continue;
        }
        emptyDirectory(data.path());
        command({"/usr/bin/setfacl", "-b", "-k", data.path().string()}, data.path());
        data.write("VERANTIS", entryBytes(two));
        ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
        c.prepare();
        const Attributes before = attributesOf(list);
        const std::string aclBefore = facl(list);
        const ChildResult run = runChild({.command = {editorPath(), "7"}, .directory = data.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(Entries{5, 7, 9}));
        const Attributes after = attributesOf(list);
        EXPECT_EQ(after, before) << "before: " << shown(before) << "\nafter:  " << shown(after);
        EXPECT_EQ(facl(list), aclBefore);
        EXPECT_EQ(otherNames(data.path()), std::vector<std::string>{});
    }
}

// Where the list is written in place (a second hard link), an erase's backup is a copy: it
// gets the list's ACL and attributes with its mode, so the old list is open to no one more.
TEST_F(KeptAttributes, AnErasesBackupCopyKeepsTheListsAttributes) {
    const fs::path list = data / "VERANTIS";
    data.write("VERANTIS", entryBytes(Entries{5, 9, 12}));
    ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
    command({"/usr/bin/setfacl", "-m", "u:nobody:rw", list.string()}, data.path());
    command({"/usr/bin/setfattr", "-n", "user.origin", "-v", "kept", list.string()}, data.path());
    fs::create_hard_link(list, data / "second-name");
    const Attributes before = attributesOf(list);
    const ChildResult run = eraseOnTerminal({editorPath()}, data.path());
    EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
    EXPECT_EQ(data.read("VERANTIS"), entryBytes(Entries{5, 12}));
    EXPECT_EQ(data.read("VERANTIS.BAK"), entryBytes(Entries{5, 9, 12}));
    const Attributes backup = attributesOf(data / "VERANTIS.BAK");
    EXPECT_EQ(backup, before) << "the list: " << shown(before) << "\nits backup: " << shown(backup);
    EXPECT_EQ(facl(data / "VERANTIS.BAK"), facl(list));
    EXPECT_EQ(attributesOf(list), before);
}

// A first number is the new file the folder gives anyone: in a folder with a default ACL
// the umask gives way to it, as for open(..., O_CREAT, 0666).
TEST_F(KeptAttributes, AFirstNumberGetsWhatANewFileGetsThere) {
    struct Case {
        const char* name;
        bool defaultAcl;
        mode_t umask;
    };
    const Case cases[] = {
        {"a default ACL, umask 022", true, 022},
        {"a default ACL, umask 077", true, 077},
        {"no default ACL, umask 027", false, 027},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(data.path());
        command({"/usr/bin/setfacl", "-b", "-k", data.path().string()}, data.path());
        if (c.defaultAcl) {
            ASSERT_TRUE(inDefaultAclFolder(data.path()));
        }
        const mode_t previous = ::umask(c.umask);
        const int made = ::open((data / "made-by-open").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const ChildResult run = runChild({.command = {editorPath(), "5"}, .directory = data.path()});
        ::umask(previous);
        ASSERT_GE(made, 0);
        ::close(made);
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(data.read("VERANTIS"), entryBytes(Entries{5}));
        const Attributes expected = attributesOf(data / "made-by-open");
        const Attributes first = attributesOf(data / "VERANTIS");
        EXPECT_EQ(first, expected) << "open gives: " << shown(expected) << "\nthe first number: " << shown(first);
        EXPECT_EQ(facl(data / "VERANTIS"), facl(data / "made-by-open"));
    }
}

// A fresh ext4 file system on an image of the test's own, mounted through a loop device for as
// long as the object lives, its root open to every user.
class Ext4Image {
public:
    Ext4Image() {
        writeFile(image, "");
        std::filesystem::resize_file(image, 16UL << 20U);
        const ChildResult made =
            runChild({.command = {MKFS_EXT4, "-q", "-F", image.string()}, .directory = files.path()});
        if (!exitedWith(made, 0)) {
            failure = "mkfs.ext4: " + describe(made);
            return;
        }
        mount();
        fs::permissions(folder.path(), fs::perms(0777));
    }
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;
    ~Ext4Image() { unmount(); }

    // Unmounts, edits the image with debugfs and mounts it again.
    void edit(const std::string& request) {
        unmount();
        const ChildResult edited =
            runChild({.command = {DEBUGFS, "-w", "-R", request, image.string()}, .directory = files.path()});
        if (!exitedWith(edited, 0)) {
            failure = "debugfs: " + describe(edited);
        }
        mount();
    }

    [[nodiscard]] const fs::path& path() const { return folder.path(); }
    std::string failure;

private:
    void mount() {
        const ChildResult run =
            runChild({.command = {"/usr/bin/mount", "-o", "loop", image.string(), folder.path().string()},
                      .directory = files.path()});
        mounted = exitedWith(run, 0);
        if (!mounted && failure.empty()) {
            failure = "mount: " + describe(run);
        }
    }
    void unmount() {
        if (mounted) {
            waitFor([&] { return ::umount2(folder.path().c_str(), 0) == 0 || errno != EBUSY; },
                    std::chrono::seconds(5));
            mounted = false;
        }
    }

    ScratchDirectory files{"entry-tools-ext4"};
    ScratchDirectory folder{"entry-tools-ext4-mount"};
    fs::path image = files / "image";
    bool mounted = false;
};

// The inode flags of path, as lsattr reads them.
int inodeFlags(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path;
    ::close(fd);
    return flags;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

constexpr uid_t flagUser = 61021;
constexpr gid_t flagGroup = 62021;

// An add keeps the list's inode flags (chattr): on the replacement, set before its first byte;
// the folder's own, which a new file there inherits, it does not take; a flag only a privileged
// user may set (data journalling, +j, set here offline) has the list written where it stands.
TEST(InodeFlags, AnAddKeepsTheListsFlags) {
    struct Case {
        const char* name;
        const char* chattrList; // what chattr gives the list, or nothing
        const char* chattrFolder;
        const char* debugfs; // a request that sets the list's flags offline, or nothing
        bool asUser;         // the add runs as the list's owner, not as root
        bool replaced;
    };
    const Case cases[] = {
        {"no dump and no atime", "+dA", nullptr, nullptr, false, true},
        {"synchronous and compressed, as its owner", "+Sc", nullptr, nullptr, true, true},
        {"none, in a folder whose new files get no atime and no dump", nullptr, "+dA", nullptr, false, true},
        {"data journalling, which its owner may not set", nullptr, nullptr, "set_inode_field /VERANTIS flags 0x84000",
         true, false},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts an ext4 image: needs root";
    }
    const ScratchDirectory programs;
    fs::copy_file(editorPath(), programs / "entry-editor");
    fs::permissions(programs.path(), fs::perms(0755));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ext4Image ext4;
        ASSERT_EQ(ext4.failure, "");
        const fs::path list = ext4.path() / "VERANTIS";
        writeFile(list, entryBytes(Entries{5, 9}));
        ASSERT_EQ(::chown(list.c_str(), flagUser, flagGroup), 0);
        if (c.chattrList != nullptr) {
            command({"/usr/bin/chattr", c.chattrList, list.string()}, ext4.path());
        }
        if (c.chattrFolder != nullptr) {
            command({"/usr/bin/chattr", c.chattrFolder, ext4.path().string()}, ext4.path());
        }
        if (c.debugfs != nullptr) {
            ext4.edit(c.debugfs);
            ASSERT_EQ(ext4.failure, "");
        }
        const int flags = inodeFlags(list);
        const ino_t inode = inodeOf(list);
        std::vector<std::string> add{(programs / "entry-editor").string(), "7"};
        if (c.asUser) {
            add.insert(add.begin(), {SETPRIV_PATH, "--reuid=" + std::to_string(flagUser),
                                     "--regid=" + std::to_string(flagGroup), "--clear-groups", "--"});
        }
        const ChildResult run = runChild({.command = add, .directory = ext4.path()});
        EXPECT_TRUE(exitedWith(run, 0)) << describe(run);
        EXPECT_EQ(readFile(list), entryBytes(Entries{5, 7, 9}));
        EXPECT_EQ(inodeFlags(list), flags) << std::hex << "0x" << flags;
        EXPECT_EQ(inodeOf(list) != inode, c.replaced);
        EXPECT_EQ(otherNames(ext4.path()), std::vector<std::string>{"lost+found"});
    }
}

} // namespace
