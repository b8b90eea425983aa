#include "entry_file.hpp"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileBytes = std::array<std::byte, EntryFile::maxFileBytes + 1>;
using ListBytes = std::array<std::byte, static_cast<std::size_t>(2 * EntryCapacity)>;

// Reads from offset 0 until the end of the file or until bytes is full; gives the length.
SysStatus readFrom(int fd, FileBytes& bytes, std::size_t& length) {
    length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + length, bytes.size() - length, static_cast<off_t>(length));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return sysFailure("read");
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    return sysOk;
}

std::span<const std::byte> encode(const EntryList& list, ListBytes& bytes) {
    std::size_t at = 0;
    for (const std::uint16_t entry : list.valid()) {
        bytes[at++] = static_cast<std::byte>(entry & 0xFFU);
        bytes[at++] = static_cast<std::byte>(entry >> 8U);
    }
    return std::span<const std::byte>(bytes).first(at);
}

constexpr SysStatus notRegularFile{"open", EINVAL, "not a regular file"};

} // namespace

EntryFile::OpenResult EntryFile::openForUpdate() {
    release();
    fd = ::open(fileName, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const SysStatus failure = sysFailure("open");
        struct stat link {};
        // A name that exists as a dangling symbolic link is not a missing file.
        const bool missing = failure.code == ENOENT && ::lstat(fileName, &link) != 0 && errno == ENOENT;
        return {failure, missing};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const SysStatus failure = sysFailure("fstat");
        release();
        return {failure, false};
    }
    if (!S_ISREG(info.st_mode)) {
        release();
        return {notRegularFile, false};
    }
    mode = info.st_mode & 07777;
    owner = info.st_uid;
    group = info.st_gid;
    state = State::openForUpdate;
    return {sysOk, false};
}

SysStatus EntryFile::openForReading() {
    release();
    fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return sysFailure("open");
    }
    state = State::openForReading;
    return sysOk;
}

SysStatus EntryFile::create() {
    release();
    state = State::openForWriting;
    return sysOk;
}

SysStatus EntryFile::load(EntryList& list) {
    list.count = 0;
    FileBytes bytes{};
    std::size_t length = 0;
    if (const SysStatus status = readFrom(fd, bytes, length); status.failed()) {
        return status;
    }
    if (length > static_cast<std::size_t>(maxFileBytes)) {
        return tooManyEntries;
    }
    for (std::size_t at = 0; at + 1 < length; at += 2) {
        list.entries[static_cast<std::size_t>(list.count++)] = static_cast<std::uint16_t>(
            std::to_integer<unsigned>(bytes[at]) | (std::to_integer<unsigned>(bytes[at + 1]) << 8U));
    }
    return sysOk;
}

SysStatus EntryFile::writeAll(const EntryList& list) {
    if (const SysStatus status = created.begin(fileName, newFileMode()); status.failed()) {
        return status;
    }
    ListBytes bytes{};
    return created.write(encode(list, bytes));
}

SysStatus EntryFile::rewriteInPlace(const EntryList& list) {
    // A symbolic link is kept: the file it names gets the new content, beside itself.
    PathBuffer target{};
    if (::realpath(fileName, target.data()) == nullptr) {
        const SysStatus failure = sysFailure("realpath");
        release();
        return failure;
    }
    ReplacementFile replacement;
    SysStatus status = replacement.begin(target.data(), mode);
    if (!status.failed()) {
        replacement.keepOwner(owner, group);
        ListBytes bytes{};
        status = replacement.write(encode(list, bytes));
    }
    if (!status.failed()) {
        status = replacement.replaceTarget();
    }
    release();
    return status;
}

SysStatus EntryFile::rewriteWithBackup(const EntryList& list) {
    makeBackup();
    return rewriteInPlace(list);
}

void EntryFile::makeBackup() {
    // A hard link of the file itself (of the file a symbolic link names) keeps the old content
    // under the backup name, and fails rather than replace an existing backup.
    if (::linkat(AT_FDCWD, fileName, AT_FDCWD, backupName, AT_SYMLINK_FOLLOW) == 0) {
        return;
    }
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return;
    }
    // No hard link here: the backup becomes a copy, created where no file of its name exists.
    FileBytes bytes{};
    std::size_t length = 0;
    if (readFrom(fd, bytes, length).failed()) {
        return;
    }
    ReplacementFile copy;
    if (copy.begin(backupName, mode).failed() || copy.write(std::span<const std::byte>(bytes).first(length)).failed()) {
        return;
    }
    (void)copy.createTarget();
}

SysStatus EntryFile::close() {
    SysStatus status = sysOk;
    if (state == State::openForWriting) {
        status = created.createTarget();
    }
    release();
    return status;
}

void EntryFile::release() {
    created.discard();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    state = State::closed;
}
