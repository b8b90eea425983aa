/*
 * Gives tests a scratch folder, a scoped change of working directory, whole-file reading and
 * writing, and the bytes and listing text that belong to a set of 16-bit entries. ScratchDirectory
 * puts its root before a name and leaves the work to writeFile and readFile. One vector of entries
 * can go to both entryBytes and rowText, so a test can derive a data file and its expected row
 * from the same numbers. The working directory belongs to the whole process, so a change affects
 * every thread.
 */
#include "scratch_directory.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, which afterwards
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the process if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void ScratchDirectory::write(std::string_view name, std::string_view bytes) const { writeFile(root / name, bytes); }

std::optional<std::string> ScratchDirectory::read(std::string_view name) const { return readFile(root / name); }

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        found.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no particular order; sorting lets a test compare the
    // list directly.
    std::sort(found.begin(), found.end());
    return found;
}

// The old directory is read before the change. If the change throws, the destructor does not run.
WorkingDirectory::WorkingDirectory(const std::filesystem::path& directory) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream buffers, so a write error may show only at the flush. A failed open is caught here
    // too, and EIO stands for whatever the cause was.
    if (!out.flush()) {
        throw std::system_error(EIO, std::generic_category(), "write " + path.string());
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // On Linux a directory can be opened for reading, so the stream test alone would let it
    // through. An empty file gives an empty string, not nullopt.
    if (!in || std::filesystem::is_directory(path)) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string entryBytes(std::span<const std::uint16_t> entries) {
    std::string bytes;
    for (const std::uint16_t entry : entries) {
        // 0x1234 becomes the bytes 34 12 on any host, whatever its own byte order.
        bytes += static_cast<char>(entry & 0xFFU);
        bytes += static_cast<char>(entry >> 8U);
    }
    return bytes;
}

std::vector<std::uint16_t> spreadEntries(int count) {
    std::vector<std::uint16_t> entries;
    for (int at = 0; at < count; ++at) {
        // The added 0 to 54 makes the steps uneven, yet the order holds: the smallest step, from
        // 444 to 455, is 11. Up to 1009 entries fit, the last being 65520; past that the cast
        // would wrap.
        entries.push_back(static_cast<std::uint16_t>(at * 65 + (at % 7) * 9));
    }
    return entries;
}

std::string rowText(int row, std::span<const std::uint16_t> entries) {
    std::array<char, 16> field{};
    std::snprintf(field.data(), field.size(), "%4d", row);
    std::string text = field.data();
    for (const std::uint16_t entry : entries) {
        // An entry has at most five digits, so at least two blanks separate neighbours.
        std::snprintf(field.data(), field.size(), "%7u", static_cast<unsigned>(entry));
        text += field.data();
    }
    return text;
}

bool fuseAvailable() {
    // Opening the device tests more than its presence: the node can exist while access to it is
    // refused.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        return false;
    }
    ::close(fuse);
    return ::geteuid() == 0;
}
