/*
 * Checks how entry-editor turns text into numbers and menu keys, from a command-line argument and
 * from an input stream. The stream tests wrap a string in TextInput, make one reading and then
 * drain the stream, so they compare what was left unread as well as the value. The remainder
 * matters because successive readings share one stream: what one leaves is where the next begins.
 */
#include "editor/reading.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// An input stream over text, closed with the object.
class TextInput {
public:
    explicit TextInput(const std::string& text) : buffer(text) {
        // The stream reads straight from buffer's storage, so buffer must neither change nor go
        // away while the stream is open.
        stream = ::fmemopen(buffer.data(), buffer.size(), "r");
        if (buffer.empty()) {
            stream = ::fmemopen(nullptr, 1, "r"); // fmemopen wants a size of at least 1
            // Uses up the single byte, so that the next reading meets the end of input.
            std::fgetc(stream);
        }
    }
    // A copy would close the same stream a second time.
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
    ~TextInput() { std::fclose(stream); }

    [[nodiscard]] std::FILE* get() const { return stream; }

    // Reads the stream to its end, so it must come after the readings under test.
    [[nodiscard]] std::string rest() const {
        std::string left;
        for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
            left.push_back(static_cast<char>(c));
        }
        return left;
    }

private:
    std::string buffer;
    std::FILE* stream = nullptr;
};

// Leading white space and one sign are accepted, and the first character that is no digit ends the
// number; without digits the result is 0. Any length wraps: 99999 - 65536 is 34463, and -65535
// becomes 1. There is no upper limit as in readNumber, so 4294967296 gives 0 here but 65535 there.
TEST(CommandLineNumber, TakesTheDigitsModulo65536) {
    struct Case {
        const char* argument;
        std::uint16_t number;
    };
    const Case cases[] = {
        {"250", 250}, {"0", 0},           {"-0", 0},        {"abc", 0},        {"x7", 0},
        {"65536", 0}, {"-1", 65535},      {"99999", 34463}, {"12abc", 12},     {"+7", 7},
        {"  42", 42}, {"\t\n\v\f\r9", 9}, {"", 0},          {"-", 0},          {"+", 0},
        {"+-5", 0},   {"65535", 65535},   {"-65535", 1},    {"4294967296", 0}, {"123456789012345678901234567890", 2770},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandLineNumber(c.argument), c.number) << '"' << c.argument << '"';
    }
}

// The value is cut to 16 bits after reading, so 70000 gives 70000 - 65536 = 4464. In
// 42949672951234 the first ten digits are exactly the limit; the following 1 passes it and is
// consumed, which leaves 234.
TEST(ReadNumber, ReadsOneSignedNumberAndLeavesTheRest) {
    struct Case {
        const char* input;
        std::uint16_t before;
        std::uint16_t after;
        const char* left;
    };
    const Case cases[] = {
        {"250\n", 0, 250, "\n"},
        {"\n\n  17\n", 0, 17, "\n"},
        {"-1\n", 0, 65535, "\n"},
        {"70000\n", 0, 4464, "\n"},
        {"4294967295\n", 0, 65535, "\n"},
        {"-4294967295\n", 0, 1, "\n"},
        // Past 4294967295 the reading stops at the digit that passed the limit.
        {"4294967296\n", 0, 65535, "\n"},
        {"-4294967296\n", 9, 0, "\n"},
        {"42949672951234\n", 0, 65535, "234\n"},
        {"+5 6\n", 0, 5, " 6\n"},
        {"3 4\n", 0, 3, " 4\n"},
        {"12abc\n", 0, 12, "abc\n"},
        // No digit: nothing stored, the stopping character stays, a sign is consumed.
        {"abc\n", 7, 7, "abc\n"},
        {"-x\n", 7, 7, "x\n"},
        {"- 5\n", 7, 7, " 5\n"},
        {"", 7, 7, ""},
        {"  \n", 7, 7, ""},
        {"-", 7, 7, ""},
    };
    for (const Case& c : cases) {
        TextInput input(c.input);
        // Starts from a known value, so that a reading without digits can be seen to leave it
        // alone.
        std::uint16_t value = c.before;
        readNumber(input.get(), value);
        EXPECT_EQ(value, c.after) << '"' << c.input << '"';
        EXPECT_EQ(input.rest(), c.left) << '"' << c.input << '"';
    }
}

// The first reading stops before the space and the second skips it, so a row and a column can be
// typed together.
TEST(ReadNumber, TwoReadingsShareOneLine) {
    TextInput input("3 4\n");
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    readNumber(input.get(), row);
    readNumber(input.get(), column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
}

// White space is a key like any other here, not skipped as before a number. Byte 0xFF must come
// back as 255, not as the -1 a signed char would give.
TEST(ReadMenuKey, TakesExactlyTheNextCharacter) {
    struct Case {
        const char* input;
        int key;
        const char* left;
    };
    const Case cases[] = {
        {"I5\n", 'I', "5\n"}, {"Display\n", 'D', "isplay\n"}, {" D\n", ' ', "D\n"},
        {"\n", '\n', ""},     {"", endOfInput, ""},           {"\xff\n", 0xFF, "\n"},
    };
    for (const Case& c : cases) {
        TextInput input(c.input);
        EXPECT_EQ(readMenuKey(input.get()), c.key) << '"' << c.input << '"';
        EXPECT_EQ(input.rest(), c.left) << '"' << c.input << '"';
    }
}

TEST(ReadMenuKey, TheRestOfTheLineIsTheNextNumber) {
    TextInput input("I5\n");
    EXPECT_EQ(readMenuKey(input.get()), 'I');
    std::uint16_t number = 0;
    readNumber(input.get(), number);
    EXPECT_EQ(number, 5);
}

} // namespace
