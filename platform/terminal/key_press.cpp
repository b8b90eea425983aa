/*
 * Judges from the bytes gathered so far whether a key is complete and whether it can be shown;
 * read asks goesOn before taking each further byte.
 */
#include "key_press.hpp"

namespace {

constexpr unsigned escape = 0x1B;

constexpr std::size_t utf8Length(unsigned lead) {
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 2;
    }
    return 1;
}

} // namespace

bool KeyPress::goesOn() const {
    if (bytes[0] == escape) {
        if (count == 1) {
            return true;
        }
        if (bytes[1] == 'O') {
            return count < 3;
        }
        if (bytes[1] == '[') {
            const unsigned last = bytes[count - 1];
            // The '[' (0x5B) itself lies in the range of final bytes, hence the test for 2; in ESC
            // [ 3 ~ the 3 (0x33) goes on and ~ (0x7E) ends.
            return count == 2 || last < 0x40 || last > 0x7E;
        }
        return false;
    }
    // A byte that is no continuation byte ends a broken character.
    return count < utf8Length(bytes[0]) && (count == 1 || (bytes[count - 1] & 0xC0U) == 0x80U);
}

bool KeyPress::printable() const {
    if (count == 1) {
        return bytes[0] >= 0x20 && bytes[0] < 0x7F;
    }
    // Escape sequences fail here, as utf8Length(0x1B) is 1.
    return count > 1 && utf8Length(bytes[0]) == count; // a whole UTF-8 character
}
