/*
 * Reads the list under a lock already held on another descriptor. Where locks reach across, that
 * descriptor is read directly; otherwise each attempt opens the file by name and brackets the read
 * between two fresh queries of its facts. The descriptors counted in count stay open until the
 * destructor runs.
 */
#include "locked_read.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool heldStill(const FileFacts& before, const FileFacts& after, std::size_t length) {
    // The bytes read must match the size too: 12 bytes got from a file that shows 14 mean another
    // attempt.
    return before.sameFile(after) && before.size == after.size && after.size == static_cast<off_t>(length) &&
           before.modified.tv_sec == after.modified.tv_sec && before.modified.tv_nsec == after.modified.tv_nsec;
}

} // namespace

LockedRead::~LockedRead() {
    for (int at = 0; at < count; ++at) {
        ::close(opened[static_cast<std::size_t>(at)]);
    }
}

SysStatus LockedRead::read(int folder, const char* name, int locked, FileFacts& facts, FileBytes& bytes,
                           std::size_t& length) {
    if (!locksMayNotReachAcross(locked)) {
        return readFrom(locked, bytes, length);
    }
    for (; count < attempts; ++count) {
        FileFacts before{};
        if (const SysStatus status = freshFactsOf(locked, before); status.failed()) {
            return status;
        }
        const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return sysFailure();
        }
        opened[static_cast<std::size_t>(count)] = fd;
        FileFacts after{};
        if (const SysStatus status = factsOf(fd, after); status.failed()) {
            return status;
        }
        // The name leads to the file locked (a share names its files by path, so a file put
        // in its place on another machine may still show as the same one).
        if (!after.sameFile(facts)) {
            return changingMeanwhile;
        }
        if (const SysStatus status = readFrom(fd, bytes, length); status.failed()) {
            return status;
        }
        if (const SysStatus status = freshFactsOf(fd, after); status.failed()) {
            return status;
        }
        if (heldStill(before, after, length)) {
            facts = after;
            // Success leaves before the loop's own step, so this descriptor is counted here for
            // the destructor to close.
            ++count;
            return sysOk;
        }
    }
    return changingMeanwhile;
}
