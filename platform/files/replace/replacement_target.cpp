// ReplacementFile's second half: the temporary synced and put in place under the target's
// name (renamed over it, or linked in as a name that must not exist yet), or removed.
#include "platform/files/file_facts.hpp"
#include "platform/files/temporary/temporary_guard.hpp"
#include "platform/unsupported.hpp"
#include "replacement_file.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The last step before the temporary is put in place: a signal that came while it was
// written ends the run here, with the temporary removed.
SysStatus ReplacementFile::sync() {
    const SysStatus status = ::fsync(fd) == 0 ? sysOk : sysFailure();
    endIfSignalled();
    return status;
}

SysStatus ReplacementFile::replaceTarget() {
    SysStatus status = sync();
    if (!status.failed() && ::renameat(folder, tempName.data(), folder, targetName.data()) != 0) {
        status = refusedBy(sysFailure(), folderObject);
    }
    if (!status.failed()) {
        inPlace = true;
        dropName();
    }
    return finish(status);
}

SysStatus ReplacementFile::createTarget(NewName how) {
    SysStatus status = sync();
    if (!status.failed()) {
        status = putInPlaceAsNew(how);
    }
    return finish(status);
}

SysStatus ReplacementFile::putInPlaceAsNew(NewName how) {
    if (::linkat(folder, tempName.data(), folder, targetName.data(), 0) == 0) {
        // The target is in place; a temporary name that could not be dropped is only clutter
        // that the next store sweeps.
        inPlace = true;
        if (::unlinkat(folder, tempName.data(), 0) == 0) {
            dropName();
        }
        return sysOk;
    }
    const SysStatus refused = refusedBy(sysFailure(), folderObject);
    if (!fileSystemRefuses(refused.code)) {
        return refused;
    }
    // A file system without hard links: a rename that refuses to replace does the same.
    if (::renameat2(folder, tempName.data(), folder, targetName.data(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return refusedBy(sysFailure(), folderObject);
        }
        // Nor that (FUSE): only a name that the caller's lock keeps free may be renamed into.
        if (how == NewName::exclusive) {
            exclusiveRefused = true;
            return noExclusiveName;
        }
        return renameIntoFreeName();
    }
    inPlace = true;
    dropName();
    return sysOk;
}

// The target's name is free, and under the caller's lock no run takes it meanwhile.
SysStatus ReplacementFile::renameIntoFreeName() {
    FileFacts taken{};
    const SysStatus look = factsAt(folder, targetName.data(), taken);
    if (!look.failed()) {
        return sysFailure(EEXIST);
    }
    if (look.code != ENOENT) {
        return look;
    }
    if (::renameat(folder, tempName.data(), folder, targetName.data()) != 0) {
        return refusedBy(sysFailure(), folderObject);
    }
    inPlace = true;
    dropName();
    return sysOk;
}

SysStatus ReplacementFile::finish(SysStatus status) {
    if (status.failed()) {
        discard();
        return status;
    }
    // A temporary name left beside the target is a second name of it now: the next sweep's.
    dropName();
    // After the sync a close can hardly fail; where it does (a network folder), the write
    // may not have reached the file.
    if (::close(fd) != 0 && errno != EINTR) {
        status = sysFailure();
    }
    fd = -1;
    return status;
}

SysStatus ReplacementFile::syncFolder() const {
    return ::fsync(folder) == 0 ? sysOk : refusedBy(sysFailure(), folderObject);
}

void ReplacementFile::dropName() {
    named = false;
    releaseTemporaryGuard();
}

void ReplacementFile::discard() {
    if (named) {
        ::unlinkat(folder, tempName.data(), 0);
        dropName();
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
