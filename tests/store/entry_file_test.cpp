// EntryFile on real files in a scratch folder.
#include "store/entry_file.hpp"

#include "entry_values.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Each test runs in a directory of its own, made and removed around it.
class EntryFileTest : public ::testing::Test {
protected:
    // The leading :: reaches the shared helper that this member hides. Pointer and length are
    // passed together so that zero bytes, common in small entries, do not end the data early.
    static void writeFile(const fs::path& path, const Bytes& bytes) {
        ::writeFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

    // When the helper gives no value the result is no bytes, the same as for an empty file. Going
    // through unsigned char turns a stored 0xFF into 255 whatever the sign of char.
    static Bytes readFile(const fs::path& path) {
        const std::string bytes = ::readFile(path).value_or("");
        return {bytes.begin(), bytes.end()};
    }

    // EXPECT is used because ASSERT can't be used in a function that returns a value; after a
    // failed load the test still goes on to compare the contents.
    static std::vector<std::uint16_t> loaded(EntryFile& file) {
        EntryList list;
        EXPECT_FALSE(file.load(list).failed());
        return contents(list);
    }

    // The order of these two matters: members are built from the top, and inside needs the
    // folder's path. They are destroyed in reverse, so inside goes before the folder does. The
    // bare names used in the tests rely on inside.
    ScratchDirectory directory{"entry-file"};
    WorkingDirectory inside{directory.path()};
};

TEST_F(EntryFileTest, LoadTakesEveryByteAsDataInFileOrder) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::uint16_t> entries;
    };
    // An entry is two bytes, low byte first: 0x34, 0x12 is 0x12 * 256 + 0x34 = 4608 + 52 = 4660.
    // The last case would come out shorter or changed if the file were read as text, with 0x0D
    // 0x0A joined into one line end or 0x1A taken as the end.
    const Case cases[] = {
        {"empty file", {}, {}},
        {"odd last byte dropped", {0x01, 0x00, 0x02, 0x00, 0x07}, {1, 2}},
        {"one odd byte", {0x07}, {}},
        {"low byte first", {0x34, 0x12}, {4660}},
        {"largest value", {0xFF, 0xFF}, {65535}},
        {"file order kept", {0x03, 0x00, 0x01, 0x00}, {3, 1}},
        {"no translation of line ends or end-of-file bytes",
         {0x0D, 0x0A, 0x1A, 0x00, 0x0A, 0x0D},
         {0x0A0D, 0x001A, 0x0D0A}},
    };
    for (const Case& c : cases) {
        writeFile("VERANTIS", c.bytes);
        EntryFile file;
        ASSERT_FALSE(file.openForReading().failed()) << c.name;
        EXPECT_EQ(loaded(file), c.entries) << c.name;
    }
}

TEST_F(EntryFileTest, LoadTakesAFullListAndRefusesALongerFile) {
    // 2000 bytes are 1000 entries, each holding its own index. For the last, at is 1998: the low
    // byte is 999 cut to 231, the high byte 1998 / 512 = 3, and 3 * 256 + 231 = 999.
    Bytes full(2000);
    for (std::size_t at = 0; at < full.size(); at += 2) {
        full[at] = static_cast<unsigned char>(at / 2);
        full[at + 1] = static_cast<unsigned char>(at / 512);
    }
    // One byte more is still a full list, since the odd byte is dropped; a second one would
    // complete entry 1001.
    for (const std::size_t extra : {0U, 1U}) {
        Bytes bytes = full;
        bytes.resize(full.size() + extra, 0x55);
        writeFile("VERANTIS", bytes);
        EntryFile file;
        ASSERT_FALSE(file.openForReading().failed());
        EntryList list;
        EXPECT_FALSE(file.load(list).failed()) << extra;
        EXPECT_EQ(list.count, EntryCapacity) << extra;
        EXPECT_EQ(list.entries[999], 999);
    }
    // 2002 bytes is the shortest length refused. The file is refused as a whole: the count stays 0
    // rather than stopping at the first 1000 entries.
    for (const std::size_t length : {2002U, 100000U}) {
        writeFile("VERANTIS", Bytes(length, 0x01));
        EntryFile file;
        ASSERT_FALSE(file.openForUpdate().status.failed());
        EntryList list;
        const SysStatus status = file.load(list);
        EXPECT_TRUE(status.failed()) << length;
        EXPECT_EQ(status.code, EFBIG);
        EXPECT_EQ(list.count, 0);
    }
}

