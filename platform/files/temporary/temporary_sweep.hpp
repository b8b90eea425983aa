#pragma once

#include "platform/files/file_facts.hpp"

#include <span>
#include <string_view>

// Removes from the folder the temporaries of each of targets (temporary_name.hpp) that runs
// killed before they were done left there; a temporary a live run holds is kept, and on a
// share whose locks may not reach across (FUSE) every one less than a minute older than a
// temporary the sweep makes there now, both by the folder's own clock. locked is the
// data file the caller holds locked, or nullptr where there is none yet (a first number): a
// second name of it is removed without being opened. Gives how many it removed.
int sweepTemporaries(int folderFd, std::span<const std::string_view> targets, const FileFacts* locked);
