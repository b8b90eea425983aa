/*
 * Every lock and unlock goes through lockOnce, which prefers open-file-description locks and,
 * after one EINVAL, keeps to record locks for the rest of the process. lockFile first tries
 * without waiting, so signal handling is touched only when the file is busy; it then waits under
 * an alarm, announces, and waits again without one.
 */
#include "file_lock.hpp"

#include "platform/signal_chain.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned announceAfterSeconds = 1;

bool withoutOfdLocks = false;

int lockOnce(int fd, short type, bool wait) {
    // Zeroed start and length cover the whole file however it grows, and open-file-description
    // locks require the zero l_pid.
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    if (!withoutOfdLocks) {
        const int done = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
        if (done == 0 || errno != EINVAL) {
            return done;
        }
        withoutOfdLocks = true;
    }
    return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole);
}

bool busy(int code) { return code == EAGAIN || code == EACCES; }

// Does nothing, but SIGALRM's default action would end the process.
void onAlarm(int /*signal*/) {}

} // namespace

bool tryLockFile(int fd) { return lockOnce(fd, F_WRLCK, false) == 0; }

void unlockFile(int fd) { (void)lockOnce(fd, F_UNLCK, false); }

SysStatus lockFile(int fd, LockKind kind, void (*&announce)()) {
    const short type = kind == LockKind::shared ? short{F_RDLCK} : short{F_WRLCK};
    if (lockOnce(fd, type, false) == 0) {
        return sysOk;
    }
    const SysStatus refused = sysFailure();
    if (!busy(refused.code)) {
        return refused;
    }
    // Wait, interrupted once by an alarm to say so. The alarm is the run's own, so its
    // handler goes in even where SIGALRM was ignored.
    pushSignal(SIGALRM, onAlarm, {.evenIfIgnored = true});
    const unsigned pending = ::alarm(announceAfterSeconds);
    int done = lockOnce(fd, type, true);
    const bool interrupted = done != 0 && errno == EINTR;
    // Taken before alarm and popSignal run, as either may change errno.
    const SysStatus failure = done != 0 ? sysFailure() : sysOk;
    ::alarm(0);
    popSignal(SIGALRM);
    if (pending != 0) {
        ::alarm(pending);
    }
    if (!interrupted) {
        return failure;
    }
    if (announce != nullptr) {
        announce();
        announce = nullptr;
    }
    do {
        done = lockOnce(fd, type, true);
    } while (done != 0 && errno == EINTR);
    return done == 0 ? sysOk : sysFailure();
}
