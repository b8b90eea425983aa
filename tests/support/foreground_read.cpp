#include "foreground_read.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The start of a small /proc file; empty when it can't be read.
std::string readSmallFile(const std::string& path) {
    std::array<char, 512> buffer{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string();
}

// The process is asleep in read(2), or in ppoll(2) waiting to read, and belongs to group.
bool readingInGroup(const std::string& pid, pid_t group) {
    const std::string stat = readSmallFile("/proc/" + pid + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return false;
    }
    char state = 0;
    int parent = 0;
    int processGroup = 0;
    if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %d %d", &state, &parent, &processGroup) != 3 ||
        processGroup != group || state != 'S') {
        return false;
    }
    // The first field is the number of the system call the process sleeps in.
    const std::string call = readSmallFile("/proc/" + pid + "/syscall");
    // ("running" when it runs).
    const long number = !call.empty() && call[0] >= '0' && call[0] <= '9' ? std::atol(call.c_str()) : -1;
    return number == SYS_read || number == SYS_ppoll;
}

} // namespace

bool groupReading(pid_t group) {
    if (readingInGroup(std::to_string(group), group)) {
        return true;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && readingInGroup(entry->d_name, group)) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}
