#pragma once

#include "program_run.hpp"
#include "scratch_directory.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One way through entry-editor that writes the data file, with the directory before it and
// what a run that completes leaves.
struct EditorPath {
    std::string name;
    std::optional<std::string> oldFile; // VERANTIS before the run; none for the create path
    std::string newFile;                // VERANTIS after a run that completes
    std::string output;                 // standard output of a run that completes
    bool makesBackup = false;           // the erase keeps the old file as VERANTIS.BAK
    // Runs the editor in the directory, behind the command words of prefix (strace and its
    // options, or nothing).
    std::function<ProgramRun(const std::vector<std::string>& prefix, const std::filesystem::path& directory)> run;

    void prepare(const ScratchDirectory& directory) const;
};

// entry-editor 250 on a list of five entries and an odd byte.
[[nodiscard]] EditorPath commandLineAdd();

// entry-editor 300 with no VERANTIS.
[[nodiscard]] EditorPath createPath();

// The entries of a data file in file order; an odd last byte is dropped.
[[nodiscard]] std::vector<unsigned> decoded(const std::string& bytes);

// The entries the editor lists for the data file in directory (menu answer D), read back from
// its screen; nothing when the run does not end in a listing.
[[nodiscard]] std::optional<std::vector<unsigned>> listedEntries(const std::filesystem::path& directory);

// A temporary file the editor writes beside VERANTIS or VERANTIS.BAK before putting it in place.
[[nodiscard]] bool isTemporaryName(const std::string& name);

// The names in directory other than VERANTIS and VERANTIS.BAK.
[[nodiscard]] std::vector<std::string> otherNames(const std::filesystem::path& directory);

[[nodiscard]] const std::string& editorPath();
