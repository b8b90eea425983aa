#pragma once

#include "platform/sys_status.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <string_view>

// Fixed buffers for what the store names: a path (a symbolic link's text, a folder) and one
// name in a folder, each with room for the end of text.
using PathBuffer = std::array<char, PATH_MAX>;
using NameBuffer = std::array<char, NAME_MAX + 1>;

// Copies name into buffer with its end of text. A name that does not fit whole fails with
// ENAMETOOLONG and leaves buffer empty: it is never cut to another name.
[[nodiscard]] constexpr SysStatus copyName(std::span<char> buffer, std::string_view name) {
    if (name.size() >= buffer.size()) {
        if (!buffer.empty()) {
            buffer[0] = '\0';
        }
        return sysFailure(ENAMETOOLONG);
    }
    std::ranges::copy(name, buffer.begin());
    buffer[name.size()] = '\0';
    return sysOk;
}
