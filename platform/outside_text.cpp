/*
 * Copies text into the caller's room piece by piece, each piece a plain ASCII byte, a whole UTF-8
 * character or an escape. The view returned points into room, has no end of text added, and is
 * empty when not even the first piece fits.
 */
#include "outside_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// The length of the UTF-8 character that starts at text[at] and is no control (U+00A0 on,
// no overlong form, no surrogate, no code point past U+10FFFF); 0 where there is none.
std::size_t printableCharacter(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only start overlong forms, and F5 on would pass U+10FFFF, so none of them is
    // a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t next = 1; next < length; ++next) {
        const auto byte = static_cast<std::uint8_t>(text[at + next]);
        if ((byte & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (byte & 0x3FU);
    }
    // Indexed by length. C2 9F gives 0x9F, under 0xA0, so a C1 control is refused; E0 80 80 gives
    // 0, under 0x800, so it is overlong.
    constexpr std::array<std::uint32_t, 5> smallest{0, 0, 0xA0, 0x800, 0x10000};
    const bool valid = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

// The escape for one byte that can't stand as it is.
std::string_view escape(std::uint8_t byte, std::array<char, 4>& room) {
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    // Two bits, then three and three: 0x1B gives 0, 3, 3.
    room = {'\\', static_cast<char>('0' + (byte >> 6U)), static_cast<char>('0' + ((byte >> 3U) & 7U)),
            static_cast<char>('0' + (byte & 7U))};
    return {room.data(), room.size()};
}

} // namespace

std::string_view outsideText(std::string_view text, std::span<char> room) {
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        std::array<char, 4> escaped{};
        const std::size_t character = byte >= 0x80 ? printableCharacter(text, at) : 0;
        const bool plain = (byte >= 0x20 && byte < 0x7F && byte != '\\') || character > 0;
        // A refused sequence advances one byte only, so what follows a stray lead is still read:
        // C3 41 gives \303, then A.
        const std::size_t taken = character > 0 ? character : 1;
        const std::string_view piece = plain ? text.substr(at, taken) : escape(byte, escaped);
        // used never passes room.size(), so the subtraction can't wrap.
        if (room.size() - used < piece.size()) {
            break;
        }
        piece.copy(room.data() + used, piece.size());
        used += piece.size();
        at += taken;
    }
    return {room.data(), used};
}
