#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory named prefix-XXXXXX under the system's temporary directory for one test,
// removed with everything in it when the object goes. Throws std::system_error when it can't
// be made.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::string_view prefix = "entry-tools");
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return root; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return root / name; }

    // Creates or replaces the file name with exactly bytes.
    void write(std::string_view name, std::string_view bytes) const;
    // The file's bytes; nothing when there is no file of that name (or it can't be read).
    [[nodiscard]] std::optional<std::string> read(std::string_view name) const;
    // The names in the directory, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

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

// ScratchDirectory::write and read for a file anywhere.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path);

// A data file holding entries: 2 bytes each, low byte first.
[[nodiscard]] std::string entryBytes(std::span<const std::uint16_t> entries);

// count distinct ascending entries spread over the whole range 0 to 65535.
[[nodiscard]] std::vector<std::uint16_t> spreadEntries(int count);

// The grid's row line as the listing shows it: the row number in four places, then each
// entry in seven.
[[nodiscard]] std::string rowText(int row, std::span<const std::uint16_t> entries);

// The grid's header line: four blanks and the column numbers 1 to 10, each in seven places.
inline constexpr std::string_view headerText =
    "          1      2      3      4      5      6      7      8      9     10";

// Whether a test can mount a FUSE file system over a scratch directory: /dev/fuse opens and
// the tests run as root.
[[nodiscard]] bool fuseAvailable();
