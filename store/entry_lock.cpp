// The lock a store takes: on the file the name VERANTIS leads to, checked against what the
// name was when the list was loaded.
#include "platform/file_lock.hpp"
#include "store_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Where the name VERANTIS leads now, checked against loaded, what it was at the load: the
// target's folder and leaf, and what the leaf is; links that may not lead there are refused.
// The folder part of a link is kept in linkFolder, which a diagnostic names.
SysStatus resolveName(LockedTarget& target, FileFacts& leaf, const NameFacts& loaded, PathBuffer& linkFolder) {
    NameFacts now{};
    PathBuffer link{};
    target.missing = false;
    const SysStatus walked = target.follow(EntryFile::fileName, now.kind, link, linkFolder);
    if (walked.failed() && now.kind != NameKind::symbolicLink) {
        return walked;
    }
    if (now.kind == NameKind::symbolicLink) {
        now.linkTarget = link.data();
    }
    switch (checkName(loaded, now)) {
    case NameCheck::removed:
        return removedMeanwhile;
    case NameCheck::kindChanged:
        return kindChanged;
    case NameCheck::unchanged:
        break;
    }
    if (walked.failed()) {
        return walked.code == ENOENT ? removedMeanwhile : walked;
    }
    if (now.kind == NameKind::missing) {
        target.missing = true;
        return sysOk;
    }
    if (const SysStatus status = factsAt(target.folder, target.leaf.data(), leaf); status.failed()) {
        return status.code == ENOENT ? removedMeanwhile : status;
    }
    return target.allows(leaf.owner) ? sysOk : plantedLink;
}

// Opens the file the name leads to now; none when it went between the look and the open.
SysStatus openNamed(LockedTarget& target, FileFacts& leaf, const NameFacts& loaded, PathBuffer& linkFolder) {
    if (const SysStatus status = resolveName(target, leaf, loaded, linkFolder); status.failed() || target.missing) {
        return status;
    }
    target.fd = ::openat(target.folder, target.leaf.data(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (target.fd < 0 && errno != ENOENT) {
        return errno == ELOOP ? kindChanged : sysFailure();
    }
    return sysOk;
}

} // namespace

// Locks the file the name leads to and makes sure, holding the lock, that the name still
// leads there: a run that stored meanwhile has put a new file in place, which is locked next.
SysStatus StoreSteps::lockTarget(EntryFile& file, LockedTarget& target) {
    target.here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target.here < 0) {
        return refusedBy(sysFailure(), currentFolder);
    }
    target.fd = file.fd; // the file the run loaded, when it has one
    file.fd = -1;
    const NameFacts loaded{file.loadedKind, file.loadedLink.data()};
    // Each turn after the first means that another run stored meanwhile, so all runs together
    // always get on, however many wait.
    for (;;) {
        FileFacts leaf{};
        if (target.fd < 0) {
            if (const SysStatus status = openNamed(target, leaf, loaded, file.linkFolder);
                status.failed() || target.missing) {
                return status;
            }
            if (target.fd < 0) {
                continue;
            }
        }
        if (const SysStatus status = lockFile(target.fd, LockKind::exclusive, file.waitNotice); status.failed()) {
            return status;
        }
        if (const SysStatus status = factsOf(target.fd, target.file); status.failed()) {
            return status;
        }
        if (const SysStatus status = resolveName(target, leaf, loaded, file.linkFolder);
            status.failed() || target.missing) {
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
