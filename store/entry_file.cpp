// EntryFile's reading half: the opens and the load, all that entry-printer links of the
// store. Nothing here may reach the write path (entry_store.cpp, entry_create.cpp).
#include "entry_file.hpp"
#include "file_bytes.hpp"
#include "link_path.hpp"
#include "list_encoding.hpp"
#include "platform/file_lock.hpp"
#include "platform/unsupported.hpp"
#include "store_reasons.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int openFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool writeRefused(int code) { return code == EACCES || code == EPERM || code == EROFS || code == ETXTBSY; }

bool withoutLocks(int code) { return code == ENOLCK || callUnsupported(code); }

// Opens leaf in folder, the file at the end of the links, as fd for reading and writing, or
// for reading alone when writing is refused (why in writeRefusal); a link put in its place
// meanwhile is not followed.
EntryFile::OpenResult openLeaf(int folder, const char* leaf, bool link, int& fd, SysStatus& writeRefusal) {
    fd = ::openat(folder, leaf, O_RDWR | O_NOFOLLOW | openFlags);
    if (fd >= 0) {
        return {sysOk, false};
    }
    const SysStatus failure = sysFailure();
    if (writeRefused(failure.code)) {
        fd = ::openat(folder, leaf, O_RDONLY | O_NOFOLLOW | openFlags);
        writeRefusal = failure;
    }
    if (fd >= 0) {
        return {sysOk, false};
    }
    const bool dangling = failure.code == ENOENT && link;
    return {dangling ? danglingLink : failure, failure.code == ENOENT && !dangling};
}

} // namespace

EntryFile::OpenResult EntryFile::openForUpdate() {
    releaseFile();
    LinkPath path;
    PathBuffer firstFolder{};
    const SysStatus walked = path.follow(fileName, loadedKind, loadedLink, firstFolder);
    const bool link = loadedKind == NameKind::symbolicLink;
    if (walked.failed() || loadedKind == NameKind::missing) {
        const bool dangling = link && walked.code == ENOENT;
        return {dangling ? danglingLink : walked.failed() ? walked : sysFailure(ENOENT), !walked.failed()};
    }
    // Decided before the open on the file found, and again after it on the file opened.
    if (path.leafFound && !path.allows(path.leafOwner)) {
        return {plantedLink, false};
    }
    if (const OpenResult opened = openLeaf(path.folder, path.leaf.data(), link, fd, writeRefusal);
        opened.status.failed()) {
        return opened;
    }
    struct stat info {};
    const SysStatus failure = ::fstat(fd, &info) != 0     ? sysFailure()
                              : !path.allows(info.st_uid) ? plantedLink
                              : S_ISREG(info.st_mode)     ? sysOk
                                                          : notRegularFile;
    if (failure.failed()) {
        releaseFile();
        return {failure, false};
    }
    lockedRead = true;
    return {sysOk, false};
}

SysStatus EntryFile::openForReading() {
    releaseFile();
    LinkPath path;
    NameKind kind = NameKind::missing;
    PathBuffer text{};
    PathBuffer firstFolder{};
    if (const SysStatus walked = path.follow(fileName, kind, text, firstFolder); walked.failed()) {
        return walked;
    }
    // A link that may not lead to the file is refused by the load, as a file that can't be read.
    if (path.leafFound && !path.allows(path.leafOwner)) {
        loadRefusal = plantedLink;
        return sysOk;
    }
    fd = ::openat(path.folder, path.leaf.data(), O_RDONLY | O_NOFOLLOW | openFlags);
    if (fd < 0) {
        return sysFailure();
    }
    // A FIFO or a device would wait or never end; a directory fails in the load as it is.
    struct stat info {};
    const bool looked = ::fstat(fd, &info) == 0;
    if (looked && !path.allows(info.st_uid)) {
        releaseFile();
        loadRefusal = plantedLink;
        return sysOk;
    }
    if (looked && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        loadRefusal = notRegularFile;
    }
    lockedRead = S_ISREG(info.st_mode);
    return sysOk;
}

SysStatus EntryFile::load(EntryList& list) {
    list.count = 0;
    if (loadRefusal.failed()) {
        return loadRefusal;
    }
    // Under a shared lock, so that a list being written where it stands is read whole; let go
    // of at once, as the store takes its own. Where the file system has no locks no store can
    // write the list, so it is read without.
    if (lockedRead) {
        const SysStatus locked = lockFile(fd, LockKind::shared, waitNotice);
        if (locked.failed() && !withoutLocks(locked.code)) {
            return locked;
        }
    }
    FileBytes bytes{};
    std::size_t length = 0;
    const SysStatus status = readFrom(fd, bytes, length);
    if (lockedRead) {
        unlockFile(fd);
    }
    if (status.failed()) {
        return status;
    }
    return decode(std::span<const std::byte>(bytes).first(length), list);
}

void EntryFile::releaseFile() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    creating = false;
    lockedRead = false;
    writeRefusal = sysOk;
    loadRefusal = sysOk;
}
