// The editor's paths through its file calls and the look at the folder they leave: the two
// are used together by every fault test, hence the length.
#include "editor_paths.hpp"

#include "editor_texts.hpp"
#include "pty_screen.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const Entries oldEntries{5, 10, 1000, 40000, 65535};
// The five entries and an odd last byte, which the backup keeps and a rewrite drops.
const std::string oldList = entryBytes(oldEntries) + "\x77";

std::vector<std::string> behind(const std::vector<std::string>& prefix, std::vector<std::string> words) {
    std::vector<std::string> command = prefix;
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

ChildResult runCommand(const std::vector<std::string>& command, const fs::path& directory) {
    return runChild({.command = command, .directory = directory});
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void describeEntry(const fs::path& path, const std::string& name, std::string& text) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    text += name + " " + modeText(info.st_mode) + " uid " + std::to_string(info.st_uid) + ": ";
    if (S_ISLNK(info.st_mode)) {
        text += "link to " + fs::read_symlink(path).string() + "\n";
    } else if (S_ISDIR(info.st_mode)) {
        text += "directory\n";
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
            sum = sum * 131 + static_cast<unsigned char>(byte);
        }
        text += "file of " + std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(sum) + "\n";
    } else {
        text += "special file\n";
    }
}

} // namespace

// The answers are typed ahead, as a quick typist would; they wait in the terminal until the
// editor reads them line by line. The y goes only to the confirmation's key wait.
ChildResult eraseOnTerminal(const std::vector<std::string>& command, const fs::path& directory) {
    const ScratchDirectory streams;
    PtyScreen screen({.program = command[0],
                      .arguments = {command.begin() + 1, command.end()},
                      .directory = directory,
                      .environment = {},
                      .standardOutput = streams / "output"});
    screen.send("E\r1\r2\r");
    if (screen.waitUntil([&] { return screen.keyAwaited(); })) {
        screen.send("y");
    }
    ChildResult run;
    run.status = screen.waitForExit().value_or(-1);
    run.output = streams.read("output").value_or("");
    for (const std::string& line : screen.screenLines()) {
        for (const char* program : {"entry-editor: ", "strace: "}) {
            if (const std::size_t at = line.find(program); at != std::string::npos) {
                run.errors += line.substr(at) + "\n";
            }
        }
    }
    return run;
}

const std::string& editorPath() {
    static const std::string path = ENTRY_EDITOR_PATH;
    return path;
}

void EditorPath::prepare(const ScratchDirectory& directory) const {
    emptyDirectory(directory.path());
    if (oldFile) {
        directory.write("VERANTIS", *oldFile);
    }
}

namespace {

EditorPath commandLineAdd() {
    return {.name = "command-line add",
            .testName = "CommandLineAdd",
            .oldFile = oldList,
            .newFile = entryBytes(withEntry(oldEntries, 250)),
            .output = countLine(5),
            .run = [](const std::vector<std::string>& prefix, const fs::path& directory) {
                return runCommand(behind(prefix, {editorPath(), "250"}), directory);
            }};
}

EditorPath createPath() {
    return {.name = "create path",
            .testName = "CreatePath",
            .oldFile = std::nullopt,
            .newFile = entryBytes(Entries{300}),
            .output = "File does not exist\n",
            .run = [](const std::vector<std::string>& prefix, const fs::path& directory) {
                return runCommand(behind(prefix, {editorPath(), "300"}), directory);
            }};
}

EditorPath confirmedErase() {
    return {.name = "confirmed erase",
            .testName = "ConfirmedErase",
            .oldFile = oldList,
            .newFile = entryBytes(withoutEntry(oldEntries, 1)),
            .output = eraseAfterListing(oldEntries, confirmErase(10)),
            .makesBackup = true,
            .run = [](const std::vector<std::string>& prefix, const fs::path& directory) {
                return eraseOnTerminal(behind(prefix, {editorPath()}), directory);
            }};
}

} // namespace

std::vector<EditorPath> faultPaths() {
    std::vector<EditorPath> paths{commandLineAdd(), createPath(), confirmedErase()};
    for (EditorPath path : {createPath(), confirmedErase()}) {
        path.name += " without hard links";
        path.testName += "WithoutHardLinks";
        path.withoutHardLinks = true;
        paths.push_back(path);
    }
    return paths;
}

void PrintTo(const EditorPath& path, std::ostream* out) { *out << path.name; }

std::vector<unsigned> decoded(const std::string& bytes) {
    std::vector<unsigned> entries;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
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
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    for (const auto& entry : fs::directory_iterator(directory)) {
        fs::remove_all(entry.path());
    }
}