TEST_F(EntryFileTest, OpenForUpdateTellsAMissingFileFromOneThatCannotBeOpened) {
    {
        // Each step has its own block, so its EntryFile is gone before the name is given to
        // something else.
        EntryFile file;
        const EntryFile::OpenResult result = file.openForUpdate();
        EXPECT_TRUE(result.missing);
        EXPECT_EQ(result.status.code, ENOENT);
    }
    // Opening through a link that leads nowhere also fails with ENOENT on Linux, so the error code
    // alone can't decide whether the file is missing.
    fs::create_symlink("nowhere", "VERANTIS");
    {
        EntryFile file;
        const EntryFile::OpenResult result = file.openForUpdate();
        EXPECT_FALSE(result.missing) << "a dangling link is not a missing file";
        EXPECT_TRUE(result.status.failed());
    }
    // This removes the link itself and frees the name for the directory.
    fs::remove("VERANTIS");
    fs::create_directory("VERANTIS");
    {
        EntryFile file;
        const EntryFile::OpenResult result = file.openForUpdate();
        EXPECT_FALSE(result.missing);
        // EISDIR is what Linux gives for opening a directory to write.
        EXPECT_EQ(result.status.code, EISDIR);
    }
}

TEST_F(EntryFileTest, CreateMakesTheFileOnlyWhenItIsClosed) {
    EntryFile file;
    file.create();
    file.writeAll(listOf({300}));
    // create() and writeAll() leave no trace in the folder, not even a temporary file; the outcome
    // of both is learnt from close().
    EXPECT_EQ(directory.names(), std::vector<std::string>{}) << "nothing made before the close";
    ASSERT_FALSE(file.close().status.failed());
    // 300 is 0x012C, stored as 0x2C, 0x01.
    EXPECT_EQ(readFile("VERANTIS"), (Bytes{0x2C, 0x01}));
    EXPECT_EQ(directory.names(), std::vector<std::string>{"VERANTIS"});

    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat("VERANTIS", &info), 0);
    // The new file gets the ordinary mode: with a mask of 022 that is 0644. The 07777 strips the
    // file type from st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

TEST_F(EntryFileTest, CreateJoinsAListThatAppearedMeanwhile) {
    EntryFile file;
    file.create();
    file.writeAll(listOf({1}));
    // Written after create() and before close(), this stands for another run that made its list in
    // between. The close must keep both the 9 found there and the 1 of its own, not replace one
    // with the other.
    writeFile("VERANTIS", {0x09, 0x00});
    const EntryFile::StoreResult result = file.close();
    EXPECT_FALSE(result.status.failed());
    EXPECT_EQ(readFile("VERANTIS"), (Bytes{0x01, 0x00, 0x09, 0x00}));
    EXPECT_EQ(directory.names(), std::vector<std::string>{"VERANTIS"});
}

TEST_F(EntryFileTest, RewriteInPlaceLeavesExactlyTheNewListAndKeepsTheMode) {
    writeFile("VERANTIS", {0x01, 0x00, 0x02, 0x00, 0x07});
    ASSERT_EQ(::chmod("VERANTIS", 0640), 0);
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    EntryList list;
    ASSERT_FALSE(file.load(list).failed());
    // The stray fifth byte is not part of an entry, so the added 3 takes bytes five and six. Were
    // it kept, the new entry would be read shifted by one byte.
    ASSERT_FALSE(file.rewriteInPlace(3).status.failed());
    EXPECT_EQ(readFile("VERANTIS"), (Bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
    EXPECT_EQ(fs::status("VERANTIS").permissions(), fs::perms(0640));
    EXPECT_EQ(directory.names(), std::vector<std::string>{"VERANTIS"});
}

TEST_F(EntryFileTest, ASymbolicLinkStaysALinkAndItsFileGetsTheList) {
    fs::create_directory("store");
    writeFile("store/list", {0x05, 0x00});
    fs::create_symlink("store/list", "VERANTIS");
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    // No load() comes first here, and the 5 is still kept: the rewrite does not depend on the
    // caller having read the list.
    ASSERT_FALSE(file.rewriteInPlace(6).status.failed());
    EXPECT_TRUE(fs::is_symlink("VERANTIS"));
    EXPECT_EQ(fs::read_symlink("VERANTIS"), "store/list");
    EXPECT_EQ(readFile("store/list"), (Bytes{0x05, 0x00, 0x06, 0x00}));
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"VERANTIS", "store"}));
}

