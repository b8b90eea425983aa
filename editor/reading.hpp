#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// The end-of-input mark of readMenuKey; it matches no key.
inline constexpr int endOfInput = EOF;

// The one number on the command line: blanks skipped, an optional sign, the digits modulo
// 65536 (negated for '-'); anything behind them is ignored. No digit gives 0.
[[nodiscard]] std::uint16_t commandLineNumber(std::string_view argument);

// Reads one signed decimal number from input into value, taken to 16 bits; values past
// 4294967295 give 65535 (0 with '-'). When no digit comes, value is left as it was and the
// character that stopped the reading stays unread.
void readNumber(std::FILE* input, std::uint16_t& value);

// The next character of input, whatever it is, or endOfInput. The rest of the line stays.
[[nodiscard]] int readMenuKey(std::FILE* input);
