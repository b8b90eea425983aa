#pragma once

#include "call_record.hpp"
#include "crash_states.hpp"
#include "editor_paths.hpp"

#include <filesystem>
#include <string>
#include <vector>

// The power-loss check: a run of a path recorded, and every state a power cut could leave
// after any of its calls checked against what the store promises.

struct Recording {
    FolderModel start; // the folders as the run found them
    std::vector<RecordedCall> calls;
    ChildResult run;
};

// Runs path under strace in root/data, the list elsewhere being root/lists, with the calls
// its file system lacks refused.
[[nodiscard]] Recording record(const EditorPath& path, const std::filesystem::path& root);

struct Verdict {
    int states = 0;                  // distinct states checked
    int torn = 0;                    // of them, a write in place torn: the known cost, not a fault
    int emptyList = 0;               // the empty VERANTIS of an exclusive create: the known cost there
    std::vector<std::string> faults; // each state that breaks a promise, and how
    std::vector<std::string> unmodeled;
};

// Replays the recorded calls and checks every distinct state a cut after any of them (and
// after the run's end) could leave: VERANTIS the old list or the new one, and the new one after
// status 0; wherever it is not the old one after an erase, VERANTIS.BAK the old one (an earlier
// backup untouched); nothing else changed but for temporaries; and one more add from there
// ends with status 0 and sweeps them.
[[nodiscard]] Verdict examine(const EditorPath& path, const Recording& recording, Persistence persistence);

// The first few faults, one a line.
[[nodiscard]] std::string firstFaults(const Verdict& verdict);
