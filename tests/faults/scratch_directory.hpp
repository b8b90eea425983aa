#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// A directory of its own under the system's temporary directory, removed with the object
// (made writable first, so that a test may take write permission away).
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& label);
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return root; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return root / name; }

    void write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;

    // The content of a regular file, or nothing when there is no file of that name.
    [[nodiscard]] std::optional<std::string> read(const std::string& name) const;

    // Removes everything inside the directory.
    void clear() const;

    // Every name below the directory with its type, permission bits and content (a link's
    // target): two equal snapshots mean nothing in the directory changed.
    [[nodiscard]] std::string snapshot() const;

private:
    std::filesystem::path root;
};

// The bytes of a list as the data file holds it: two bytes an entry, low byte first.
[[nodiscard]] std::string fileBytes(std::initializer_list<unsigned> entries);
