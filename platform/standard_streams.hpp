#pragma once

#include "sys_status.hpp"

// Run first by each program. Descriptors 0 to 2 that are closed are opened on /dev/null, so
// that no file the run opens later takes a standard stream's place and receives its texts.
// SIGPIPE is ignored, so that a pipe closed by its reader is a failed write that the run
// reports rather than a silent end.
[[nodiscard]] SysStatus prepareStandardStreams();
