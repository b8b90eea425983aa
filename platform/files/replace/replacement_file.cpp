// ReplacementFile's first half: the temporary made, locked and guarded, given the target's
// owner, mode, attributes and flags, and written. Its name put in place: replacement_target.cpp.
#include "replacement_file.hpp"
#include "file_attributes.hpp"
#include "inode_flags.hpp"
#include "platform/file_lock.hpp"
#include "platform/files/file_facts.hpp"
#include "platform/files/temporary/temporary_guard.hpp"
#include "platform/files/temporary/temporary_name.hpp"
#include "platform/full_write.hpp"
#include "platform/unsupported.hpp"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int nameAttempts = 100;

// A file system that sets no mode on this file: none at all (FAT, exFAT), or not for this
// user (sshfs with default_permissions shows a new file as the ssh user's).
bool refusesModes(int code) { return fileSystemRefuses(code); }

} // namespace

SysStatus ReplacementFile::begin(int folderFd, const char* folderName, std::string_view target, mode_t mode) {
    return start(folderFd, folderName, target, mode);
}

SysStatus ReplacementFile::beginNew(int folderFd, const char* folderName, std::string_view target) {
    return start(folderFd, folderName, target, std::nullopt);
}

SysStatus ReplacementFile::start(int folderFd, const char* folderName, std::string_view target,
                                 std::optional<mode_t> mode) {
    discard();
    exclusiveRefused = false;
    modeRefused = false;
    folder = folderFd;
    folderObject = folderName;
    inPlace = false;
    if (const SysStatus copied = copyName(targetName, target); copied.failed()) {
        return copied;
    }
    return makeLocked(mode);
}

// Makes the temporary and guards it with the guard's signals held back in between, so that
// no signal ends the run with a temporary that nobody removes. errno tells why it could not
// be made.
bool ReplacementFile::makeGuarded(mode_t createMode) {
    int openErrno = 0;
    {
        const GuardedSignalsHeld held;
        fd = ::openat(folder, tempName.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        openErrno = errno;
        if (fd >= 0) {
            guardTemporary(folder, tempName.data());
        }
    }
    errno = openErrno;
    return fd >= 0;
}

// A sweep may find the temporary between its making and its lock: that one is left to the
// sweep, and the next name is tried. Locked and still there, no sweep removes it any more.
// Without a mode it is made as any new file in the folder is (0666 less the umask, or what
// the folder's default ACL gives); with one it is made private and then given it.
SysStatus ReplacementFile::makeLocked(std::optional<mode_t> mode) {
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        if (!nameTemporary(targetName.data(), tempName)) {
            return sysFailure(ENAMETOOLONG);
        }
        if (!makeGuarded(mode ? mode_t{0600} : mode_t{0666})) {
            if (errno == EEXIST) {
                continue;
            }
            return refusedBy(sysFailure(), folderObject);
        }
        // Where no lock can be had at all, the temporary goes on unlocked, as it must. A
        // sweep that took the temporary first holds its lock, or has let go of it after it
        // removed the only name.
        if (!tryLockFile(fd) && lockHeldByOther(errno)) {
            releaseTemporaryGuard();
            ::close(fd);
            fd = -1;
            continue;
        }
        FileFacts facts{};
        if (const SysStatus failure = factsOf(fd, facts); failure.failed()) {
            named = true;
            discard();
            return failure;
        }
        if (facts.links > 0) {
            break;
        }
        releaseTemporaryGuard();
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        return refusedBy(sysFailure(EEXIST), folderObject);
    }
    named = true;
    if (mode && ::fchmod(fd, *mode) != 0) {
        const SysStatus failure = sysFailure();
        if (!keepsModeAnyway(failure.code, *mode)) {
            modeRefused = refusesModes(failure.code);
            discard();
            return failure;
        }
    }
    return sysOk;
}

// A file system that keeps no modes (FAT, exFAT, NTFS without permissions) refuses to set one,
// and shows every file with the same: where the temporary shows the mode wanted, none is lost.
bool ReplacementFile::keepsModeAnyway(int code, mode_t mode) const {
    struct stat now {};
    return refusesModes(code) && ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == mode;
}

SysStatus ReplacementFile::keepAttributes(int source) { return copyAttributes(source, fd); }

SysStatus ReplacementFile::keepFlags(int source) { return copyInodeFlags(source, fd); }

ReplacementFile::KeptOwner ReplacementFile::keepOwner(uid_t owner, gid_t group) {
    struct stat now {};
    if (fd < 0 || ::fstat(fd, &now) != 0) {
        return {};
    }
    if (now.st_uid == owner && now.st_gid == group) {
        return {true, true};
    }
    // A user who may not give the file away may still give it a group they are in. The
    // permission bits are set again because a change of owner or group can clear the set-id
    // bits.
    const bool both = ::fchown(fd, owner, group) == 0;
    const bool groupOnly = !both && now.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) == 0;
    if (both || groupOnly) {
        ::fchmod(fd, now.st_mode & 07777);
    }
    return {both || now.st_uid == owner, both || groupOnly || now.st_gid == group};
}

SysStatus ReplacementFile::setMode(mode_t mode) {
    if (::fchmod(fd, mode) != 0) {
        const SysStatus failure = sysFailure();
        if (!keepsModeAnyway(failure.code, mode)) {
            return failure;
        }
    }
    return sysOk;
}

SysStatus ReplacementFile::write(std::span<const std::byte> bytes) {
    std::size_t written = 0;
    const SysStatus status = writeFully(fd, bytes, written);
    if (status.failed()) {
        discard();
    }
    return status;
}
