// Power loss: a store's file calls are recorded, replayed on a model of its folders, and every
// state a power cut could leave after each call is built in a folder of its own and looked
// at, under the two models of how directory operations persist. The check proves itself on
// faults planted in the recorded calls.

#include "power_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace fs = std::filesystem;

namespace {

std::vector<EditorPath> powerLossPaths() {
    std::vector<EditorPath> paths = faultPaths();
    for (const EditorPath& path : layoutPaths()) {
        paths.push_back(path);
    }
    return paths;
}

class PowerLoss : public ::testing::TestWithParam<EditorPath> {
protected:
    ScratchDirectory root;
};

TEST_P(PowerLoss, EveryStateACutCanLeaveKeepsTheList) {
    const EditorPath& path = GetParam();
    const Recording recording = record(path, root.path());
    ASSERT_TRUE(exitedWith(recording.run, 0)) << describe(recording.run);
    ASSERT_EQ(recording.run.output, path.output);
    for (const Persistence persistence : {Persistence::ordered, Persistence::weak}) {
        SCOPED_TRACE(persistenceName(persistence));
        const Verdict verdict = examine(path, recording, persistence);
        std::cout << "power loss on the " << path.name << ", " << persistenceName(persistence)
                  << " model: " << verdict.states << " states checked, " << verdict.torn << " torn in place"
                  << (path.withoutExclusiveRename && !path.oldFile
                          ? ", " + std::to_string(verdict.emptyList) + " the empty list of the exclusive create"
                          : std::string())
                  << "\n";
        EXPECT_EQ(verdict.unmodeled, std::vector<std::string>{});
        EXPECT_TRUE(verdict.faults.empty()) << verdict.faults.size() << " faults, the first:\n" << firstFaults(verdict);
        EXPECT_GT(verdict.states, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PowerLoss, ::testing::ValuesIn(powerLossPaths()),
                         [](const ::testing::TestParamInfo<EditorPath>& param) { return param.param.testName; });

// Faults planted by taking calls out of a recorded run.

bool succeeded(const RecordedCall& call, std::initializer_list<const char*> names) {
    return call.result >= 0 && std::find(names.begin(), names.end(), call.name) != names.end();
}

// The first call that puts a file in place as VERANTIS (a rename or a link), from start on.
std::size_t listPutInPlace(const std::vector<RecordedCall>& calls, std::size_t start = 0) {
    for (std::size_t at = start; at < calls.size(); ++at) {
        if (succeeded(calls[at], {"rename", "renameat", "renameat2", "link", "linkat"}) &&
            pathArgument(calls[at], 2, 3).filename() == "VERANTIS") {
            return at;
        }
    }
    return calls.size();
}

// Takes out the fsync calls on path between from and to; gives how many.
int removeSyncs(std::vector<RecordedCall>& calls, std::size_t from, std::size_t to, const fs::path& path) {
    int removed = 0;
    for (std::size_t at = std::min(to, calls.size()); at > from; --at) {
        const RecordedCall& call = calls[at - 1];
        const std::optional<DescriptorArgument> fd =
            call.arguments.empty() ? std::nullopt : descriptorArgument(call.arguments[0]);
        if (succeeded(call, {"fsync", "fdatasync"}) && fd && fs::path(fd->path) == path) {
            calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(at - 1));
            ++removed;
        }
    }
    return removed;
}

// The new list's temporary renamed into place without its data synced first.
int unsyncedTemporary(std::vector<RecordedCall>& calls) {
    const std::size_t rename = listPutInPlace(calls);
    return rename == calls.size() ? 0 : removeSyncs(calls, 0, rename, pathArgument(calls[rename], 0, 1));
}

// The backup linked (or, without links, its copy renamed in), and the new list renamed into
// place with no sync of the backup's folder between the two.
int unsyncedBackup(std::vector<RecordedCall>& calls) {
    for (std::size_t at = 0; at < calls.size(); ++at) {
        if (succeeded(calls[at], {"link", "linkat", "rename", "renameat", "renameat2"}) &&
            pathArgument(calls[at], 2, 3).filename() == "VERANTIS.BAK") {
            return removeSyncs(calls, at, listPutInPlace(calls, at), pathArgument(calls[at], 2, 3).parent_path());
        }
    }
    return 0;
}

// Success reported with the new list's folder never synced after it was put in place.
int unsyncedFolder(std::vector<RecordedCall>& calls) {
    const std::size_t rename = listPutInPlace(calls);
    return rename == calls.size()
               ? 0
               : removeSyncs(calls, rename, calls.size(), pathArgument(calls[rename], 2, 3).parent_path());
}

struct PlantedFault {
    std::string name;
    std::string pathName; // the path's test name
    int (*plant)(std::vector<RecordedCall>& calls);
    bool caughtOrdered; // where directory operations persist in order
    bool caughtWeak;
};

EditorPath pathNamed(const std::string& testName) {
    for (const EditorPath& path : faultPaths()) {
        if (path.testName == testName) {
            return path;
        }
    }
    return {};
}

// Each fault is caught under the model where it breaks a promise, and only there: a backup
// linked before the rename is safe where operations persist in order.
TEST(PlantedFaults, AreCaughtWhereTheyBreakAPromise) {
    const std::vector<PlantedFault> faults{
        {"the temporary renamed unsynced", "CommandLineAdd", unsyncedTemporary, true, true},
        {"the backup's link unsynced before the rename", "ConfirmedErase", unsyncedBackup, false, true},
        {"the backup's copy renamed in unsynced before the rename", "ConfirmedEraseWithoutHardLinksOrAnExclusiveRename",
         unsyncedBackup, false, true},
        {"no folder sync before success", "CommandLineAdd", unsyncedFolder, true, true},
    };
    for (const PlantedFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const ScratchDirectory root;
        const EditorPath path = pathNamed(fault.pathName);
        Recording recording = record(path, root.path());
        ASSERT_TRUE(exitedWith(recording.run, 0)) << describe(recording.run);
        EXPECT_GT(fault.plant(recording.calls), 0) << "the recorded run has no call to take out";
        for (const auto& [persistence, caught] :
             {std::pair(Persistence::ordered, fault.caughtOrdered), std::pair(Persistence::weak, fault.caughtWeak)}) {
            const Verdict verdict = examine(path, recording, persistence);
            std::cout << "planted fault, " << fault.name << ", " << persistenceName(persistence)
                      << " model: " << verdict.faults.size() << " of " << verdict.states << " states break a promise\n";
            EXPECT_EQ(!verdict.faults.empty(), caught) << persistenceName(persistence) << " model:\n"
                                                       << firstFaults(verdict);
        }
    }
}

} // namespace
