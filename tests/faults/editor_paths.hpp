#pragma once

#include "child_process.hpp"
#include "folder_look.hpp"
#include "scratch_directory.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What stands in the data folder besides the list, and where the list is.
enum class FolderLayout {
    plain,           // VERANTIS alone
    backupThere,     // a VERANTIS.BAK of an earlier erase beside it, which no erase may touch
    secondLink,      // a second hard link to VERANTIS in the folder: the list is written in place
    linkedElsewhere, // VERANTIS a symbolic link to the list in another folder
};

// The name of the second hard link, and the backup an earlier erase left.
inline constexpr const char* secondLinkName = "list-link";
[[nodiscard]] const std::string& earlierBackup();

// One way through entry-editor that writes the data file, with the folders before it and
// what a run that completes leaves.
struct EditorPath {
    std::string name;
    std::string testName;                // the name as a test's, letters only
    std::optional<std::string> oldFile;  // VERANTIS before the run; none for the create path
    std::string newFile;                 // VERANTIS after a run that completes
    std::string output;                  // standard output of a run that completes
    bool makesBackup = false;            // the erase keeps the old file as VERANTIS.BAK
    bool withoutHardLinks = false;       // every link refused, as on a file system without them
    bool withoutExclusiveRename = false; // and RENAME_NOREPLACE refused too, as FUSE does
    FolderLayout layout = FolderLayout::plain;
    // The strace inject expressions that refuse what the path's file system lacks.
    [[nodiscard]] std::vector<std::string> refusals() const;

    // A call the path refuses throughout: no other fault is injected into it.
    [[nodiscard]] bool refuses(const std::string& call) const;

    // Runs the editor in directory behind the command words of prefix (strace and its
    // options, setpriv, or nothing).
    std::function<ChildResult(const std::vector<std::string>& prefix, const std::filesystem::path& directory)> run;

    // Empties directory and elsewhere and lays out the old file (in elsewhere, for a link).
    void prepare(const std::filesystem::path& directory, const std::filesystem::path& elsewhere) const;

    // VERANTIS.BAK as it must stand at any moment: the earlier backup where one was there, else
    // nothing or (an erase's) the old file.
    [[nodiscard]] bool backupSound(const std::filesystem::path& directory) const;

    // Names in directory and elsewhere that the run left and the layout does not have (the
    // list, its backup, the second link, the link's target); what of the layout is gone or
    // changed is named too.
    [[nodiscard]] std::vector<std::string> strayNames(const std::filesystem::path& directory,
                                                      const std::filesystem::path& elsewhere) const;
};

// The paths the fault suites drive: entry-editor 250 on a list of five entries and an odd
// byte; entry-editor 300 with no VERANTIS; and on a pseudo-terminal the erase of the second
// entry (menu E, row 1, column 2, confirmed with y), with standard output to a file and the
// diagnostic lines seen on the screen as standard error. The last two also without hard links,
// and without hard links or an exclusive rename.
[[nodiscard]] std::vector<EditorPath> faultPaths();

// The paths of a store in the other layouts: the erase beside an earlier backup, the add and
// the erase written in place and through a symbolic link into another folder.
[[nodiscard]] std::vector<EditorPath> layoutPaths();

// Names a path in test listings instead of dumping its bytes.
void PrintTo(const EditorPath& path, std::ostream* out);

// Runs command (the editor, behind any prefix) on a pseudo-terminal in directory and answers
// E, row 1, column 2 and y, as the erase path does.
[[nodiscard]] ChildResult eraseOnTerminal(const std::vector<std::string>& command,
                                          const std::filesystem::path& directory);

[[nodiscard]] const std::string& editorPath();
