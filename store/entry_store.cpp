// EntryFile's stores: the lock on VERANTIS, the re-read of the list as it stands, the change
// applied to it, and the new list put in place (replaced, or written where it stands).
#include "locked_target.hpp"
#include "platform/files/file_lock.hpp"
#include "platform/files/temporary_sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int createAttempts = 4;

bool sameFile(const struct stat& left, const struct stat& right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

bool inGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    std::array<gid_t, 256> groups{};
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

SysStatus writeInPlace(int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno != EINTR) {
            return sysFailure();
        }
        if (written == 0) {
            return sysFailure(EIO); // no progress: never loop on it
        }
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        return sysFailure();
    }
    return sysOk;
}

} // namespace

// The facts that decide between a replacement and a write in place. The group is looked up
// only where it decides.
WriteFacts EntryFile::writeFacts(const LockedTarget& target) {
    WriteFacts facts;
    const uid_t user = ::geteuid();
    facts.root = user == 0;
    facts.ownsFile = target.file.st_uid == user;
    facts.inFileGroup = facts.ownsFile && !facts.root && inGroup(target.file.st_gid);
    facts.links = target.file.st_nlink;
    struct stat backup {};
    facts.backupIsSameFile =
        facts.links > 1 && ::fstatat(target.here, backupName, &backup, 0) == 0 && sameFile(backup, target.file);
    facts.folderWritable = ::faccessat(target.folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
    return facts;
}

// Keeps the list as it stands as VERANTIS.BAK, never replacing a file of that name: a hard
// link where the file is replaced, else (and where no link can be made) a copy. Gives whether
// this run made it.
bool EntryFile::makeBackup(const LockedTarget& target, WriteMethod method, std::span<const std::byte> old) {
    if (method == WriteMethod::replace) {
        if (::linkat(target.here, fileName, target.here, backupName, AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return false;
        }
    }
    ReplacementFile copy;
    return !copy.begin(target.here, currentFolder, backupName, target.file.st_mode & 07777).failed() &&
           !copy.write(old).failed() && !copy.createTarget().failed();
}

EntryFile::StoreResult EntryFile::store(Change change) {
    LockedTarget target;
    if (const SysStatus status = lockTarget(target); status.failed()) {
        return {status};
    }
    FileBytes bytes{};
    std::size_t length = 0;
    EntryList list;
    SysStatus status = readFrom(target.fd, bytes, length);
    const std::span<const std::byte> old = std::span<const std::byte>(bytes).first(length);
    keepFirst(status, decode(old, list));
    if (status.failed()) {
        return {status};
    }
    const ChangeOutcome outcome = applyChange(list, change);
    if (outcome != ChangeOutcome::stored) {
        return {sysOk, outcome};
    }
    if (sweepTemporaries(target.folder, target.leaf.data(), target.file) > 0 && ::fstat(target.fd, &target.file) != 0) {
        return {sysFailure()};
    }
    const WriteMethod method = chooseWriteMethod(writeFacts(target));
    const bool backedUp = change.kind == ChangeKind::erase && makeBackup(target, method, old);
    ListBytes newBytes{};
    const std::span<const std::byte> content = encode(list, newBytes);
    if (method == WriteMethod::inPlace) {
        status = writeInPlace(target.fd, content);
    } else {
        ReplacementFile replacement;
        status = replacement.begin(target.folder, target.folderName, target.leaf.data(), target.file.st_mode & 07777);
        if (!status.failed()) {
            replacement.keepOwner(target.file.st_uid, target.file.st_gid);
            status = replacement.write(content);
        }
        if (!status.failed()) {
            status = replacement.replaceTarget();
        }
    }
    if (status.failed() && backedUp) {
        ::unlinkat(target.here, backupName, 0);
    }
    return {status, outcome};
}

// A new VERANTIS holding the first number, linked in so that it never replaces a file. When
// another run's first number took the name meanwhile (or swept this run's temporary), the
// number joins the list now there.
EntryFile::StoreResult EntryFile::createWithFirstNumber() {
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) {
        return {refusedBy(sysFailure(), currentFolder)};
    }
    EntryList first;
    first.entries[0] = firstNumber;
    first.count = 1;
    ListBytes bytes{};
    StoreResult result{};
    for (int attempt = 0; attempt < createAttempts; ++attempt) {
        ReplacementFile created;
        result.status = created.begin(here, currentFolder, fileName, newFileMode());
        if (!result.status.failed()) {
            result.status = created.write(encode(first, bytes));
        }
        if (!result.status.failed()) {
            result.status = created.createTarget();
        }
        if (result.status.code != EEXIST && result.status.code != ENOENT) {
            break;
        }
        result = store({ChangeKind::add, firstNumber});
        if (result.status.code != ENOENT || result.status.reason != nullptr) {
            break;
        }
    }
    ::close(here);
    return result;
}
