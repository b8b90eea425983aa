#include "temporary_sweep.hpp"

#include "platform/file_lock.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A leftover temporary: one no live run holds, or a second name of the locked file itself,
// left by a first number killed between its link and the removal of its temporary name. That
// one is never opened here: where only POSIX record locks are had, closing any descriptor of
// the locked file would let go of the run's own lock.
bool removeLeftover(int folderFd, const char* name, const FileFacts* locked) {
    FileFacts facts{};
    if (factsAt(folderFd, name, facts).failed() || !S_ISREG(facts.mode)) {
        return false;
    }
    if (locked != nullptr && facts.sameFile(*locked)) {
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

int sweepTemporaries(int folderFd, std::span<const std::string_view> targets, const FileFacts* locked) {
    // A stream of its own on the folder; the offset it shares with folderFd goes back to the
    // start, so that any sweep sees the whole folder.
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* folder = own < 0 ? nullptr : ::fdopendir(own);
    if (folder == nullptr) {
        if (own >= 0) {
            ::close(own);
        }
        return 0;
    }
    ::rewinddir(folder);
    int removed = 0;
    // One thread, one stream: readdir is safe here (readdir_r is deprecated).
    // cppcheck-suppress readdirCalled
    for (const dirent* entry = nullptr; (entry = ::readdir(folder)) != nullptr;) {
        const std::string_view name = entry->d_name;
        const bool temporary =
            std::ranges::any_of(targets, [name](std::string_view target) { return isTemporaryOf(name, target); });
        if (temporary && removeLeftover(folderFd, entry->d_name, locked)) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}
