/*
 * Makes one open file's extended attributes match another's, working on both by descriptor. Both
 * name lists are taken before anything changes; names the source lacks are then removed from the
 * destination, and the source's values are set one by one through a shared buffer. The first
 * failure ends the copy, with the changes made so far left in place.
 */
#include "file_attributes.hpp"

#include <array>
#include <cstring>
#include <linux/limits.h>
#include <string_view>
#include <sys/types.h>
#include <sys/xattr.h>

namespace {

// The largest list of names and the largest value the system gives; one store at a time
// uses them.
using NameList = std::array<char, XATTR_LIST_MAX>;
NameList fromNames{};
NameList toNames{};
std::array<char, XATTR_SIZE_MAX> value{};

bool withoutAttributes(int code) { return code == ENOTSUP || code == ENOSYS; }

// The names of fd's attributes, each ended by a zero byte; none where the file system keeps
// none.
SysStatus namesOf(int fd, NameList& names, std::size_t& length) {
    length = 0;
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got < 0) {
        const SysStatus failure = sysFailure();
        // Unsupported counts as an empty list, so a source without attributes still has the
        // destination's extras removed.
        return withoutAttributes(failure.code) ? sysOk : failure;
    }
    length = static_cast<std::size_t>(got);
    return sysOk;
}

bool listed(const NameList& names, std::size_t length, std::string_view name) {
    for (std::size_t at = 0; at < length;) {
        // The view ends at the name's zero byte, hence the extra 1 in the step: "user.a" and
        // "user.b" start at 0 and 7, and length is 14.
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
        // ENODATA means the attribute is already gone, which is the state wanted.
        if (!listed(fromNames, fromLength, name) && ::fremovexattr(to, name) != 0 && errno != ENODATA) {
            return sysFailure();
        }
    }
    for (std::size_t at = 0; at < fromLength;) {
        const char* name = fromNames.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = ::fgetxattr(from, name, value.data(), value.size());
        // Flags 0 create the attribute or replace its value.
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            return sysFailure();
        }
    }
    return sysOk;
}
