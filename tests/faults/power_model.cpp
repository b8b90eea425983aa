/*
 * Applies recorded calls to a model of a few folders, keeping synced and unsynced changes apart.
 * The constructor reads the folders as the durable start, and calls must then be replayed in
 * program order, since descriptors, offsets and live names carry over from one to the next.
 * Written data waits in its inode until that file's fsync folds it into the durable content. Name
 * changes show in the live folders at once, but are also queued as operations that wait for a sync
 * of their folders.
 */
#include "power_model.hpp"

#include "scratch_directory.hpp"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1); // no folder argument: the working folder
// Bounds the lookups in entryAt, so links that point at each other end with no entry.
constexpr int linkLevels = 8;

// Gives -1 where the argument is missing or is no descriptor. Only results of 0 or more become
// keys of descriptors, so -1 finds nothing there.
int descriptorAt(const RecordedCall& call, std::size_t at) {
    const std::optional<DescriptorArgument> fd =
        at < call.arguments.size() ? descriptorArgument(call.arguments[at]) : std::nullopt;
    return fd ? fd->number : -1;
}

} // namespace

std::string applied(std::string content, const std::vector<DataWrite>& writes) {
    for (const DataWrite& change : writes) {
        if (change.truncate) {
            // Works both ways: "abc" cut to 2 is "ab", and grown to 5 gains two zero bytes.
            content.resize(change.offset, '\0');
            continue;
        }
        if (content.size() < change.offset + change.bytes.size()) {
            // A write past the end leaves a gap of zeros: "XY" at 5 on "abc" gives 7 bytes, with
            // zeros at 3 and 4.
            content.resize(change.offset + change.bytes.size(), '\0');
        }
        content.replace(change.offset, change.bytes.size(), change.bytes);
    }
    return content;
}

// Both paths are made canonical because folders are later matched by comparing path text. A folder
// that does not exist throws here.
FolderModel::FolderModel(const fs::path& under, const std::vector<std::string>& folders, const fs::path& workingFolder)
    : root(fs::canonical(under)), working(fs::canonical(workingFolder)) {
    std::map<std::pair<dev_t, ino_t>, int> byIdentity;
    for (const std::string& folder : folders) {
        // Makes the entry even for an empty folder, so that folderOf and the lookups in live find
        // it.
        ModelFolders::mapped_type& names = startFolders[folder];
        for (const auto& item : fs::directory_iterator(root / folder)) {
            const std::string name = item.path().filename().string();
            struct stat info {};
            if (::lstat(item.path().c_str(), &info) != 0) {
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                names[name] = {-1, fs::read_symlink(item.path()).string()};
                continue;
            }
            // Names with the same device and inode are hard links to one file. They share one
            // model inode, so a write through one name shows under the other; inodes.size() is the
            // index a new file will get.
            auto [known, added] = byIdentity.emplace(std::pair(info.st_dev, info.st_ino), int(inodes.size()));
            if (added) {
                inodes.push_back({readFile(item.path()).value_or(""), {}, true});
            }
            names[name] = {known->second, ""};
        }
    }
    live = startFolders;
}

std::optional<std::string> FolderModel::folderOf(const fs::path& path) const {
    for (const auto& [folder, names] : startFolders) {
        if ((root / folder).lexically_normal() == path.lexically_normal()) {
            return folder;
        }
    }
    return std::nullopt;
}

// Covers direct children only: root/data/x gives {"data", "x"}, while root/data/sub/x gives
// nothing.
std::optional<std::pair<std::string, std::string>> FolderModel::place(const fs::path& path) const {
    const std::optional<std::string> folder = folderOf(path.parent_path());
    return folder ? std::optional(std::pair(*folder, path.filename().string())) : std::nullopt;
}

fs::path FolderModel::callPath(const RecordedCall& call, std::size_t folderAt, std::size_t nameAt) const {
    if (folderAt == none) {
        const fs::path name = stringArgument(call.arguments.at(nameAt));
        return (name.is_absolute() ? name : working / name).lexically_normal();
    }
    return pathArgument(call, folderAt, nameAt);
}

std::optional<ModelEntry> FolderModel::entryAt(fs::path path, bool follow) const {
    for (int level = 0; level < linkLevels; ++level) {
        const auto where = place(path);
        if (!where || !live.at(where->first).contains(where->second)) {
            return std::nullopt;
        }
        const ModelEntry& entry = live.at(where->first).at(where->second);
        if (entry.inode >= 0 || !follow) {
            return entry;
        }
        // A relative target is taken from the link's own folder: data/VERANTIS with the text
        // ../lists/VERANTIS leads to lists/VERANTIS. An absolute target replaces the path.
        path = (path.parent_path() / entry.linkText).lexically_normal();
    }
    return std::nullopt;
}

