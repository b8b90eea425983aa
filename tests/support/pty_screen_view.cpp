// What the screen model shows, and the terminal modes compared and written out.
#include "pty_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Splits the code point into six-bit groups, one per continuation byte, with the rest in the lead
// byte. U+2502, a vertical box line, falls in the three-byte range and becomes E2 94 82.
void appendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// The text has to lie within one screen line: a text that wraps at column 80 is not found. Since
// line() drops trailing blanks, a text that ends in a blank matches only where something follows
// it on the line.
bool PtyScreen::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const std::vector<std::string> shown = screenLines();
            return std::any_of(shown.begin(), shown.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        },
        timeout);
}

bool PtyScreen::waitForPrompt(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const ScreenPosition at = cursor();
            std::string left = line(at.line);
            // One resize does two jobs: it cuts off what stands at or right of the cursor, and it
            // puts back the trailing blanks that line() dropped. After "(E)? " at the left edge
            // the cursor is in column 6, line() gives the 4 bytes "(E)?", and resizing to 5
            // restores the blank. The size counts bytes, so it agrees with columns only for ASCII.
            left.resize(static_cast<std::size_t>(at.column - 1), ' ');
            return left.ends_with(text);
        },
        timeout);
}

// The transcript and the model get the same bytes in the same order, so the transcript can explain
// what the screen shows.
void PtyScreen::feed(const char* bytes, std::size_t length) {
    received.append(bytes, length);
    vterm_input_write(terminal, bytes, length);
}

std::string PtyScreen::line(int number) const {
    VTermScreen* screen = vterm_obtain_screen(terminal);
    std::string text;
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{number - 1, column}, &cell);
        // A cell never written to has no character; a blank in its place keeps the text after it
        // in its column.
        if (cell.chars[0] == 0) {
            text += ' ';
        }
        // A cell holds a base character and any combining characters after it. The list ends at a
        // zero or, when full, at the array's end, so both tests are needed.
        for (int at = 0; at < VTERM_MAX_CHARS_PER_CELL && cell.chars[at] != 0; ++at) {
            appendUtf8(text, cell.chars[at]);
        }
        // A double-width character takes two cells, and the second has no character of its own.
        // With width 2 this adds 1 and the loop adds the other.
        if (cell.width > 1) {
            column += cell.width - 1;
        }
    }
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> PtyScreen::screenLines() const {
    std::vector<std::string> shown;
    for (int number = 1; number <= lines; ++number) {
        shown.push_back(line(number));
    }
    return shown;
}

ScreenPosition PtyScreen::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return {position.row + 1, position.col + 1};
}

std::string PtyScreen::dump() const {
    std::string text = "screen:\n";
    for (int number = 1; number <= lines; ++number) {
        std::array<char, 8> label{};
        std::snprintf(label.data(), label.size(), "%2d|", number);
        text += label.data() + line(number) + "\n";
    }
    const ScreenPosition at = cursor();
    text += "cursor at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + "\n";
    return text;
}

// Compares member by member because the structure can contain padding, whose bytes say nothing
// about the mode.
bool sameMode(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && left.c_line == right.c_line &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 && cfgetispeed(&left) == cfgetispeed(&right) &&
           cfgetospeed(&left) == cfgetospeed(&right);
}

std::string describeMode(const termios& mode) {
    std::array<char, 96> flags{};
    std::snprintf(flags.data(), flags.size(), "iflag=%#x oflag=%#x cflag=%#x lflag=%#x cc=", mode.c_iflag, mode.c_oflag,
                  mode.c_cflag, mode.c_lflag);
    std::string text = flags.data();
    for (const cc_t character : mode.c_cc) {
        // Two digits and the closing zero fit, as cc_t is an unsigned char. The fixed width lets a
        // pair's place in the text give its index in c_cc.
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", character);
        text += hex.data();
    }
    return text;
}
