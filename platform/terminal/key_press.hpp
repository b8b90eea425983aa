#pragma once

#include <array>
#include <cstddef>

// The bytes of one key press as a terminal sends them: a single byte, an escape sequence
// (ESC [ parameters final, ESC O x, ESC x) or a UTF-8 character.
class KeyPress {
public:
    static constexpr std::size_t longest = 16;

    // Whether the bytes so far are only the start of a key, so that its next byte belongs
    // to it too.
    [[nodiscard]] bool goesOn() const;

    // A key to show at the cursor: a printable ASCII character or a whole UTF-8 character,
    // never a control byte or an escape sequence.
    [[nodiscard]] bool printable() const;

    [[nodiscard]] std::size_t length() const { return count; }
    [[nodiscard]] const unsigned char* data() const { return bytes.data(); }
    [[nodiscard]] int first() const { return bytes[0]; }

    // Reads one key press from nextByte(byte, first): the first byte, then each next one for as
    // long as the key goes on; nextByte gives false when no byte comes (for a next byte: not
    // at once). Nothing read gives a press of length 0.
    template <class NextByte>
    static KeyPress read(NextByte nextByte) {
        KeyPress key;
        unsigned char byte = 0;
        if (nextByte(byte, true)) {
            key.bytes[key.count++] = byte;
            while (key.count < longest && key.goesOn() && nextByte(byte, false)) {
                key.bytes[key.count++] = byte;
            }
        }
        return key;
    }

private:
    std::array<unsigned char, longest> bytes{};
    std::size_t count = 0;
};
