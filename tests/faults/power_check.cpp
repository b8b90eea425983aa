/*
 * Records one run of a path, then replays its calls on a folder model and checks each distinct
 * state a cut could leave. The folder snapshot must be taken before the run, because the replay
 * starts from it. States are gathered after every call, merged by key, and each is then built on
 * disk, inspected and given one more add. Torn and empty lists are counted apart from the faults.
 */
#include "power_check.hpp"

#include <map>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> modelFolders{"data", "lists"}; // the current folder, and the one a link leads to

} // namespace

Recording record(const EditorPath& path, const fs::path& root) {
    const ScratchDirectory logs;
    fs::create_directories(root / "data");
    fs::create_directories(root / "lists");
    path.prepare(root / "data", root / "lists");
    // Taken after prepare and before the run: the model counts whatever the files hold now as
    // durable, so a later snapshot would count the run's own writes as durable too.
    FolderModel start(root, modelFolders, root / "data");
    std::vector<std::string> prefix = recordingPrefix(logs / "record");
    for (const std::string& refused : path.refusals()) {
        // Goes in before the last element, which stays last: {a, z} with one refusal becomes {a,
        // -e, inject=..., z}.
        prefix.insert(prefix.end() - 1, {"-e", "inject=" + refused});
    }
    ChildResult run = path.run(prefix, root / "data");
    return {std::move(start), readRecord(logs / "record"), std::move(run)};
}

namespace {

struct FoundState {
    CrashState state;
    std::string where;  // the call after which the cut came first
    bool final = false; // a cut after the run ended with status 0
};

std::string describeState(const CrashState& state) {
    std::string text;
    for (const auto& [folder, entries] : state.folders) {
        for (const auto& [name, entry] : entries) {
            // An inode below 0 marks a symbolic link, which is shown by its target.
            text += " " + folder + "/" + name + (entry.inode < 0 ? " -> " + entry.linkText : ":");
            for (const unsigned value : decoded(entry.content)) {
                text += " " + std::to_string(value);
            }
            text += entry.content.size() % 2 == 1 ? " and an odd byte;" : ";";
        }
    }
    return text;
}

// The list's file is one the run wrote where it stands.
bool writtenInPlace(const EditorPath& path, const CrashState& state) {
    // Where the layout links the list elsewhere, the file is looked for in lists. The question is
    // then asked of its inode, not its name, so a new file renamed to VERANTIS is not confused
    // with the one it replaced.
    const auto& folder = state.folders.at(path.layout == FolderLayout::linkedElsewhere ? "lists" : "data");
    const auto file = folder.find("VERANTIS");
    return file != folder.end() && state.writtenInPlace.contains(file->second.inode);
}

// The promises of one state, and those of one more add from it.
std::vector<std::string> brokenPromises(const EditorPath& path, const FoundState& found, bool& torn, bool& empty) {
    const ScratchDirectory at("power-cut");
    buildState(found.state, at.path());
    const fs::path data = at / "data";
    const fs::path lists = at / "lists";
    const std::optional<std::string> list = readFile(data / "VERANTIS");
    // With no old file, the old state is a missing name, so an empty VERANTIS does not count as
    // old.
    const bool isOld = path.oldFile ? list == path.oldFile : absent(data / "VERANTIS");
    const bool isNew = list == path.newFile;
    torn = !isOld && !isNew && writtenInPlace(path, found.state);
    // A first number that could only make VERANTIS by making it, empty, and then store into it.
    empty = !path.oldFile && path.withoutExclusiveRename && list == std::string();
    std::vector<std::string> broken;
    if (!isOld && !isNew && !torn && !empty) {
        broken.emplace_back("VERANTIS is neither the old list nor the new one");
    }
    // Torn and empty lists are not excused here: after status 0 even the old list is a fault.
    if (found.final && !isNew) {
        broken.emplace_back("after status 0 VERANTIS is not the new list");
    }
    if (!path.backupSound(data)) {
        broken.emplace_back("VERANTIS.BAK is neither what it was nor the old list");
    } else if (path.makesBackup && !isOld && readFile(data / "VERANTIS.BAK") != path.oldFile) {
        broken.emplace_back("the new list stands without the backup");
    }
    for (const std::string& name : path.strayNames(data, lists)) {
        // The prefix "elsewhere: " is 11 characters long, so "elsewhere: x" is tested as "x".
        if (!isTemporaryName(name.substr(name.starts_with("elsewhere: ") ? 11 : 0))) {
            broken.push_back("changed besides the list: " + name);
        }
    }
    // Runs after the checks above because it changes the folders they look at. The stray names are
    // then read again, this time with no exemption for temporaries.
    const ChildResult next = runChild({.command = {editorPath(), "7"}, .directory = data});
    if (!exitedWith(next, 0) || !next.errors.empty()) {
        broken.push_back("the next add fails: " + describe(next));
    }
    for (const std::string& name : path.strayNames(data, lists)) {
        broken.push_back("the next add leaves " + name);
    }
    return broken;
}

} // namespace

Verdict examine(const EditorPath& path, const Recording& recording, Persistence persistence) {
    // A copy, so that one recording can be examined again under another persistence.
    FolderModel model = recording.start;
    std::map<std::string, FoundState> found;
    const auto collect = [&](const std::string& where, bool final) {
        for (CrashState& state : crashStates(model, persistence)) {
            // The key must be made before the state is moved from in the next line.
            const std::string key = stateKey(state);
            auto [known, added] = found.try_emplace(key, FoundState{std::move(state), where, final});
            // A state first met in mid-run keeps its first place, but if it can also remain after
            // a successful end it must meet the stricter check.
            known->second.final = known->second.final || final;
        }
    };
    collect("before the first call", false);
    for (const RecordedCall& call : recording.calls) {
        model.replay(call);
        collect("after " + readableCall(call), false);
    }
    // If the run failed, final stays false and the old list is still accepted.
    collect("after the run ended", exitedWith(recording.run, 0));
    Verdict verdict;
    verdict.states = static_cast<int>(found.size());
    verdict.unmodeled = model.unmodeled();
    for (const auto& [key, state] : found) {
        bool torn = false;
        bool empty = false;
        for (const std::string& broken : brokenPromises(path, state, torn, empty)) {
            // One state can break several promises, so there may be more faults than states.
            verdict.faults.push_back(broken + ", cut " + state.where + ":" + describeState(state.state));
        }
        verdict.torn += torn ? 1 : 0;
        verdict.emptyList += empty ? 1 : 0;
    }
    return verdict;
}

std::string firstFaults(const Verdict& verdict) {
    std::string text;
    for (std::size_t at = 0; at < verdict.faults.size() && at < 5; ++at) {
        text += verdict.faults[at] + "\n";
    }
    return text;
}
