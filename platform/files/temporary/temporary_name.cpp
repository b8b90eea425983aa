/*
 * Builds a temporary's name as target, mark and random letters, and recognises one by taking the
 * same parts off in that order.
 */
#include "temporary_name.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::size_t randomLetters = 6;
constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

bool nameTemporary(std::string_view target, NameBuffer& name) {
    // The extra zeroed element ends the string for %s.
    std::array<char, randomLetters + 1> random{};
    for (std::size_t at = 0; at < randomLetters; ++at) {
        random[at] = letters[::arc4random_uniform(static_cast<std::uint32_t>(letters.size()))];
    }
    const int length =
        std::snprintf(name.data(), name.size(), "%.*s%.*s%s", static_cast<int>(target.size()), target.data(),
                      static_cast<int>(temporaryMark.size()), temporaryMark.data(), random.data());
    // snprintf returns the uncut length, so one equal to the buffer's size already means a
    // truncated name.
    return length >= 0 && static_cast<std::size_t>(length) < name.size();
}

bool isTemporaryOf(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) {
        return false;
    }
    name.remove_prefix(target.size());
    // For target a, a.tmp-Ab3dE9 leaves 5 + 6 = 11 characters and passes; a.BAK.tmp-Ab3dE9 leaves
    // .BAK in front and is refused.
    if (!name.starts_with(temporaryMark) || name.size() != temporaryMark.size() + randomLetters) {
        return false;
    }
    return name.substr(temporaryMark.size()).find_first_not_of(letters) == std::string_view::npos;
}
