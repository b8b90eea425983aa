/*
 * Lists the folder contents a power cut could leave, given a FolderModel of durable and pending
 * changes. crashStates first picks which directory operations survive, replays them into a set of
 * names, and then combines those names with what each file's data could be. Inode numbers tie the
 * steps together: they index the model's files and let hard links share one content. stateKey
 * gives states a comparable text, and buildState writes one to disk.
 */
#include "crash_states.hpp"

#include "scratch_directory.hpp"

#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// More than this many operations open at once would be a run of another kind than a store's.
constexpr std::size_t maxOpenOperations = 16;

// What a file can keep: its durable content with a prefix of its unsynced writes, and where
// the next write overwrites bytes that were there, with that write cut halfway.
std::vector<std::string> variants(const ModelFile& file) {
    std::vector<std::string> kept;
    std::string content = file.durable;
    const std::size_t count = file.pending.size();
    for (std::size_t at = 0; at <= count; ++at) {
        // With durable "abcd" and one pending write of "WXYZ" at offset 0, this keeps "abcd",
        // "WXcd" and "WXYZ". The durable content comes first, so the result is never empty, which
        // addStates relies on.
        kept.push_back(content);
        if (at == count) {
            break;
        }
        const DataWrite& next = file.pending[at];
        if (!next.truncate && next.offset < content.size() && next.bytes.size() > 1) {
            kept.push_back(applied(content, {{next.offset, next.bytes.substr(0, next.bytes.size() / 2), false}}));
        }
        content = applied(content, {next});
    }
    return kept;
}

// Replays the kept operations over the starting folders in program order, so a later change to a
// name wins. All changes of one operation are applied together or not at all, so a rename cannot
// be left half done.
ModelFolders withOperations(const FolderModel& model, const std::vector<bool>& kept) {
    ModelFolders folders = model.start();
    for (std::size_t at = 0; at < kept.size(); ++at) {
        if (!kept[at]) {
            continue;
        }
        for (const NameChange& change : model.operations()[at].changes) {
            if (change.entry) {
                folders[change.folder][change.name] = *change.entry;
            } else {
                folders[change.folder].erase(change.name);
            }
        }
    }
    return folders;
}

// Which operations a cut keeps: in order, each prefix that holds the durable ones; weak, the
// durable ones with any subset of the others.
std::vector<std::vector<bool>> keptOperations(const FolderModel& model, Persistence persistence) {
    const std::vector<DirectoryOperation>& operations = model.operations();
    std::vector<std::vector<bool>> choices;
    if (persistence == Persistence::ordered) {
        // Starts at the durable length, as a cut cannot lose those. With 3 operations of which 1
        // is durable, the lengths are 1, 2 and 3.
        for (std::size_t length = model.orderedDurable(); length <= operations.size(); ++length) {
            std::vector<bool> kept(operations.size(), false);
            std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(length), true);
            choices.push_back(kept);
        }
        return choices;
    }
    std::vector<std::size_t> open;
    for (std::size_t at = 0; at < operations.size(); ++at) {
        if (!operations[at].unsynced.empty()) {
            open.push_back(at);
        }
    }
    // Each open operation doubles the choices, so the limit of 16 allows at most 65536 and keeps
    // the shift below within the width of the type.
    if (open.size() > maxOpenOperations) {
        throw std::length_error("too many directory operations open at once");
    }
    for (unsigned long subset = 0; subset < (1UL << open.size()); ++subset) {
        // All flags start true, so synced operations are kept in every subset; only the open ones
        // follow the bits. With two open, subset 1 keeps the first and loses the second.
        std::vector<bool> kept(operations.size(), true);
        for (std::size_t bit = 0; bit < open.size(); ++bit) {
            kept[open[bit]] = ((subset >> bit) & 1U) != 0;
        }
        choices.push_back(kept);
    }
    return choices;
}

// The states of one set of names: every combination of what each of its files keeps.
void addStates(const FolderModel& model, const ModelFolders& names, std::vector<CrashState>& states) {
    std::map<int, std::vector<std::string>> files;
    for (const auto& [folder, entries] : names) {
        for (const auto& [name, entry] : entries) {
            // Variants are made once for each inode, so two names of one file cannot end up with
            // different contents. Symbolic links have a negative inode and no data to vary.
            if (entry.inode >= 0 && !files.contains(entry.inode)) {
                files[entry.inode] = variants(model.files()[static_cast<std::size_t>(entry.inode)]);
            }
        }
    }
    std::map<int, std::size_t> choice;
    for (const auto& [inode, kept] : files) {
        choice[inode] = 0;
    }
    for (;;) {
        CrashState state;
        for (const auto& [folder, entries] : names) {
            // Taking the reference creates the folder's entry even when it holds no names, so
            // empty folders stay in the state.
            auto& into = state.folders[folder];
            for (const auto& [name, entry] : entries) {
                into[name] = {entry.inode, entry.inode >= 0 ? files[entry.inode][choice[entry.inode]] : "",
                              entry.linkText};
            }
        }
        for (const auto& [inode, kept] : files) {
            if (model.files()[static_cast<std::size_t>(inode)].writtenInPlace) {
                state.writtenInPlace.insert(inode);
            }
        }
        states.push_back(std::move(state));
        auto next = choice.begin();
        // Counts like an odometer: a file past its last variant goes back to 0 and carries to the
        // next. Files with 2 and 3 variants give 6 states; with no files the loop ends after one.
        for (; next != choice.end() && ++next->second == files[next->first].size(); ++next) {
            next->second = 0;
        }
        if (next == choice.end()) {
            return;
        }
    }
}

} // namespace

const char* persistenceName(Persistence persistence) {
    return persistence == Persistence::ordered ? "ordered" : "weak";
}

// Different choices can lead to equal states, and these are not merged here; stateKey can be used
// to find them.
std::vector<CrashState> crashStates(const FolderModel& model, Persistence persistence) {
    std::vector<CrashState> states;
    for (const std::vector<bool>& kept : keptOperations(model, persistence)) {
        addStates(model, withOperations(model, kept), states);
    }
    return states;
}

std::string stateKey(const CrashState& state) {
    std::string key;
    std::map<int, int> order; // hard links named by their first appearance
    for (const auto& [folder, entries] : state.folders) {
        for (const auto& [name, entry] : entries) {
            key += folder + "/" + name + "=";
            if (entry.inode < 0) {
                key += "link " + entry.linkText + "\n";
                continue;
            }
            // The model's inode numbers stay out of the key, so states that differ only in
            // numbering match. Two names of inode 7 both read "file 0" if it comes first, and only
            // the first carries the content.
            const auto [known, added] = order.emplace(entry.inode, static_cast<int>(order.size()));
            key += "file " + std::to_string(known->second) + " ";
            // The length before the content marks where it ends, so a newline in the data cannot
            // pass for the start of another entry.
            key += added ? std::to_string(entry.content.size()) + ":" + entry.content + "\n" : "\n";
        }
    }
    return key;
}

void buildState(const CrashState& state, const fs::path& root) {
    std::map<int, fs::path> made;
    for (const auto& [folder, entries] : state.folders) {
        fs::create_directories(root / folder);
        for (const auto& [name, entry] : entries) {
            const fs::path path = root / folder / name;
            if (entry.inode < 0) {
                fs::create_symlink(entry.linkText, path);
            } else if (made.contains(entry.inode)) {
                // The first name met writes the content; later names of the same inode link to
                // that path, so they share one file on disk as well.
                fs::create_hard_link(made[entry.inode], path);
            } else {
                writeFile(path, entry.content);
                made[entry.inode] = path;
            }
        }
    }
}
