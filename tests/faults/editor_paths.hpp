#pragma once

#include "child_process.hpp"
#include "scratch_directory.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One way through entry-editor that writes the data file, with the directory before it and
// what a run that completes leaves.
struct EditorPath {
    std::string name;
    std::string testName;               // the name as a test's, letters only
    std::optional<std::string> oldFile; // VERANTIS before the run; none for the create path
    std::string newFile;                // VERANTIS after a run that completes
    std::string output;                 // standard output of a run that completes
    bool makesBackup = false;           // the erase keeps the old file as VERANTIS.BAK
    bool withoutHardLinks = false;      // every link refused, as on a file system without them
    // Runs the editor in directory behind the command words of prefix (strace and its
    // options, setpriv, or nothing).
    std::function<ChildResult(const std::vector<std::string>& prefix, const std::filesystem::path& directory)> run;

    // Empties directory and puts the old file in it.
    void prepare(const ScratchDirectory& directory) const;
};

// The paths the fault suite drives: entry-editor 250 on a list of five entries and an odd
// byte; entry-editor 300 with no VERANTIS; and on a pseudo-terminal the erase of the second
// entry (menu E, row 1, column 2, confirmed with y), with standard output to a file and the
// diagnostic lines seen on the screen as standard error. The last two also without hard links.
[[nodiscard]] std::vector<EditorPath> faultPaths();

// Names a path in test listings instead of dumping its bytes.
void PrintTo(const EditorPath& path, std::ostream* out);

// Runs command (the editor, behind any prefix) on a pseudo-terminal in directory and answers
// E, row 1, column 2 and y, as the erase path does.
[[nodiscard]] ChildResult eraseOnTerminal(const std::vector<std::string>& command,
                                          const std::filesystem::path& directory);

// The entries of a data file in file order; an odd last byte is dropped.
[[nodiscard]] std::vector<unsigned> decoded(const std::string& bytes);

// The entries the editor lists for the data file in directory (menu answer D), read back from
// its screen; nothing when the run does not end in a listing.
[[nodiscard]] std::optional<std::vector<unsigned>> listedEntries(const std::filesystem::path& directory);

// A temporary file the editor writes beside VERANTIS or VERANTIS.BAK before putting it in place.
[[nodiscard]] bool isTemporaryName(const std::string& name);

// The names in directory other than VERANTIS and VERANTIS.BAK.
[[nodiscard]] std::vector<std::string> otherNames(const std::filesystem::path& directory);

// Nothing of that name, not even a dangling link.
[[nodiscard]] bool absent(const std::filesystem::path& path);

// Every name below directory with its type, owner, permission bits and content (a link's
// target): two equal descriptions mean nothing in the directory changed.
[[nodiscard]] std::string describeTree(const std::filesystem::path& directory);

// Removes everything inside directory, giving its owner write permission back first.
void emptyDirectory(const std::filesystem::path& directory);

[[nodiscard]] const std::string& editorPath();
