#pragma once

#include <span>
#include <string_view>

// Text from outside the program (a spooler's message, a printer's name, a host name) as it
// may be written to a terminal: every control byte shown as an escape, as vis(3) shows it
// in C style: \a \b \t \n \v \f \r, and three octal digits for the others (ESC is \033,
// DEL \177, the C1 controls U+0080 to U+009F as the octal of their UTF-8 bytes), and a
// backslash as \\, so that no escape can be forged. Bytes that are no UTF-8 at all are shown
// in octal too; every other character of UTF-8 stays as it is.
// The result is built in room and cut there, never inside an escape or a character.
[[nodiscard]] std::string_view outsideText(std::string_view text, std::span<char> room);
