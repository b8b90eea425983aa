#pragma once

#include "call_record.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A small model of the folders a run writes in, fed with the run's recorded calls, that
// knows what of it a power cut could not take away and what it could.
//
// A file is an inode with its durable content and the writes since its last fsync. A folder
// holds names; what the run did to names is a list of directory operations in program order,
// each with the folders whose fsync it still waits for. fsync of a file makes its data
// durable, not its name; fsync of a folder makes that folder's operations durable.

// A name in a folder: a file (by its inode's number) or a symbolic link.
struct ModelEntry {
    int inode = -1; // -1 for a symbolic link
    std::string linkText;
    bool operator==(const ModelEntry&) const = default;
};

// Folders (named relative to the model's root) with their names.
using ModelFolders = std::map<std::string, std::map<std::string, ModelEntry>>;

// One name set (or, with no entry, removed) by a directory operation.
struct NameChange {
    std::string folder;
    std::string name;
    std::optional<ModelEntry> entry;
};

struct DirectoryOperation {
    std::vector<NameChange> changes; // all persist or none
    std::set<std::string> unsynced;  // folders whose fsync it waits for
    std::string call;                // the recorded line, for messages
};

// A write (bytes at offset) or, with truncate, a cut or growth to offset bytes.
struct DataWrite {
    std::size_t offset = 0;
    std::string bytes;
    bool truncate = false;
};

struct ModelFile {
    std::string durable;
    std::vector<DataWrite> pending; // in program order, none of them synced
    bool existedBefore = false;     // a file of the folders as the run found them
    bool writtenInPlace = false;    // one of those, written by the run
};

// content with writes applied in order.
[[nodiscard]] std::string applied(std::string content, const std::vector<DataWrite>& writes);

class FolderModel {
public:
    // Takes the folders (below root) as they stand as the durable start. Relative names in
    // calls without a folder descriptor are taken in workingFolder.
    FolderModel(const std::filesystem::path& root, const std::vector<std::string>& folders,
                const std::filesystem::path& workingFolder);

    // Replays one call; a failed one changed nothing. Calls outside the folders are passed over.
    void replay(const RecordedCall& call);

    // Calls on the folders that the model has no rule for: what it could not follow.
    [[nodiscard]] const std::vector<std::string>& unmodeled() const { return unknown; }

    [[nodiscard]] const ModelFolders& start() const { return startFolders; }
    [[nodiscard]] const std::vector<DirectoryOperation>& operations() const { return directoryOperations; }
    // Operations before this one are durable in the model where they persist in order: an
    // fsync of a folder makes its operations durable, and so every operation before them.
    [[nodiscard]] std::size_t orderedDurable() const { return durablePrefix; }
    [[nodiscard]] const std::vector<ModelFile>& files() const { return inodes; }

private:
    struct Descriptor {
        int inode = -1;     // a file
        std::string folder; // else a folder
        std::size_t offset = 0;
    };
    // The folder and leaf of a path in the model; nothing outside its folders.
    [[nodiscard]] std::optional<std::pair<std::string, std::string>> place(const std::filesystem::path& path) const;
    [[nodiscard]] std::optional<std::string> folderOf(const std::filesystem::path& path) const;
    [[nodiscard]] std::filesystem::path callPath(const RecordedCall& call, std::size_t folderAt,
                                                 std::size_t nameAt) const;
    // The entry at path now, symbolic links followed where follow says.
    [[nodiscard]] std::optional<ModelEntry> entryAt(std::filesystem::path path, bool follow) const;
    // The two names of a rename or link.
    [[nodiscard]] std::pair<std::filesystem::path, std::filesystem::path> twoPaths(const RecordedCall& call) const;
    void addOperation(const std::string& line, std::vector<NameChange> changes);
    void syncFolder(const std::string& folder);
    void open(const RecordedCall& call, std::size_t flagsAt);
    void write(const RecordedCall& call, std::size_t fd, DataWrite change);
    void rename(const RecordedCall& call);
    void link(const RecordedCall& call);
    void changeName(const RecordedCall& call);

    std::filesystem::path root;
    std::filesystem::path working;
    ModelFolders startFolders;
    ModelFolders live; // every operation applied: what the run sees
    std::vector<DirectoryOperation> directoryOperations;
    std::size_t durablePrefix = 0;
    std::vector<ModelFile> inodes;
    std::map<int, Descriptor> descriptors;
    std::vector<std::string> unknown;
};
