// One key press out of the bytes a terminal sends: what is read as the key, whether it is
// echoed, and what is left for the next reading.

#include "platform/terminal/key_press.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The terminal's bytes in bursts: a byte of the burst being read comes at once, the next
// burst only when the reading waits for a first byte.
struct Terminal {
    std::vector<std::string> bursts;
    std::size_t burst = 0;
    std::size_t at = 0;

    bool next(unsigned char& byte, bool first) {
        if (burst < bursts.size() && at == bursts[burst].size() && first) {
            ++burst;
            at = 0;
        }
        if (burst >= bursts.size() || at == bursts[burst].size()) {
            return false;
        }
        byte = static_cast<unsigned char>(bursts[burst][at++]);
        return true;
    }

    [[nodiscard]] std::string rest() const {
        std::string left;
        for (std::size_t index = burst; index < bursts.size(); ++index) {
            left += bursts[index].substr(index == burst ? at : 0);
        }
        return left;
    }
};

struct KeyCase {
    const char* name;
    std::vector<std::string> bursts;
    std::string key; // the bytes read as the key press
    bool printable;
    std::string rest; // left for the next reading
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

constexpr auto keyName = [](const auto& testInfo) { return std::string(testInfo.param.name); };

class KeyPressRead : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPressRead, TakesOneKeyAndLeavesTheRest) {
    const KeyCase& c = GetParam();
    Terminal terminal{c.bursts};

    const KeyPress key = KeyPress::read([&](unsigned char& byte, bool first) { return terminal.next(byte, first); });

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()), key.length()), c.key);
    EXPECT_EQ(key.printable(), c.printable);
    if (!c.key.empty()) {
        EXPECT_EQ(key.first(), static_cast<unsigned char>(c.key[0]));
    }
    EXPECT_EQ(terminal.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPressRead,
    ::testing::Values(
        KeyCase{"Letter", {"y"}, "y", true, ""}, KeyCase{"LetterThenTypeAhead", {"yx\n"}, "y", true, "x\n"},
        KeyCase{"Blank", {" "}, " ", true, ""}, KeyCase{"Tilde", {"~"}, "~", true, ""},
        KeyCase{"Enter", {"\n"}, "\n", false, ""}, KeyCase{"Delete", {"\x7f"}, "\x7f", false, ""},
        KeyCase{"ControlA", {"\x01y"}, "\x01", false, "y"}, KeyCase{"CursorUp", {"\x1b[Ay"}, "\x1b[A", false, "y"},
        KeyCase{"ApplicationCursorUp", {"\x1bOAy"}, "\x1bOA", false, "y"},
        KeyCase{"FunctionKeyWithParameters", {"\x1b[15;2~y"}, "\x1b[15;2~", false, "y"},
        KeyCase{"AltX", {"\x1bxy"}, "\x1bx", false, "y"}, KeyCase{"LoneEscape", {"\x1b", "y"}, "\x1b", false, "y"},
        KeyCase{"TwoByteCharacter", {"\xc3\xa9y"}, "\xc3\xa9", true, "y"},
        KeyCase{"ThreeByteCharacter", {"\xe2\x82\xacy"}, "\xe2\x82\xac", true, "y"},
        KeyCase{"FourByteCharacter", {"\xf0\x9f\x98\x80y"}, "\xf0\x9f\x98\x80", true, "y"},
        KeyCase{"CharacterCutShort", {"\xe2\x82", "y"}, "\xe2\x82", false, "y"},
        KeyCase{"CharacterBrokenByALetter", {"\xe2xy"}, "\xe2x", false, "y"},
        KeyCase{"StrayContinuationByte", {"\x80y"}, "\x80", false, "y"},
        KeyCase{"EndlessSequenceStopsAtTheLongestKey",
                {"\x1b[" + std::string(20, '1')},
                "\x1b[" + std::string(14, '1'),
                false,
                std::string(6, '1')},
        KeyCase{"NothingAtAll", {}, "", false, ""}),
    keyName);

} // namespace
