#pragma once

#include <array>
#include <climits>

// Fixed buffers for what the store names: a path (a symbolic link's text, a folder) and one
// name in a folder, each with room for the end of text.
using PathBuffer = std::array<char, PATH_MAX>;
using NameBuffer = std::array<char, NAME_MAX + 1>;
