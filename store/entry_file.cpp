#include "entry_file.hpp"
#include "file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SysStatus readFrom(int fd, FileBytes& bytes, std::size_t& length) {
    length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + length, bytes.size() - length, static_cast<off_t>(length));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return sysFailure();
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    return sysOk;
}

SysStatus decode(std::span<const std::byte> bytes, EntryList& list) {
    list.count = 0;
    if (bytes.size() > static_cast<std::size_t>(EntryFile::maxFileBytes)) {
        return tooManyEntries;
    }
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        list.entries[static_cast<std::size_t>(list.count++)] = static_cast<std::uint16_t>(
            std::to_integer<unsigned>(bytes[at]) | (std::to_integer<unsigned>(bytes[at + 1]) << 8U));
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

namespace {

constexpr int openFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool writeRefused(int code) { return code == EACCES || code == EPERM || code == EROFS || code == ETXTBSY; }

} // namespace

EntryFile::OpenResult EntryFile::openForUpdate() {
    releaseFile();
    loadedKind = NameKind::regularFile;
    fd = ::open(fileName, O_RDWR | O_NOFOLLOW | openFlags);
    if (fd < 0 && errno == ELOOP) {
        // A symbolic link: its text is what a later store checks the name against.
        const ssize_t length = ::readlink(fileName, loadedLink.data(), loadedLink.size() - 1);
        if (length < 0) {
            return {sysFailure(), false};
        }
        loadedLink[static_cast<std::size_t>(length)] = '\0';
        loadedKind = NameKind::symbolicLink;
        fd = ::open(fileName, O_RDWR | openFlags);
    }
    if (fd < 0) {
        const SysStatus failure = sysFailure();
        if (writeRefused(failure.code)) {
            fd = ::open(fileName, O_RDONLY | openFlags | (loadedKind == NameKind::regularFile ? O_NOFOLLOW : 0));
            writeRefusal = failure;
        }
        if (fd < 0) {
            const bool dangling = failure.code == ENOENT && loadedKind == NameKind::symbolicLink;
            return {dangling ? danglingLink : failure, failure.code == ENOENT && !dangling};
        }
    }
    struct stat info {};
    const SysStatus failure = ::fstat(fd, &info) != 0 ? sysFailure() : S_ISREG(info.st_mode) ? sysOk : notRegularFile;
    if (failure.failed()) {
        releaseFile();
        return {failure, false};
    }
    return {sysOk, false};
}

SysStatus EntryFile::openForReading() {
    releaseFile();
    fd = ::open(fileName, O_RDONLY | openFlags);
    if (fd < 0) {
        return sysFailure();
    }
    // A FIFO or a device would wait or never end; a directory fails in the load as it is.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        loadRefusal = notRegularFile;
    }
    return sysOk;
}

void EntryFile::create() {
    releaseFile();
    loadedKind = NameKind::missing;
    creating = true;
}

SysStatus EntryFile::load(EntryList& list) {
    list.count = 0;
    if (loadRefusal.failed()) {
        return loadRefusal;
    }
    FileBytes bytes{};
    std::size_t length = 0;
    if (const SysStatus status = readFrom(fd, bytes, length); status.failed()) {
        return status;
    }
    return decode(std::span<const std::byte>(bytes).first(length), list);
}

void EntryFile::writeAll(const EntryList& list) { firstNumber = list.entries[0]; }

EntryFile::StoreResult EntryFile::rewriteInPlace(std::uint16_t number) {
    const StoreResult result = store({ChangeKind::add, number});
    releaseFile();
    return result;
}

EntryFile::StoreResult EntryFile::rewriteWithBackup(std::uint16_t value, int occurrence) {
    const StoreResult result = store({ChangeKind::erase, value, occurrence});
    releaseFile();
    return result;
}

EntryFile::StoreResult EntryFile::close() {
    const StoreResult result = creating ? createWithFirstNumber() : StoreResult{};
    releaseFile();
    return result;
}

void EntryFile::releaseFile() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    creating = false;
    writeRefusal = sysOk;
    loadRefusal = sysOk;
}
