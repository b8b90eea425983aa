#pragma once

#include "platform/sys_status.hpp"

// fcntl locks on a whole file: open-file-description locks where the kernel has them, else
// POSIX record locks. Both end with the process, conflict with each other and go through NFS's
// lock manager; flock is never used. The store writes under an exclusive lock (fd open for
// writing); a reader reads under a shared one.

enum class LockKind { shared, exclusive };

// How long lockFile waits at most (a busy time-out): far above what runs queued behind each
// other take, so that only a lock that no run lets go (a stopped run, a reader that holds on)
// ends a wait.
inline constexpr unsigned lockWaitSeconds = 30;

// What lockFile gives when the bound has passed: the file is held by another, nothing locked.
inline constexpr SysStatus lockWaitExpired{ETIMEDOUT, "another run holds the list"};

// Takes the lock, waiting for it up to lockWaitSeconds. After about a second of waiting it
// calls announce, and then clears it, so that a run that waits again says so only once. A
// signal that ends the run while it waits ends it there.
[[nodiscard]] SysStatus lockFile(int fd, LockKind kind, void (*&announce)());

// Takes the exclusive lock only if no one holds a lock on the file.
[[nodiscard]] bool tryLockFile(int fd);

// Lets go of the lock this descriptor holds.
void unlockFile(int fd);

// Whether a lock refused without waiting was refused because another holds one (fcntl gives
// either code).
[[nodiscard]] constexpr bool lockHeldByOther(int code) { return code == EAGAIN || code == EACCES; }
