#pragma once

#include <sys/types.h>

// A process of the process group sleeps in read(2), or in ppoll(2) until it can read. Linux
// only (reads /proc).
[[nodiscard]] bool groupReading(pid_t group);