void FolderModel::addOperation(const std::string& line, std::vector<NameChange> changes) {
    DirectoryOperation operation{std::move(changes), {}, line};
    // Loops over operation.changes because changes has been moved from. A rename between two
    // folders puts both into unsynced.
    for (const NameChange& change : operation.changes) {
        operation.unsynced.insert(change.folder);
        if (change.entry) {
            live[change.folder][change.name] = *change.entry;
        } else {
            live[change.folder].erase(change.name);
        }
    }
    directoryOperations.push_back(std::move(operation));
}

void FolderModel::syncFolder(const std::string& folder) {
    for (std::size_t at = 0; at < directoryOperations.size(); ++at) {
        if (directoryOperations[at].unsynced.erase(folder) > 0) {
            // The prefix reaches past the last operation that was waiting for this folder. With
            // operations on data, lists, data, a sync of data sets it to 3, which covers the one
            // on lists although that still waits for its own folder. The maximum keeps it from
            // falling.
            durablePrefix = std::max(durablePrefix, at + 1);
        }
    }
}

void FolderModel::open(const RecordedCall& call, std::size_t flagsAt) {
    const int fd = static_cast<int>(call.result);
    // Numbers are reused, so an old entry must go even if the new file lies outside the folders;
    // otherwise its writes would land in the wrong inode.
    descriptors.erase(fd);
    const fs::path path = fs::path(call.resultPath).lexically_normal();
    if (const std::optional<std::string> folder = folderOf(path)) {
        descriptors[fd] = {-1, *folder, 0};
        return;
    }
    const auto where = place(path);
    if (!where) {
        return;
    }
    const std::optional<ModelEntry> entry = entryAt(path, false);
    int inode = entry ? entry->inode : -1;
    // The open succeeded on a name the model lacks, so the call created it. The file starts empty,
    // and its name waits for a sync of the folder.
    if (!entry) {
        inode = static_cast<int>(inodes.size());
        inodes.push_back({});
        addOperation(call.line, {{where->first, where->second, ModelEntry{inode, ""}}});
    } else if (hasFlag(call, flagsAt, "O_TRUNC") || call.name == "creat") {
        // The cut is pending like any write, so until an fsync the old content may still come
        // back.
        inodes[static_cast<std::size_t>(inode)].pending.push_back({0, "", true});
    }
    descriptors[fd] = {inode, "", 0};
}

void FolderModel::write(const RecordedCall& call, std::size_t fd, DataWrite change) {
    Descriptor& descriptor = descriptors.at(static_cast<int>(fd));
    // Keeps only what the call reported as written: 10 bytes with a result of 4 leave the first 4.
    change.bytes = stringArgument(call.arguments.at(1)).substr(0, static_cast<std::size_t>(call.result));
    // A pwrite64 brings its own offset and does not move the descriptor's. Other writes follow on:
    // two of 6 bytes land at 0 and 6.
    if (call.name != "pwrite64") {
        change.offset = descriptor.offset;
        descriptor.offset += change.bytes.size();
    }
    ModelFile& file = inodes[static_cast<std::size_t>(descriptor.inode)];
    // Stays false for a file the run itself created.
    file.writtenInPlace = file.existedBefore;
    file.pending.push_back(change);
}

std::pair<fs::path, fs::path> FolderModel::twoPaths(const RecordedCall& call) const {
    // These forms take a folder descriptor before each name. renameat2 does not end in "at", so it
    // is tested by itself.
    if (call.name.ends_with("at") || call.name == "renameat2") {
        return {pathArgument(call, 0, 1), pathArgument(call, 2, 3)};
    }
    return {callPath(call, none, 0), callPath(call, none, 1)};
}

void FolderModel::rename(const RecordedCall& call) {
    const auto [source, target] = twoPaths(call);
    const auto sourcePlace = place(source);
    const auto targetPlace = place(target);
    const std::optional<ModelEntry> entry = entryAt(source, false);
    if (!sourcePlace && !targetPlace) {
        return;
    }
    // With only one side in the folders, or no known source, the move cannot be expressed and is
    // reported as unmodeled.
    if (!sourcePlace || !targetPlace || !entry) {
        unknown.push_back(call.line);
        return;
    }
    // Both changes form one operation, so a cut keeps both or neither. The entry was looked up
    // before this step removes the source name.
    addOperation(call.line, {{sourcePlace->first, sourcePlace->second, std::nullopt},
                             {targetPlace->first, targetPlace->second, entry}});
}

