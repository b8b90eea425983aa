/*
 * Runs outsideText over two tables of texts and compares what it returns with the expected display
 * form. The first gives ample room and looks at the escaping alone: control bytes, backslashes and
 * malformed UTF-8 become escapes, whole characters stay. The second gives little room and looks at
 * where the result stops.
 */
#include "platform/outside_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace std::string_literals;

TEST(OutsideText, ControlBytesAreShownAsEscapes) {
    struct Case {
        // A std::string rather than a char pointer, so that the case with the s suffix keeps the
        // bytes after its NUL.
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"printed OK", "printed OK"},
        {"", ""},
        {"\x1b]0;owned\a\x1b[2J", "\\033]0;owned\\a\\033[2J"},
        {"a\tb\nc\rd\be\vf\fg", "a\\tb\\nc\\rd\\be\\vf\\fg"},
        {"nul\0here"s, "nul\\000here"},
        {"\x01\x1f\x7f", "\\001\\037\\177"},
        {"back\\slash \\033", "back\\\\slash \\\\033"},
        // C1 controls as UTF-8 (CSI is U+009B) and as bare bytes.
        {"\xc2\x9b"
         "2J",
         "\\302\\2332J"},
        {"\x9b"
         "2J",
         "\\2332J"},
        {"\xc2\x80", "\\302\\200"},
        // Characters of UTF-8 stay; broken or overlong sequences don't.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8 \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8 \xc2\xa0"},
        {"\xc3", "\\303"},
        {"\xe2\x82", "\\342\\202"},
        {"\xc0\xaf", "\\300\\257"},
        {"\xed\xa0\x80", "\\355\\240\\200"},
        {"\xf5\x80\x80\x80", "\\365\\200\\200\\200"},
        {"\xff", "\\377"},
    };
    for (const Case& c : cases) {
        std::array<char, 128> room{};
        EXPECT_EQ(std::string(outsideText(c.text, room)), c.shown) << c.shown;
    }
}

TEST(OutsideText, IsCutBetweenEscapesWhereTheRoomEnds) {
    struct Case {
        std::string text;
        std::size_t room;
        std::string shown;
    };
    // An escape or character goes in whole or not at all: \033 takes four places, so after "ab" it
    // is left out of room 4 and exactly fills room 6, with no place kept for a terminator.
    const Case cases[] = {
        {"abcdef", 4, "abcd"},     {"ab\x1b", 4, "ab"}, {"ab\x1b", 6, "ab\\033"},
        {"a\xe2\x82\xac", 3, "a"}, {"\\\\", 3, "\\\\"},
    };
    for (const Case& c : cases) {
        std::array<char, 16> room{};
        EXPECT_EQ(std::string(outsideText(c.text, std::span(room.data(), c.room))), c.shown) << c.shown;
    }
}

} // namespace
