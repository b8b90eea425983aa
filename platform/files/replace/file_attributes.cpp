#include "file_attributes.hpp"
#include "platform/unsupported.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/limits.h>
#include <string_view>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The largest list of names and the largest value the system gives; one store at a time
// uses them.
using NameList = std::array<char, XATTR_LIST_MAX>;
NameList fromNames{};
NameList toNames{};
std::array<char, XATTR_SIZE_MAX> value{};

// The names of fd's attributes, each ended by a zero byte; none where the file system keeps
// none. The size is asked first: the system allocates as much as the buffer it is given, and
// most lists have no attribute at all.
SysStatus namesOf(int fd, NameList& names, std::size_t& length) {
    length = 0;
    ssize_t got = ::flistxattr(fd, nullptr, 0);
    if (got > 0) {
        got = ::flistxattr(fd, names.data(), std::min(names.size(), static_cast<std::size_t>(got)));
    }
    if (got < 0) {
        const SysStatus failure = sysFailure();
        return callUnsupported(failure.code) ? sysOk : failure;
    }
    length = static_cast<std::size_t>(got);
    return sysOk;
}

// The value of fd's attribute name into value, asked for at its size as namesOf does.
ssize_t valueOf(int fd, const char* name) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    return size <= 0 ? size
                     : ::fgetxattr(fd, name, value.data(), std::min(value.size(), static_cast<std::size_t>(size)));
}

// The system's list of attributes that copies leave alone, as cp and libattr read it: lines
// of "pattern action"; "skip" marks those no copy may write (security.evm, which only the
// kernel writes). Read once, its skipped patterns kept one after the other, each ended by a
// zero byte; where it can't be read, security.evm alone.
constexpr const char* systemList = "/etc/xattr.conf";
std::array<char, 8192> listText{};
std::array<char, 8192> skipList{};
bool skipListRead = false;

// The next word of text, which loses it and the blanks before it.
std::string_view nextWord(std::string_view& text) {
    const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

void readSkipList() {
    skipListRead = true;
    const int fd = ::open(systemList, O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, listText.data(), listText.size());
    if (fd >= 0) {
        ::close(fd);
    }
    if (got < 0) {
        std::snprintf(skipList.data(), skipList.size(), "security.evm");
        return;
    }
    std::string_view text(listText.data(), static_cast<std::size_t>(got));
    std::size_t used = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        line = line.substr(0, std::min(line.find('#'), line.size()));
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::string_view pattern = nextWord(line);
        if (nextWord(line) != "skip" || pattern.empty()) {
            continue;
        }
        if (used + pattern.size() + 1 >= skipList.size()) {
            break;
        }
        std::copy(pattern.begin(), pattern.end(), skipList.begin() + static_cast<std::ptrdiff_t>(used));
        used += pattern.size() + 1;
    }
}

bool leftToSystem(const char* name) {
    if (!skipListRead) {
        readSkipList();
    }
    for (std::size_t at = 0; at < skipList.size() && skipList[at] != '\0';) {
        const char* pattern = skipList.data() + at;
        if (::fnmatch(pattern, name, 0) == 0) {
            return true;
        }
        at += std::strlen(pattern) + 1;
    }
    return false;
}

bool listed(const NameList& names, std::size_t length, std::string_view name) {
    for (std::size_t at = 0; at < length;) {
        const std::string_view each(names.data() + at);
        if (each == name) {
            return true;
        }
        at += each.size() + 1;
    }
    return false;
}

} // namespace

SysStatus copyAttributes(int from, int to) {
    std::size_t fromLength = 0;
    std::size_t toLength = 0;
    if (const SysStatus status = namesOf(from, fromNames, fromLength); status.failed()) {
        return status;
    }
    if (const SysStatus status = namesOf(to, toNames, toLength); status.failed()) {
        return status;
    }
    for (std::size_t at = 0; at < toLength;) {
        const char* name = toNames.data() + at;
        at += std::strlen(name) + 1;
        if (!leftToSystem(name) && !listed(fromNames, fromLength, name) && ::fremovexattr(to, name) != 0 &&
            errno != ENODATA) {
            return sysFailure();
        }
    }
    for (std::size_t at = 0; at < fromLength;) {
        const char* name = fromNames.data() + at;
        at += std::strlen(name) + 1;
        if (leftToSystem(name)) {
            continue;
        }
        const ssize_t size = valueOf(from, name);
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            return sysFailure();
        }
    }
    return sysOk;
}
