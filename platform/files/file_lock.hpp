#pragma once

#include "platform/sys_status.hpp"

// Exclusive fcntl locks on a whole file: open-file-description locks where the kernel has
// them, else POSIX record locks. Both end with the process, conflict with each other and go
// through NFS's lock manager; flock is never used. fd must be open for writing.

// Takes the lock, waiting for it. After about a second of waiting it calls announce, and then
// clears it, so that a run that waits again says so only once. A signal that ends the run
// while it waits ends it there.
[[nodiscard]] SysStatus lockFile(int fd, void (*&announce)());

// Takes the lock only if no one holds it.
[[nodiscard]] bool tryLockFile(int fd);
