#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct DetachedRun {
    int status = -1; // the wait status
    std::string standardOutput;
    std::string standardError;
};

// Runs program with arguments in directory and waits for it to end (10 seconds at most, then
// it is killed). It runs in a session of its own, so it has no controlling terminal, with every
// signal at its default action and the test's environment; input is its whole standard input,
// and its standard output and standard error are taken as bytes.
[[nodiscard]] DetachedRun runDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& directory, std::string_view input);
