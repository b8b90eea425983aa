// The editor's paths through its file calls, in the folder layouts a store meets.
#include "editor_paths.hpp"

#include "editor_texts.hpp"
#include "pty_screen.hpp"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds the table of editor runs that the fault tests drive: each EditorPath holds the folder
// contents before the run, the file and output expected after it, and a function that starts the
// editor behind a given prefix. A test calls prepare, then run, then compares the folder with
// newFile, backupSound and strayNames. The layout and the two refusal flags are plain data on a
// path, so variants are made by copying a base path and changing them.
const Entries oldEntries{5, 10, 1000, 40000, 65535};
// The five entries and an odd last byte, which the backup keeps and a rewrite drops.
const std::string oldList = entryBytes(oldEntries) + "\x77";

// The prefix comes first, so strace or the like starts the editor; with an empty prefix the editor
// itself becomes command[0].
std::vector<std::string> behind(const std::vector<std::string>& prefix, std::vector<std::string> words) {
    std::vector<std::string> command = prefix;
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

ChildResult runCommand(const std::vector<std::string>& command, const fs::path& directory) {
    return runChild({.command = command, .directory = directory});
}

} // namespace

// The answers are typed ahead, as a quick typist would; they wait in the terminal until the
// editor reads them line by line. The y goes only to the confirmation's key wait.
ChildResult eraseOnTerminal(const std::vector<std::string>& command, const fs::path& directory) {
    const ScratchDirectory streams;
    // command must hold at least one word: the first is the program and the rest its arguments.
    PtyScreen screen({.program = command[0],
                      .arguments = {command.begin() + 1, command.end()},
                      .directory = directory,
                      .environment = {},
                      .standardOutput = streams / "output"});
    screen.send("E\r1\r2\r");
    // If the key wait never comes, as when an injected fault ends the run early, no y is sent and
    // the result is still collected.
    if (screen.waitUntil([&] { return screen.keyAwaited(); })) {
        screen.send("y");
    }
    ChildResult run;
    run.status = screen.waitForExit().value_or(-1);
    run.output = streams.read("output").value_or("");
    // Diagnostics are picked off the screen by program name, since they share it with whatever
    // else the terminal shows. Text before the name is cut and a newline added, so the result can
    // be compared whole with "entry-editor: VERANTIS: ...\n".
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

const std::string& earlierBackup() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string bytes = entryBytes(Entries{1, 2, 3});
    return bytes;
}

void EditorPath::prepare(const fs::path& directory, const fs::path& elsewhere) const {
    // Both folders are emptied even when the layout uses one, so nothing from the previous
    // injected run can pass for a result of this one.
    emptyDirectory(directory);
    emptyDirectory(elsewhere);
    if (!oldFile) {
        return;
    }
    if (layout == FolderLayout::linkedElsewhere) {
        writeFile(elsewhere / "VERANTIS", *oldFile);
        // The target is relative to the link's own folder: with /tmp/a and /tmp/b it reads
        // ../b/VERANTIS.
        fs::create_symlink(fs::relative(elsewhere / "VERANTIS", directory), directory / "VERANTIS");
        return;
    }
    writeFile(directory / "VERANTIS", *oldFile);
    if (layout == FolderLayout::backupThere) {
        writeFile(directory / "VERANTIS.BAK", earlierBackup());
    } else if (layout == FolderLayout::secondLink) {
        fs::create_hard_link(directory / "VERANTIS", directory / secondLinkName);
    }
}

bool EditorPath::backupSound(const fs::path& directory) const {
    const std::optional<std::string> backup = readFile(directory / "VERANTIS.BAK");
    // A missing backup fails here as well, because an empty optional never equals a string.
    if (layout == FolderLayout::backupThere) {
        return backup == earlierBackup();
    }
    // A partly written backup fails for every path, and a whole one passes only where the path
    // makes one.
    return absent(directory / "VERANTIS.BAK") || (makesBackup && backup == oldFile);
}

