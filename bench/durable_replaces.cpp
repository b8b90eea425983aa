// The floor for many adds at once: COUNT durable replaces of a 2000-byte VERANTIS one after
// another in one process, each a new temporary written, synced, renamed over it and the
// folder synced, and nothing else.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    const std::array<unsigned char, 2000> bytes{};
    const int folder = ::open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (folder < 0) {
        return 2;
    }
    constexpr const char* temporary = "VERANTIS.tmp-durable";
    for (long run = 0; run < count; ++run) {
        const int file = ::openat(folder, temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(file) != 0 || ::renameat(folder, temporary, folder, "VERANTIS") != 0 || ::fsync(folder) != 0) {
            return 2;
        }
        ::close(file);
    }
    ::close(folder);
    return 0;
}
