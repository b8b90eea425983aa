// readNumber and readMenuKey, in an order the input chooses, over an arbitrary input stream,
// against a plain reading of the rules: after every call the value and the place the stream
// was left at agree.

#include "editor/reading.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The rules read off text from a position.
struct Reference {
    std::string_view text;
    std::size_t at = 0;

    [[nodiscard]] int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : EOF; }

    int menuKey() {
        const int key = peek();
        if (key != EOF) {
            ++at;
        }
        return key;
    }

    // Blanks skipped, one sign taken; no digit: nothing stored and the stopping character left
    // unread. The value is the digits modulo 65536 (negated for '-') while they stay within
    // 4294967295; the digit that passes that limit ends the reading with 65535 (0 for '-').
    void number(std::uint16_t& value) {
        while (isBlank(peek())) {
            ++at;
        }
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++at;
        }
        if (!isDigit(peek())) {
            return;
        }
        const std::size_t first = at;
        while (isDigit(peek())) {
            ++at;
        }
        std::string_view digits = text.substr(first, at - first);
        const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string_view significant = digits.substr(zeros);
        // The first prefix of the digits whose value passes the limit, if one does.
        std::size_t passing = 0;
        if (significant.size() > 10 || (significant.size() == 10 && significant > "4294967295")) {
            passing = zeros + (significant.substr(0, 10) > "4294967295" ? 10 : 11);
        }
        if (passing != 0) {
            at = first + passing;
            value = negative ? 0 : 0xFFFF;
            return;
        }
        // 10^16 is a multiple of 65536: only the last 16 digits count.
        const std::string_view last = digits.substr(digits.size() > 16 ? digits.size() - 16 : 0);
        std::uint64_t low = 0;
        for (const char digit : last) {
            low = low * 10 + static_cast<std::uint64_t>(digit - '0');
        }
        low %= 65536;
        value = static_cast<std::uint16_t>(negative ? (65536 - low) % 65536 : low);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned order = data[0]; // bit k: call k is readNumber, else readMenuKey
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0'); // fmemopen wants a buffer; the stream ends before this byte
    std::FILE* input = ::fmemopen(text.data(), size - 1, "r");
    FUZZ_CHECK(input != nullptr);
    Reference reference{std::string_view(text.data(), size - 1)};

    for (unsigned call = 0; call < 16; ++call) {
        if ((order >> (call % 8)) & 1U) {
            const auto before = static_cast<std::uint16_t>(0x5A5A + call);
            std::uint16_t value = before;
            std::uint16_t expected = before;
            readNumber(input, value);
            reference.number(expected);
            FUZZ_CHECK(value == expected);
        } else {
            FUZZ_CHECK(readMenuKey(input) == reference.menuKey());
        }
        FUZZ_CHECK(std::ftell(input) == static_cast<long>(reference.at));
    }
    std::fclose(input);
    return 0;
}
