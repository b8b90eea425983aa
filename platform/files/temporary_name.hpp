#pragma once

#include <cstddef>
#include <string_view>

// A temporary beside the data file is named target.tmp-XXXXXX (or target.BAK.tmp-XXXXXX for
// its backup's), XXXXXX six of these letters: what a replacement creates and a sweep removes.
inline constexpr std::string_view temporaryMark = ".tmp-";
inline constexpr std::size_t randomLetters = 6;
inline constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
