/*
 * Turns command-line or typed text into 16-bit numbers with plain digit loops. Both number readers
 * skip blanks and accept one sign, but commandLineNumber wraps at 65536 with each digit, while
 * readNumber counts up to readLimit and then settles on a fixed value.
 */
#include "reading.hpp"

namespace {

constexpr bool isBlank(int character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
           character == '\r';
}

constexpr bool isDigit(int character) { return character >= '0' && character <= '9'; }

// A minus gives the two's complement: magnitude 1 becomes 65535, and 0 becomes 0x10000, which the
// cast brings back to 0.
constexpr std::uint16_t applySign(bool negative, std::uint32_t magnitude) {
    const auto low = static_cast<std::uint16_t>(magnitude & 0xFFFFU);
    return negative ? static_cast<std::uint16_t>(0x10000U - low) : low;
}

constexpr std::uint64_t readLimit = 4294967295U;

} // namespace

std::uint16_t commandLineNumber(std::string_view argument) {
    std::size_t at = 0;
    while (at < argument.size() && isBlank(argument[at])) {
        ++at;
    }
    bool negative = false;
    if (at < argument.size() && (argument[at] == '+' || argument[at] == '-')) {
        negative = argument[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < argument.size() && isDigit(argument[at]); ++at) {
        // Masking at each digit keeps the product within 32 bits; 65537 ends as 1.
        value = (value * 10U + static_cast<std::uint32_t>(argument[at] - '0')) & 0xFFFFU;
    }
    return applySign(negative, value);
}

void readNumber(std::FILE* input, std::uint16_t& value) {
    int character = std::getc(input);
    while (isBlank(character)) {
        character = std::getc(input);
    }
    bool negative = false;
    if (character == '+' || character == '-') {
        negative = character == '-';
        character = std::getc(input);
    }
    // A sign already read is not put back: "-x" leaves only the x.
    if (!isDigit(character)) {
        if (character != EOF) {
            std::ungetc(character, input);
        }
        return;
    }
    std::uint64_t digits = 0;
    while (isDigit(character)) {
        digits = digits * 10U + static_cast<std::uint64_t>(character - '0');
        // Checked after each digit, so digits stays below 2^36 and can't overflow. Digits not yet
        // read remain in input.
        if (digits > readLimit) {
            value = negative ? 0 : 0xFFFF;
            return;
        }
        character = std::getc(input);
    }
    if (character != EOF) {
        std::ungetc(character, input);
    }
    value = applySign(negative, static_cast<std::uint32_t>(digits));
}

int readMenuKey(std::FILE* input) { return std::getc(input); }