TEST_F(EntryFileTest, RewriteWithBackupKeepsTheOldFileByteForByte) {
    const Bytes old{0x01, 0x00, 0x02, 0x00, 0x07};
    writeFile("VERANTIS", old);
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    // The first argument is the number to take out, not its place: further down, 4 is taken from a
    // list of only 4 and 8. The stray 0x07 goes from the new list but must survive in the backup.
    ASSERT_FALSE(file.rewriteWithBackup(1, 1).status.failed());
    EXPECT_EQ(readFile("VERANTIS"), (Bytes{0x02, 0x00}));
    EXPECT_EQ(readFile("VERANTIS.BAK"), old);
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"VERANTIS", "VERANTIS.BAK"}));
}

TEST_F(EntryFileTest, AnExistingBackupIsNeverReplaced) {
    writeFile("VERANTIS", {0x01, 0x00, 0x02, 0x00});
    writeFile("VERANTIS.BAK", {0x63, 0x00});
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    // A backup already there is no error: the erase goes through, and the older backup, holding
    // 99, stays as it was.
    ASSERT_FALSE(file.rewriteWithBackup(2, 1).status.failed());
    EXPECT_EQ(readFile("VERANTIS"), (Bytes{0x01, 0x00}));
    EXPECT_EQ(readFile("VERANTIS.BAK"), (Bytes{0x63, 0x00}));

    // A backup name taken by a directory is passed over just the same.
    fs::remove("VERANTIS.BAK");
    fs::create_directory("VERANTIS.BAK");
    EntryFile again;
    ASSERT_FALSE(again.openForUpdate().status.failed());
    // The first erase left only the 1, so this one leaves an empty list, which is a file of no
    // bytes.
    ASSERT_FALSE(again.rewriteWithBackup(1, 1).status.failed());
    EXPECT_EQ(readFile("VERANTIS"), Bytes{});
    EXPECT_TRUE(fs::is_directory("VERANTIS.BAK"));
    // Nothing may be put inside the directory either, as a copy into it would do.
    EXPECT_TRUE(fs::is_empty("VERANTIS.BAK"));
}

TEST_F(EntryFileTest, TheBackupOfALinkHoldsTheOldContentNotTheLink) {
    writeFile("list", {0x01, 0x00, 0x02, 0x00});
    fs::create_symlink("list", "VERANTIS");
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    ASSERT_FALSE(file.rewriteWithBackup(1, 1).status.failed());
    // On Linux link() gives a symbolic link itself a second name. Such a backup would lead to the
    // same file and show the new list, so the backup has to be made from the file behind the link.
    EXPECT_FALSE(fs::is_symlink("VERANTIS.BAK"));
    EXPECT_EQ(readFile("VERANTIS.BAK"), (Bytes{0x01, 0x00, 0x02, 0x00}));
    EXPECT_TRUE(fs::is_symlink("VERANTIS"));
    EXPECT_EQ(readFile("list"), (Bytes{0x02, 0x00}));
}

// A link to a file on another file system can't be hard-linked: the backup is a copy.
TEST_F(EntryFileTest, TheBackupIsACopyWhereNoHardLinkCanBeMade) {
    const fs::path other = "/dev/shm";
    struct stat here {};
    struct stat there {};
    // Different device numbers mean different file systems, between which link() fails with EXDEV.
    // On a single one the copy would not be put to the test, hence the skip.
    if (::stat(".", &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to link across";
    }
    // The process number keeps test runs going on at the same time off each other's file.
    const fs::path target = other / ("entry-file-test-" + std::to_string(::getpid()));
    writeFile(target, {0x04, 0x00, 0x08, 0x00, 0x01});
    fs::create_symlink(target, "VERANTIS");
    EntryFile file;
    ASSERT_FALSE(file.openForUpdate().status.failed());
    ASSERT_FALSE(file.rewriteWithBackup(4, 1).status.failed());
    // The copy takes the odd last byte too, so it is made from the file's bytes and not from the
    // loaded entries.
    EXPECT_EQ(readFile("VERANTIS.BAK"), (Bytes{0x04, 0x00, 0x08, 0x00, 0x01}));
    EXPECT_EQ(readFile(target), (Bytes{0x08, 0x00}));
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"VERANTIS", "VERANTIS.BAK"}));
    // The target lies outside the scratch folder, whose removal would take only the link.
    fs::remove(target);
}

} // namespace
