#pragma once

#include <string_view>
#include <sys/stat.h>

// Removes the temporaries of target (and of its backup) that runs killed before they were
// done left in the folder; a temporary a live run holds is kept. Call it holding the lock on
// the data file, whose status is locked. Gives how many it removed.
int sweepTemporaries(int folderFd, std::string_view target, const struct stat& locked);
