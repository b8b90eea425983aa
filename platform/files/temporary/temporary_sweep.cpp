#include "temporary_sweep.hpp"

#include "platform/file_lock.hpp"
#include "temporary_guard.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr time_t settledSeconds = 60;
constexpr int probeAttempts = 100;

// The latest change a temporary may show to be swept (the rule of temporary_sweep.hpp): none
// where the lock alone tells a live run's temporary. By the folder's own clock, so that only a
// run stopped that long can lose its temporary to a sweep; where that clock can't be read,
// nothing may be swept.
struct SweepRule {
    bool byAge = false;
    std::optional<timespec> latest;
};

// A temporary of target made, looked at and removed with the guard's signals held back, so
// that no signal leaves it behind; its mtime is the folder's now.
std::optional<timespec> folderNow(int folderFd, std::string_view target) {
    NameBuffer name{};
    const GuardedSignalsHeld held;
    for (int attempt = 0; attempt < probeAttempts && nameTemporary(target, name); ++attempt) {
        const int fd = ::openat(folderFd, name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return std::nullopt;
        }
        FileFacts facts{};
        const bool known = !factsOf(fd, facts).failed();
        ::unlinkat(folderFd, name.data(), 0);
        ::close(fd);
        return known ? std::optional<timespec>(facts.modified) : std::nullopt;
    }
    return std::nullopt;
}

SweepRule ruleFor(int folderFd, std::string_view target) {
    if (!locksMayNotReachAcross(folderFd)) {
        return {};
    }
    const std::optional<timespec> now = folderNow(folderFd, target);
    if (!now) {
        return {.byAge = true, .latest = std::nullopt};
    }
    return {.byAge = true, .latest = timespec{now->tv_sec - settledSeconds, now->tv_nsec}};
}

bool sweptByAge(const SweepRule& rule, const FileFacts& facts) {
    if (!rule.byAge) {
        return true;
    }
    if (!rule.latest) {
        return false;
    }
    const timespec& changed = facts.modified;
    return changed.tv_sec < rule.latest->tv_sec ||
           (changed.tv_sec == rule.latest->tv_sec && changed.tv_nsec <= rule.latest->tv_nsec);
}

// A leftover temporary: one no live run holds, or a second name of the locked file itself,
// left by a first number killed between its link and the removal of its temporary name. That
// one is never opened here: where only POSIX record locks are had, closing any descriptor of
// the locked file would let go of the run's own lock.
bool removeLeftover(int folderFd, const char* name, const FileFacts* locked, const SweepRule& rule) {
    FileFacts facts{};
    if (factsAt(folderFd, name, facts).failed() || !S_ISREG(facts.mode) || !sweptByAge(rule, facts)) {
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
    if (targets.empty()) {
        return 0;
    }
    const SweepRule rule = ruleFor(folderFd, targets.front());
    if (rule.byAge && !rule.latest) {
        return 0;
    }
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
        if (temporary && removeLeftover(folderFd, entry->d_name, locked, rule)) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}