// link() itself never follows a symbolic link; linkat() does where it is told to.
void FolderModel::link(const RecordedCall& call) {
    const auto [source, target] = twoPaths(call);
    const auto targetPlace = place(target);
    const std::optional<ModelEntry> entry =
        entryAt(source, call.name == "linkat" && hasFlag(call, 4, "AT_SYMLINK_FOLLOW"));
    if (!targetPlace && !place(source)) {
        return;
    }
    if (!targetPlace || !entry || entry->inode < 0) {
        unknown.push_back(call.line);
        return;
    }
    // The new name gets the same inode number, so both names share its content and pending writes.
    addOperation(call.line, {{targetPlace->first, targetPlace->second, entry}});
}

// unlink, unlinkat, symlink, symlinkat, mkdir, mkdirat: one name in a folder.
void FolderModel::changeName(const RecordedCall& call) {
    const std::string& name = call.name;
    const bool at = name.ends_with("at");
    // The name is argument 0 for unlink and mkdir, 1 for unlinkat, mkdirat and symlink, and 2 for
    // symlinkat. In the "at" forms the folder descriptor comes just before it.
    const std::size_t nameAt = name.starts_with("symlink") ? (at ? 2 : 1) : (at ? 1 : 0);
    const auto where = place(callPath(call, at ? nameAt - 1 : none, nameAt));
    if (!where) {
        return;
    }
    // Removing a directory does not match here and ends as unmodeled, as mkdir does.
    if (name.starts_with("unlink") && !hasFlag(call, 2, "AT_REMOVEDIR")) {
        addOperation(call.line, {{where->first, where->second, std::nullopt}});
    } else if (name.starts_with("symlink")) {
        addOperation(call.line, {{where->first, where->second, ModelEntry{-1, stringArgument(call.arguments[0])}}});
    } else {
        unknown.push_back(call.line);
    }
}

void FolderModel::replay(const RecordedCall& call) {
    if (call.result < 0) {
        return;
    }
    const std::string& name = call.name;
    const int fd = descriptorAt(call, 0);
    const bool onFile = descriptors.contains(fd) && descriptors.at(fd).inode >= 0;
    const bool onFolder = descriptors.contains(fd) && descriptors.at(fd).inode < 0;
    if (name == "open" || name == "creat") {
        open(call, 1);
    } else if (name == "openat") {
        open(call, 2);
    } else if (name == "close") {
        descriptors.erase(fd);
    } else if ((name == "write" || name == "writev" || name == "pwrite64") && onFile) {
        // The 0 for write and writev is a placeholder that write() replaces with the descriptor's
        // offset.
        const std::size_t offset = name == "pwrite64" ? std::strtoul(call.arguments.at(3).c_str(), nullptr, 10) : 0;
        write(call, static_cast<std::size_t>(fd), {offset, "", false});
    } else if (name == "ftruncate" && onFile) {
        ModelFile& file = inodes[static_cast<std::size_t>(descriptors.at(fd).inode)];
        file.writtenInPlace = file.existedBefore;
        file.pending.push_back({std::strtoul(call.arguments.at(1).c_str(), nullptr, 10), "", true});
    } else if ((name == "fsync" || name == "fdatasync") && onFile) {
        ModelFile& file = inodes[static_cast<std::size_t>(descriptors.at(fd).inode)];
        // The pending writes must be folded in before they are cleared. The file's name gains
        // nothing from this and still waits for its folder.
        file.durable = applied(file.durable, file.pending);
        file.pending.clear();
    } else if ((name == "fsync" || name == "fdatasync") && onFolder) {
        syncFolder(descriptors.at(fd).folder);
    } else if (name.starts_with("rename")) {
        rename(call);
    } else if (name == "link" || name == "linkat") {
        link(call);
    } else if (name.starts_with("unlink") || name.starts_with("symlink") || name.starts_with("mkdir")) {
        changeName(call);
    } else if (onFile || onFolder) {
        // Another call on a known descriptor, such as an lseek, could change what later calls do,
        // so it is listed, not dropped.
        unknown.push_back(call.line);
    }
}
