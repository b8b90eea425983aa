// The system calls that entry-editor makes for a command-line add, and nothing else: open and
// read VERANTIS; open the folder, lock VERANTIS, check that the name still names it, read it
// again, read the folder for leftover temporaries, check the user and the folder; write the
// new content to a locked temporary file beside it with the signals that would remove it
// handled, sync it, rename it over VERANTIS, sync the folder, write the count line. The new
// number is put at the end unsorted.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void onSignal(int /*signal*/) {}

bool lock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    std::array<unsigned char, 2004> bytes{};
    const int file = ::open("VERANTIS", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        return 2;
    }
    ssize_t length = ::pread(file, bytes.data(), 2002, 0);
    if (length < 0 || ::pread(file, bytes.data() + length, 4, length) != 0) {
        return 2;
    }
    const int folder = ::open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    struct stat name {};
    if (folder < 0 || !lock(file) || ::fstat(file, &info) != 0 ||
        ::fstatat(folder, "VERANTIS", &name, AT_SYMLINK_NOFOLLOW) != 0 || name.st_ino != info.st_ino) {
        return 2;
    }
    length = ::pread(file, bytes.data(), 2002, 0);
    if (length < 0 || ::pread(file, bytes.data() + length, 4, length) != 0) {
        return 2;
    }
    std::array<char, 8192> listing{};
    while (::getdents64(folder, listing.data(), listing.size()) > 0) {
    }
    if (::geteuid() != info.st_uid || ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return 2;
    }
    const auto number = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    bytes[static_cast<std::size_t>(length)] = static_cast<unsigned char>(number & 0xFFU);
    bytes[static_cast<std::size_t>(length) + 1] = static_cast<unsigned char>(number >> 8U);
    length += 2;

    constexpr const char* temporary = "VERANTIS.tmp-baseline";
    const int replacement = ::openat(folder, temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    if (replacement < 0 || !lock(replacement) || ::fchmod(replacement, 0644) != 0 || ::fstat(replacement, &info) != 0 ||
        ::write(replacement, bytes.data(), static_cast<std::size_t>(length)) != length || ::fsync(replacement) != 0 ||
        ::renameat(folder, temporary, folder, "VERANTIS") != 0 || ::fsync(folder) != 0) {
        return 2;
    }
    ::close(replacement);
    ::close(file);
    ::close(folder);
    std::array<char, 64> line{};
    const int lineLength =
        std::snprintf(line.data(), line.size(), "The number of entries is %d\n", static_cast<int>(length / 2 - 1));
    return ::write(1, line.data(), static_cast<std::size_t>(lineLength)) == lineLength ? 0 : 2;
}
