#include "editor_paths.hpp"

#include <algorithm>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Five entries and an odd last byte, which the backup keeps and a rewrite drops.
const std::string oldList = fileBytes({5, 10, 1000, 40000, 65535}) + "\x77";

} // namespace

const std::string& editorPath() {
    static const std::string path = ENTRY_EDITOR_PATH;
    return path;
}

void EditorPath::prepare(const ScratchDirectory& directory) const {
    directory.clear();
    if (oldFile) {
        directory.write("VERANTIS", *oldFile);
    }
}

EditorPath commandLineAdd() {
    return {
        "command-line add",
        oldList,
        fileBytes({5, 10, 250, 1000, 40000, 65535}),
        "The number of entries is 5\n",
        false,
        [](const std::vector<std::string>& prefix, const fs::path& directory) {
            std::vector<std::string> command = prefix;
            command.insert(command.end(), {editorPath(), "250"});
            return runProgram(command, directory);
        },
    };
}

EditorPath createPath() {
    return {
        "create path",
        std::nullopt,
        fileBytes({300}),
        "File does not exist\n",
        false,
        [](const std::vector<std::string>& prefix, const fs::path& directory) {
            std::vector<std::string> command = prefix;
            command.insert(command.end(), {editorPath(), "300"});
            return runProgram(command, directory);
        },
    };
}

std::vector<unsigned> decoded(const std::string& bytes) {
    std::vector<unsigned> entries;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        entries.push_back(static_cast<unsigned char>(bytes[at]) |
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8U);
    }
    return entries;
}

std::optional<std::vector<unsigned>> listedEntries(const fs::path& directory) {
    const ProgramRun run = runProgram({editorPath()}, directory, "D\n");
    if (!run.exited(0)) {
        return std::nullopt;
    }
    // Row lines carry their row number in the first four characters; the header line leaves
    // them blank.
    static const std::regex rowLine(R"(^ *(\d+)((?: {2,}\d+)+)$)");
    std::vector<unsigned> entries;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch row;
        if (line.size() > 4 && line[3] != ' ' && std::regex_match(line, row, rowLine)) {
            std::istringstream cells(row[2].str());
            for (unsigned entry = 0; cells >> entry;) {
                entries.push_back(entry);
            }
        }
    }
    return entries;
}

bool isTemporaryName(const std::string& name) {
    static const std::regex temporary(R"(^VERANTIS(\.BAK)?\.tmp-[A-Za-z0-9]{6}$)");
    return std::regex_match(name, temporary);
}

std::vector<std::string> otherNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name != "VERANTIS" && name != "VERANTIS.BAK") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}