namespace {

// Device and inode together identify a file. stat follows symbolic links, so a link matches its
// target; a missing file matches nothing.
bool sameFile(const fs::path& one, const fs::path& other) {
    struct stat left {};
    struct stat right {};
    return ::stat(one.c_str(), &left) == 0 && ::stat(other.c_str(), &right) == 0 && left.st_dev == right.st_dev &&
           left.st_ino == right.st_ino;
}

} // namespace

std::vector<std::string> EditorPath::strayNames(const fs::path& directory, const fs::path& elsewhere) const {
    std::vector<std::string> stray;
    for (const std::string& other : otherNames(directory)) {
        // The second link's name is excused only in the layout that creates it; in any other it
        // counts as stray.
        if (layout != FolderLayout::secondLink || other != secondLinkName) {
            stray.push_back(other);
        }
    }
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
        if (layout != FolderLayout::linkedElsewhere || entry.path().filename() != "VERANTIS") {
            stray.push_back("elsewhere: " + entry.path().filename().string());
        }
    }
    // Renaming a new file over VERANTIS would leave the second name on the old inode, which this
    // comparison catches.
    if (layout == FolderLayout::secondLink && !sameFile(directory / secondLinkName, directory / "VERANTIS")) {
        stray.emplace_back("the second link is no longer VERANTIS's file");
    }
    // symlink_status looks at the link itself. Comparing inodes alone would not show that the link
    // had given way to a hard link of the list.
    if (layout == FolderLayout::linkedElsewhere && (!fs::is_symlink(fs::symlink_status(directory / "VERANTIS")) ||
                                                    !sameFile(directory / "VERANTIS", elsewhere / "VERANTIS"))) {
        stray.emplace_back("VERANTIS no longer links to the list elsewhere");
    }
    return stray;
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
    // Each path is a copy changed in two steps, so the second variant carries both flags and both
    // name endings, as in CreatePathWithoutHardLinksOrAnExclusiveRename. Three base paths and two
    // variants of two give seven.
    for (EditorPath path : {createPath(), confirmedErase()}) {
        path.name += " without hard links";
        path.testName += "WithoutHardLinks";
        path.withoutHardLinks = true;
        paths.push_back(path);
        path.name += " or an exclusive rename";
        path.testName += "OrAnExclusiveRename";
        path.withoutExclusiveRename = true;
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> EditorPath::refusals() const {
    std::vector<std::string> refused;
    if (withoutHardLinks) {
        refused.emplace_back("link,linkat:error=EPERM");
    }
    if (withoutExclusiveRename) {
        refused.emplace_back("renameat2:error=EINVAL");
    }
    return refused;
}

// Must name the same calls under the same flags as refusals, so that a test skips exactly the
// calls already made to fail.
bool EditorPath::refuses(const std::string& call) const {
    return (withoutHardLinks && (call == "link" || call == "linkat")) ||
           (withoutExclusiveRename && call == "renameat2");
}

namespace {

EditorPath inLayout(EditorPath path, FolderLayout layout, const std::string& name, const std::string& testName) {
    path.name += " " + name;
    path.testName += testName;
    path.layout = layout;
    return path;
}

} // namespace

std::vector<EditorPath> layoutPaths() {
    EditorPath besideBackup =
        inLayout(confirmedErase(), FolderLayout::backupThere, "beside an earlier backup", "BesideAnEarlierBackup");
    // The earlier backup has to survive, so the old list is not expected in VERANTIS.BAK after the
    // erase.
    besideBackup.makesBackup = false;
    return {besideBackup, inLayout(commandLineAdd(), FolderLayout::secondLink, "written in place", "WrittenInPlace"),
            inLayout(confirmedErase(), FolderLayout::secondLink, "written in place", "WrittenInPlace"),
            inLayout(commandLineAdd(), FolderLayout::linkedElsewhere, "through a link elsewhere", "ThroughALink"),
            inLayout(confirmedErase(), FolderLayout::linkedElsewhere, "through a link elsewhere", "ThroughALink")};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditorPath.
void PrintTo(const EditorPath& path, std::ostream* out) { *out << path.name; }
