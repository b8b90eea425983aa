/*
 * Turns what an editor run leaves in a folder into plain values that tests can compare with ==.
 * describeTree has describeEntry walk the tree and append to one shared string, so a test can take
 * that text before and after a run. The other helpers decode list bytes, read the editor's own
 * listing, or sort names, and emptyDirectory clears the folder between cases.
 */
#include "folder_look.hpp"

#include "child_process.hpp"
#include "editor_paths.hpp" // editorPath()
#include "editor_texts.hpp"
#include "scratch_directory.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string modeText(mode_t mode) {
    char text[8];
    // The mask drops the file type but keeps setuid, setgid and sticky: 0100640 gives "0640",
    // 02775 gives "2775".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void describeEntry(const fs::path& path, const std::string& name, std::string& text) {
    struct stat info {};
    // lstat describes a link itself, even a dangling one; a missing name adds no text, so its
    // description is empty.
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    text += name + " " + modeText(info.st_mode) + " uid " + std::to_string(info.st_uid) + ": ";
    if (S_ISLNK(info.st_mode)) {
        text += "link to " + fs::read_symlink(path).string() + "\n";
    } else if (S_ISDIR(info.st_mode)) {
        text += "directory\n";
        // Directory iteration has no fixed order; the set sorts the names so that equal trees give
        // equal text.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.insert(entry.path().filename().string());
        }
        for (const std::string& inner : names) {
            describeEntry(path / inner, name + "/" + inner, text);
        }
    } else if (S_ISREG(info.st_mode)) {
        const std::string bytes = readFile(path).value_or("");
        unsigned long sum = 0;
        for (const char byte : bytes) {
            // Position counts, so swapped bytes show: "ab" gives 97 * 131 + 98 = 12805, "ba"
            // 12935. Overflow wraps harmlessly, being unsigned.
            sum = sum * 131 + static_cast<unsigned char>(byte);
        }
        text += "file of " + std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(sum) + "\n";
    } else {
        text += "special file\n";
    }
}

} // namespace

std::vector<unsigned> decoded(const std::string& bytes) {
    std::vector<unsigned> entries;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        // Low byte first: 0x40 0x9C gives 64 + 256 * 156 = 40000. The casts keep bytes above 127
        // from turning negative.
        entries.push_back(static_cast<unsigned char>(bytes[at]) + 256U * static_cast<unsigned char>(bytes[at + 1]));
    }
    return entries;
}

std::optional<std::vector<unsigned>> listedEntries(const fs::path& directory) {
    const ChildResult run = runChild({.command = {editorPath()}, .directory = directory, .input = "D\n"});
    if (!exitedWith(run, 0)) {
        return std::nullopt;
    }
    return entriesInRows(run.output);
}

bool isTemporaryName(const std::string& name) {
    static const std::regex temporary(R"re(^VERANTIS(\.BAK)?\.tmp-[A-Za-z0-9]{6}$)re");
    return std::regex_match(name, temporary);
}

std::vector<std::string> otherNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name != "VERANTIS" && name != "VERANTIS.BAK") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool absent(const fs::path& path) { return !fs::exists(fs::symlink_status(path)); }

std::string describeTree(const fs::path& directory) {
    std::string text;
    describeEntry(directory, ".", text);
    return text;
}

void emptyDirectory(const fs::path& directory) {
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
        // is_directory follows links, and so would the permission change, which could then reach a
        // folder outside. Access is restored before the iterator steps into the subdirectory.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    for (const auto& entry : fs::directory_iterator(directory)) {
        fs::remove_all(entry.path());
    }
}
