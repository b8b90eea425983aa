// The system calls that entry-editor makes for a command-line add, and nothing else: open and
// read VERANTIS, write the new content to a temporary file beside it, sync it, rename it over
// VERANTIS, sync the folder, write the count line. The new number is put at the end unsorted.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    std::array<unsigned char, 2004> bytes{};
    const int file = ::open("VERANTIS", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return 2;
    }
    ssize_t length = ::pread(file, bytes.data(), 2002, 0);
    if (length < 0 || ::pread(file, bytes.data() + length, 4, length) != 0) {
        return 2;
    }
    const auto number = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    bytes[static_cast<std::size_t>(length)] = static_cast<unsigned char>(number & 0xFFU);
    bytes[static_cast<std::size_t>(length) + 1] = static_cast<unsigned char>(number >> 8U);
    length += 2;

    constexpr const char* temporary = "VERANTIS.tmp-baseline";
    const int replacement = ::open(temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (replacement < 0 || ::write(replacement, bytes.data(), static_cast<std::size_t>(length)) != length ||
        ::fsync(replacement) != 0 || ::close(replacement) != 0 || ::rename(temporary, "VERANTIS") != 0) {
        return 2;
    }
    const int folder = ::open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (folder < 0 || ::fsync(folder) != 0) {
        return 2;
    }
    ::close(folder);
    ::close(file);
    std::array<char, 64> line{};
    const int lineLength =
        std::snprintf(line.data(), line.size(), "The number of entries is %d\n", static_cast<int>(length / 2 - 1));
    return ::write(1, line.data(), static_cast<std::size_t>(lineLength)) == lineLength ? 0 : 2;
}
