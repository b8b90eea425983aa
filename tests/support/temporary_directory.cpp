/*
 * Gives a test a temporary folder, a scoped change of working directory and whole-file reading and
 * writing. Setup and write failures throw, while the destructors drop filesystem errors.
 */
#include "temporary_directory.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the X characters within pattern itself, which is why root is taken from it
    // only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    }
    root = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

WorkingDirectory::WorkingDirectory(const fs::path& directory) : previous(fs::current_path()) {
    fs::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous, ignored);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors still hidden by buffering, and a failed open also ends up here.
    if (!out.flush()) {
        throw std::runtime_error("writing " + path.string() + " failed");
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that did not open yields no characters, so a missing file and an empty one look the
    // same to the caller.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
