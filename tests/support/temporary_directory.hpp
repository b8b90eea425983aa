#pragma once

#include <filesystem>
#include <string>

// A directory of its own for one test, removed with everything in it when the test ends.
class TemporaryDirectory {
public:
    // Makes a new directory named prefix-XXXXXX in the system's temporary folder.
    explicit TemporaryDirectory(const std::string& prefix);
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

// Works in a directory for as long as it lives, then goes back to the one it found.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& directory);
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory();

private:
    std::filesystem::path previous;
};

// Writes bytes as the whole content of the file at path.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of the file at path; empty when there is none.
[[nodiscard]] std::string readFile(const std::filesystem::path& path);
