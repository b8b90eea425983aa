#pragma once

#include "platform/path_buffers.hpp"

#include <string_view>

// Every temporary stands in the folder of the file it becomes (or replaces) and is named
// target.tmp-XXXXXX, XXXXXX six random letters: the data file's as VERANTIS.tmp-…, the backup
// copy's as VERANTIS.BAK.tmp-…, a linked file's after its own name. A replacement makes its
// names here and a sweep knows them here, so the two never differ.

// A fresh temporary name for target, with new random letters each call; false when it would
// not fit a name.
[[nodiscard]] bool nameTemporary(std::string_view target, NameBuffer& name);

// Whether name is a temporary of target.
[[nodiscard]] bool isTemporaryOf(std::string_view name, std::string_view target);
