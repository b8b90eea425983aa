// The lock a store takes: on the file the name VERANTIS leads to, checked against what the
// name was when the list was loaded.
#include "locked_target.hpp"
#include "platform/file_lock.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int linkLevels = 40;

// A name longer than the buffer is no name a folder can hold: refused, never cut to another.
bool copyName(NameBuffer& into, const char* name) {
    const int length = std::snprintf(into.data(), into.size(), "%s", name);
    return length >= 0 && static_cast<std::size_t>(length) < into.size();
}

} // namespace

SysStatus EntryFile::LockedTarget::followLinks(PathBuffer& text, PathBuffer& firstFolder) {
    closeFolder();
    folder = here;
    for (int level = 0; level < linkLevels; ++level) {
        const char* slash = std::strrchr(text.data(), '/');
        const char* name = slash == nullptr ? text.data() : slash + 1;
        if (!copyName(leaf, name)) {
            return sysFailure(ENAMETOOLONG);
        }
        if (slash != nullptr) {
            const auto length = static_cast<std::size_t>(std::max<std::ptrdiff_t>(slash - text.data(), 1));
            text[length] = '\0';
            const int next = ::openat(folder, text.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                return sysFailure();
            }
            if (level == 0) {
                std::snprintf(firstFolder.data(), firstFolder.size(), "%s", text.data());
                folderName = firstFolder.data();
            }
            closeFolder();
            folder = next;
        }
        const ssize_t length = ::readlinkat(folder, leaf.data(), text.data(), text.size() - 1);
        if (length < 0) {
            return errno == EINVAL || errno == ENOENT ? sysOk : sysFailure();
        }
        text[static_cast<std::size_t>(length)] = '\0';
    }
    return sysFailure(ELOOP);
}

// Where the name VERANTIS leads now, checked against what it was at the load: the target's
// folder and leaf, and what the leaf is.
SysStatus EntryFile::resolveName(LockedTarget& target, FileFacts& leaf) {
    NameFacts now{};
    PathBuffer link{};
    target.missing = false;
    if (const SysStatus status = factsAt(target.here, fileName, leaf); status.failed()) {
        if (status.code != ENOENT) {
            return status;
        }
    } else if (S_ISLNK(leaf.mode)) {
        const ssize_t length = ::readlinkat(target.here, fileName, link.data(), link.size() - 1);
        if (length < 0) {
            return sysFailure();
        }
        now = {NameKind::symbolicLink, std::string_view(link.data(), static_cast<std::size_t>(length))};
    } else {
        now.kind = S_ISREG(leaf.mode) ? NameKind::regularFile : NameKind::other;
    }
    switch (checkName({loadedKind, loadedLink.data()}, now)) {
    case NameCheck::removed:
        return removedMeanwhile;
    case NameCheck::kindChanged:
        return kindChanged;
    case NameCheck::unchanged:
        break;
    }
    if (now.kind == NameKind::missing) {
        target.missing = true;
        return sysOk;
    }
    if (now.kind == NameKind::regularFile) {
        target.closeFolder();
        target.folder = target.here;
        copyName(target.leaf, fileName);
        return sysOk;
    }
    if (const SysStatus status = target.followLinks(link, linkFolder); status.failed()) {
        return status;
    }
    const SysStatus status = factsAt(target.folder, target.leaf.data(), leaf);
    return status.code == ENOENT ? removedMeanwhile : status;
}

// Opens the file the name leads to now; none when it went between the look and the open.
SysStatus EntryFile::openNamed(LockedTarget& target, FileFacts& leaf) {
    if (const SysStatus status = resolveName(target, leaf); status.failed() || target.missing) {
        return status;
    }
    target.fd = ::openat(target.folder, target.leaf.data(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (target.fd < 0 && errno != ENOENT) {
        return errno == ELOOP ? kindChanged : sysFailure();
    }
    return sysOk;
}

// Locks the file the name leads to and makes sure, holding the lock, that the name still
// leads there: a run that stored meanwhile has put a new file in place, which is locked next.
SysStatus EntryFile::lockTarget(LockedTarget& target) {
    target.here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target.here < 0) {
        return refusedBy(sysFailure(), currentFolder);
    }
    target.fd = fd; // the file the run loaded, when it has one
    fd = -1;
    // Each turn after the first means that another run stored meanwhile, so all runs together
    // always get on, however many wait.
    for (;;) {
        FileFacts leaf{};
        if (target.fd < 0) {
            if (const SysStatus status = openNamed(target, leaf); status.failed() || target.missing) {
                return status;
            }
            if (target.fd < 0) {
                continue;
            }
        }
        if (const SysStatus status = lockFile(target.fd, LockKind::exclusive, waitNotice); status.failed()) {
            return status;
        }
        if (const SysStatus status = factsOf(target.fd, target.file); status.failed()) {
            return status;
        }
        if (const SysStatus status = resolveName(target, leaf); status.failed() || target.missing) {
            return status;
        }
        if (!S_ISREG(leaf.mode)) {
            return kindChanged;
        }
        if (leaf.sameFile(target.file)) {
            return sysOk;
        }
        target.closeFile();
    }
}
