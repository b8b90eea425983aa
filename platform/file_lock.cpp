#include "file_lock.hpp"

#include "platform/signal_chain.hpp"

#include <csignal>
#include <ctime>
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

// Does nothing, but SIGALRM's default action would end the process.
void onAlarm(int /*signal*/) {}

// Waits for the lock until it is had, or until an alarm after seconds (or another signal)
// cuts the wait: -1 with EINTR.
int waitForLock(int fd, short type, unsigned seconds) {
    ::alarm(seconds);
    const int done = lockOnce(fd, type, true);
    const int waitErrno = errno;
    ::alarm(0);
    errno = waitErrno;
    return done;
}

// The monotonic clock in milliseconds, asked of the system itself: std::chrono's clocks
// would bring in the C++ run-time library that the programs do without.
long long monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whole seconds, rounded up, until the bound has passed since start.
unsigned secondsLeft(long long start) {
    const long long left = start + 1000LL * lockWaitSeconds - monotonicMilliseconds();
    return left > 0 ? static_cast<unsigned>((left + 999) / 1000) : 0U;
}

// Waits on until the lock is had or the bound has passed since start: an alarm that cuts a
// wait short only starts the next, for the time still left; a signal recorded as ending the
// run ends the wait, for the normal path to act on.
SysStatus waitWithinBound(int fd, short type, long long start) {
    for (unsigned left = secondsLeft(start); left > 0; left = secondsLeft(start)) {
        if (waitForLock(fd, type, left) == 0) {
            return sysOk;
        }
        if (errno != EINTR || endingSignal() != 0) {
            return sysFailure();
        }
    }
    return lockWaitExpired;
}

} // namespace

bool tryLockFile(int fd) { return lockOnce(fd, F_WRLCK, false) == 0; }

void unlockFile(int fd) { (void)lockOnce(fd, F_UNLCK, false); }

SysStatus lockFile(int fd, LockKind kind, void (*&announce)()) {
    const short type = kind == LockKind::shared ? short{F_RDLCK} : short{F_WRLCK};
    if (lockOnce(fd, type, false) == 0) {
        return sysOk;
    }
    const SysStatus refused = sysFailure();
    if (!lockHeldByOther(refused.code)) {
        return refused;
    }
    // Wait, interrupted once by an alarm to say so. The alarm is the run's own, so its
    // handler goes in even where SIGALRM was ignored.
    const long long start = monotonicMilliseconds();
    pushSignal(SIGALRM, onAlarm, {.evenIfIgnored = true});
    const unsigned pending = ::alarm(0);
    const int done = waitForLock(fd, type, announceAfterSeconds);
    const bool interrupted = done != 0 && errno == EINTR;
    SysStatus status = done != 0 ? sysFailure() : sysOk;
    if (interrupted) {
        if (announce != nullptr) {
            announce();
            announce = nullptr;
        }
        status = waitWithinBound(fd, type, start);
    }
    popSignal(SIGALRM);
    if (pending != 0) {
        ::alarm(pending);
    }
    return status;
}
