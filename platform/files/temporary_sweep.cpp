#include "temporary_sweep.hpp"

#include "file_lock.hpp"
#include "temporary_name.hpp"

#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// target.tmp-XXXXXX, or target.BAK.tmp-XXXXXX beside it, for target the data file's name.
bool isTemporaryOf(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) {
        return false;
    }
    name.remove_prefix(target.size());
    if (name.starts_with(".BAK.")) {
        name.remove_prefix(4);
    }
    if (!name.starts_with(temporaryMark) || name.size() != temporaryMark.size() + randomLetters) {
        return false;
    }
    return name.substr(temporaryMark.size()).find_first_not_of(letters) == std::string_view::npos;
}

// A leftover temporary: one no live run holds, or a second name of the locked file itself,
// left by a first number killed between its link and the removal of its temporary name. That
// one is never opened here: where only POSIX record locks are had, closing any descriptor of
// the locked file would let go of the run's own lock.
bool removeLeftover(int folderFd, const char* name, const struct stat& locked) {
    struct stat info {};
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (info.st_dev == locked.st_dev && info.st_ino == locked.st_ino) {
        return ::unlinkat(folderFd, name, 0) == 0;
    }
    const int fd = ::openat(folderFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    const bool removed = tryLockFile(fd) && ::unlinkat(folderFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int sweepTemporaries(int folderFd, std::string_view target, const struct stat& locked) {
    // The folder's own descriptor is read from where it stands (its start, for a store's one
    // sweep): its offset matters to nothing else.
    int removed = 0;
    std::array<char, 8192> buffer{};
    for (ssize_t got = 0; (got = ::getdents64(folderFd, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at); // NOLINT
            at += entry->d_reclen;
            if (isTemporaryOf(entry->d_name, target) && removeLeftover(folderFd, entry->d_name, locked)) {
                ++removed;
            }
        }
    }
    return removed;
}
