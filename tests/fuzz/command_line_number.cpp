// commandLineNumber over arbitrary arguments against a plain reading of the rule: blanks,
// one sign, the digits modulo 65536 (negated for '-'), nothing for no digit.

#include "editor/reading.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view argument(reinterpret_cast<const char*>(data), size);

    std::size_t at = argument.find_first_not_of(std::string_view(" \t\n\v\f\r"));
    at = at == std::string_view::npos ? size : at;
    const bool negative = at < size && argument[at] == '-';
    if (at < size && (argument[at] == '+' || argument[at] == '-')) {
        ++at;
    }
    std::size_t end = argument.find_first_not_of("0123456789", at);
    end = end == std::string_view::npos ? size : end;
    // 10^16 is a multiple of 65536: only the last 16 digits count.
    const std::size_t from = end - at > 16 ? end - 16 : at;
    std::uint64_t low = 0;
    for (std::size_t digit = from; digit < end; ++digit) {
        low = low * 10 + static_cast<std::uint64_t>(argument[digit] - '0');
    }
    low %= 65536;
    const std::uint64_t expected = negative ? (65536 - low) % 65536 : low;

    FUZZ_CHECK(commandLineNumber(argument) == expected);
    return 0;
}
