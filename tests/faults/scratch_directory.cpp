/*
 * Gives a test a private directory to fill, read back, compare and discard. Snapshots walk the
 * tree recursively into one text, with names relative to the root and in sorted order, so that two
 * of them can be compared as strings. Both clearing and destruction first restore the owner's
 * permissions on directories, because removing an entry depends on the rights of the directory
 * that holds it.
 */
#include "scratch_directory.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void makeWritable(const fs::path& directory) {
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
        // Links are left out because fs::permissions follows them and would change a target that
        // may lie outside the tree.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            // This runs before the iterator advances, and so before it tries to open the directory
            // it has just been given.
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

void describe(const fs::path& path, const std::string& name, std::string& text) {
    struct stat info {};
    // lstat describes a link itself, not its target. A name that cannot be examined adds nothing
    // to the text.
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    text += name + " " + mode + " uid " + std::to_string(info.st_uid) + ": ";
    if (S_ISLNK(info.st_mode)) {
        text += "link to " + fs::read_symlink(path).string() + "\n";
    } else if (S_ISDIR(info.st_mode)) {
        text += "directory\n";
        // directory_iterator gives no fixed order; the set sorts the names, so an unchanged
        // directory yields the same text.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.insert(entry.path().filename().string());
        }
        for (const std::string& inner : names) {
            describe(path / inner, name + "/" + inner, text);
        }
    } else if (S_ISREG(info.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        text += "file of " + std::to_string(bytes.size()) + " bytes";
        for (std::size_t at = 0; at < bytes.size() && at < 64; ++at) {
            char hex[4];
            // Without the cast a byte such as 0xff could be sign-extended and print as ffffffff,
            // which does not fit in hex.
            std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(bytes[at]));
            text += hex;
        }
        text += bytes.size() > 64 ? " ...\n" : "\n";
        // Longer files are told apart by a checksum of every byte.
        unsigned long sum = 0;
        for (const char byte : bytes) {
            // Order counts: "ab" gives 97 * 131 + 98 = 12805, "ba" gives 12935. Overflow wraps, as
            // unsigned arithmetic defines.
            sum = sum * 131 + static_cast<unsigned char>(byte);
        }
        text += "  checksum " + std::to_string(sum) + "\n";
    } else {
        text += "special file\n";
    }
}

} // namespace

ScratchDirectory::ScratchDirectory(const std::string& label) {
    std::string pattern = (fs::temp_directory_path() / (label + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // The canonical path has no symbolic links left in it, even if the temporary directory is
    // reached through one.
    root = fs::canonical(pattern);
}

ScratchDirectory::~ScratchDirectory() {
    makeWritable(root);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes, mode_t mode) const {
    const fs::path file = root / name;
    {
        // The inner block closes the stream before chmod. The mode is set last so that a read-only
        // one does not hinder this write, and chmod applies it regardless of the umask.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    ::chmod(file.c_str(), mode);
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
    const fs::path file = root / name;
    std::error_code error;
    // symlink_status does not follow links, so a link yields nothing even when it leads to a
    // regular file.
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScratchDirectory::clear() const {
    makeWritable(root);
    for (const auto& entry : fs::directory_iterator(root)) {
        fs::remove_all(entry.path());
    }
}

std::string ScratchDirectory::snapshot() const {
    std::string text;
    describe(root, ".", text);
    return text;
}

// Entry 258 (0x0102) becomes the bytes 02 01. Bits above the low 16 are dropped.
std::string fileBytes(std::initializer_list<unsigned> entries) {
    std::string bytes;
    for (const unsigned entry : entries) {
        bytes.push_back(static_cast<char>(entry & 0xFFU));
        bytes.push_back(static_cast<char>((entry >> 8U) & 0xFFU));
    }
    return bytes;
}
