#pragma once

#include "power_model.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The states a power cut can leave the model's folders in at the moment it stands.

enum class Persistence {
    ordered, // directory operations persist in program order: a cut keeps a prefix of them
    weak,    // each operation whose folder was not synced after it may be lost on its own
};

[[nodiscard]] const char* persistenceName(Persistence persistence);

// A name of a state: a file with the content it keeps, or a symbolic link.
struct StateEntry {
    int inode = -1; // the model's inode; -1 for a symbolic link
    std::string content;
    std::string linkText;
};

struct CrashState {
    std::map<std::string, std::map<std::string, StateEntry>> folders;
    // Files of the folders as the run found them that it wrote where they stand: cut before
    // such a write is synced, one may hold a part of the new content, torn.
    std::set<int> writtenInPlace;
};

// Every state; a file's unsynced writes are kept as a prefix of them (and an overwrite of
// bytes that were there may be cut halfway), under either model of the names.
[[nodiscard]] std::vector<CrashState> crashStates(const FolderModel& model, Persistence persistence);

// Two states with the same key are the same folders, names, links and contents.
[[nodiscard]] std::string stateKey(const CrashState& state);

// Makes the state's folders below root (which must be empty): hard links stay hard links.
void buildState(const CrashState& state, const std::filesystem::path& root);
