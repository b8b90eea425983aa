#include "replacement_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* temporarySuffix = ".tmp-XXXXXX";

// Writes the directory part of path (or "." when there is none) into directory.
void directoryOf(const char* path, PathBuffer& directory) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(directory.data(), directory.size(), ".");
    } else if (slash == path) {
        std::snprintf(directory.data(), directory.size(), "/");
    } else {
        std::snprintf(directory.data(), directory.size(), "%.*s", static_cast<int>(slash - path), path);
    }
}

} // namespace

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

SysStatus ReplacementFile::begin(const char* target, mode_t mode) {
    discard();
    const int needed = std::snprintf(tempPath.data(), tempPath.size(), "%s%s", target, temporarySuffix);
    if (needed < 0 || static_cast<std::size_t>(needed) >= tempPath.size()) {
        return sysFailure("open", ENAMETOOLONG);
    }
    std::snprintf(targetPath.data(), targetPath.size(), "%s", target);
    fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        return sysFailure("open");
    }
    named = true;
    if (::fchmod(fd, mode) != 0) {
        const SysStatus failure = sysFailure("fchmod");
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
            const SysStatus failure = sysFailure("write");
            discard();
            return failure;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return sysOk;
}

SysStatus ReplacementFile::syncAndClose() {
    SysStatus status = sysOk;
    if (::fsync(fd) != 0) {
        status = sysFailure("fsync");
    }
    if (::close(fd) != 0) {
        keepFirst(status, sysFailure("close"));
    }
    fd = -1;
    return status;
}

// The directory is opened before the new name goes in, so that nothing but its sync can fail
// once the new file stands in place.
SysStatus ReplacementFile::openDirectory(int& directoryFd) const {
    PathBuffer directory{};
    directoryOf(targetPath.data(), directory);
    directoryFd = ::open(directory.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return directoryFd < 0 ? sysFailure("open") : sysOk;
}

SysStatus ReplacementFile::replaceTarget() {
    int directoryFd = -1;
    SysStatus status = syncAndClose();
    if (!status.failed()) {
        status = openDirectory(directoryFd);
    }
    if (!status.failed() && ::rename(tempPath.data(), targetPath.data()) != 0) {
        status = sysFailure("rename");
    }
    if (!status.failed()) {
        named = false;
    }
    return finish(status, directoryFd);
}

SysStatus ReplacementFile::createTarget() {
    int directoryFd = -1;
    SysStatus status = syncAndClose();
    if (!status.failed()) {
        status = openDirectory(directoryFd);
    }
    if (!status.failed()) {
        status = putInPlaceAsNew();
    }
    return finish(status, directoryFd);
}

SysStatus ReplacementFile::putInPlaceAsNew() {
    if (::link(tempPath.data(), targetPath.data()) == 0) {
        // The target is in place; a temporary name that could not be dropped is only clutter.
        if (::unlink(tempPath.data()) == 0) {
            named = false;
        }
        return sysOk;
    }
    const SysStatus refused = sysFailure("link");
    if (refused.code != EPERM && refused.code != EOPNOTSUPP) {
        return refused;
    }
    // A file system without hard links: a rename that refuses to replace does the same.
    if (::renameat2(AT_FDCWD, tempPath.data(), AT_FDCWD, targetPath.data(), RENAME_NOREPLACE) != 0) {
        return errno == EINVAL || errno == ENOSYS ? refused : sysFailure("rename");
    }
    named = false;
    return sysOk;
}

SysStatus ReplacementFile::finish(SysStatus status, int directoryFd) {
    if (status.failed()) {
        discard();
    } else if (::fsync(directoryFd) != 0) {
        status = sysFailure("fsync");
    }
    if (directoryFd >= 0) {
        ::close(directoryFd);
    }
    return status;
}

void ReplacementFile::discard() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (named) {
        ::unlink(tempPath.data());
        named = false;
    }
}
