#include "replacement_file.hpp"
#include "file_lock.hpp"
#include "temporary_guard.hpp"
#include "temporary_name.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int nameAttempts = 100;

// Six letters from the clock, the process and a counter: unique enough for O_EXCL to settle.
void fillRandomLetters(char* at, unsigned attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The address of a local differs from process to process (address space layout).
    const auto place = reinterpret_cast<std::uintptr_t>(&now); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
                              static_cast<unsigned long long>(place) << 7U ^ attempt * 0xBF58476D1CE4E5B9ULL;
    for (std::size_t letter = 0; letter < randomLetters; ++letter) {
        at[letter] = letters[bits % letters.size()];
        bits /= letters.size();
    }
}

} // namespace

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

SysStatus ReplacementFile::begin(int folderFd, const char* folderName, std::string_view target, mode_t mode) {
    discard();
    folder = folderFd;
    folderObject = folderName;
    const int length =
        std::snprintf(targetName.data(), targetName.size(), "%.*s", static_cast<int>(target.size()), target.data());
    const int tempLength = std::snprintf(tempName.data(), tempName.size(), "%s%.*sXXXXXX", targetName.data(),
                                         static_cast<int>(temporaryMark.size()), temporaryMark.data());
    if (length < 0 || tempLength < 0 || static_cast<std::size_t>(tempLength) >= tempName.size()) {
        return sysFailure(ENAMETOOLONG);
    }
    char* random = tempName.data() + tempLength - randomLetters;
    for (unsigned attempt = 0; fd < 0 && attempt < nameAttempts; ++attempt) {
        fillRandomLetters(random, attempt);
        fd = ::openat(folder, tempName.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return refusedBy(sysFailure(), folderObject);
        }
    }
    if (fd < 0) {
        return refusedBy(sysFailure(EEXIST), folderObject);
    }
    named = true;
    guardTemporary(folder, tempName.data());
    // A new file is free: the lock only tells other runs' sweeps that it is in use.
    (void)tryLockFile(fd);
    if (::fchmod(fd, mode) != 0) {
        const SysStatus failure = sysFailure();
        discard();
        return failure;
    }
    return sysOk;
}

void ReplacementFile::keepOwner(uid_t owner, gid_t group) {
    if (fd >= 0) {
        // A user who may not give the file away keeps it; the permission bits are set again
        // because a change of owner can clear the set-id bits.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (now.st_uid != owner || now.st_gid != group) && ::fchown(fd, owner, group) == 0) {
            ::fchmod(fd, now.st_mode & 07777);
        }
    }
}

SysStatus ReplacementFile::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const SysStatus failure = sysFailure();
            discard();
            return failure;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return sysOk;
}

SysStatus ReplacementFile::sync() { return ::fsync(fd) == 0 ? sysOk : sysFailure(); }

SysStatus ReplacementFile::replaceTarget() {
    SysStatus status = sync();
    if (!status.failed() && ::renameat(folder, tempName.data(), folder, targetName.data()) != 0) {
        status = refusedBy(sysFailure(), folderObject);
    }
    if (!status.failed()) {
        dropName();
    }
    return finish(status);
}

SysStatus ReplacementFile::createTarget() {
    SysStatus status = sync();
    if (!status.failed()) {
        status = putInPlaceAsNew();
    }
    return finish(status);
}

SysStatus ReplacementFile::putInPlaceAsNew() {
    if (::linkat(folder, tempName.data(), folder, targetName.data(), 0) == 0) {
        // The target is in place; a temporary name that could not be dropped is only clutter
        // that the next store sweeps.
        if (::unlinkat(folder, tempName.data(), 0) == 0) {
            dropName();
        }
        return sysOk;
    }
    const SysStatus refused = refusedBy(sysFailure(), folderObject);
    if (refused.code != EPERM && refused.code != EOPNOTSUPP) {
        return refused;
    }
    // A file system without hard links: a rename that refuses to replace does the same.
    if (::renameat2(folder, tempName.data(), folder, targetName.data(), RENAME_NOREPLACE) != 0) {
        return errno == EINVAL || errno == ENOSYS ? refused : refusedBy(sysFailure(), folderObject);
    }
    dropName();
    return sysOk;
}

// The temporary stays open, and so locked, until the new file stands and the folder is synced.
SysStatus ReplacementFile::finish(SysStatus status) {
    if (status.failed()) {
        discard();
        return status;
    }
    if (::fsync(folder) != 0) {
        status = refusedBy(sysFailure(), folderObject);
    }
    ::close(fd);
    fd = -1;
    return status;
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
