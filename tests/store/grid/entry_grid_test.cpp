/*
 * Checks the grid's texts and its arithmetic against values written out in tables: the header, the
 * row lines, the split of a count into rows, and the way from row and column to an index. The
 * functions are called without an object, so no case depends on one before it.
 */
#include "store/grid/entry_grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length is a row number field of 4 and ten columns of 7: 4 + 10 * 7 = 74. The first column
// takes positions 4 to 10, so its right-aligned digit stands at 10; the last takes 67 to 73, so
// "10" begins at 72.
TEST(EntryGrid, HeaderLineIsSeventyFourCharactersWithColumnsRightAligned) {
    const std::string header(EntryGrid::headerLine().text());
    EXPECT_EQ(header, "          1      2      3      4      5      6      7      8      9     10");
    EXPECT_EQ(header.size(), 74U);
    EXPECT_EQ(header[10], '1'); // character 11, counted from 1
    EXPECT_EQ(header.substr(72), "10");
}

TEST(EntryGrid, RowLines) {
    struct Case {
        int row;
        std::vector<std::uint16_t> cells;
        std::string line;
    };
    const Case cases[] = {
        {1, {0}, "   1      0"},
        {1, {65535, 7, 12345}, "   1  65535      7  12345"},
        {3, {1, 2, 3}, "   3      1      2      3"},
        {100,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         " 100      1      2      3      4      5      6      7      8      9     10"},
        {12,
         {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535},
         "  12  65535  65535  65535  65535  65535  65535  65535  65535  65535  65535"},
    };
    for (const Case& c : cases) {
        const std::string line(EntryGrid::rowLine(c.row, c.cells).text());
        EXPECT_EQ(line, c.line);
        // A short row ends after its last cell without padding: three cells give 4 + 7 * 3 = 25
        // characters.
        EXPECT_EQ(line.size(), 4 + 7 * c.cells.size());
    }
}

TEST(EntryGrid, RowsOfACount) {
    struct Case {
        int count;
        int fullRows;
        int lastRowCells;
    };
    // A count that is a multiple of ten has no begun row, so its rest is 0 and not 10.
    const Case cases[] = {{0, 0, 0}, {7, 0, 7}, {10, 1, 0}, {23, 2, 3}, {105, 10, 5}, {999, 99, 9}, {1000, 100, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(EntryGrid::fullRows(c.count), c.fullRows) << c.count;
        EXPECT_EQ(EntryGrid::lastRowCells(c.count), c.lastRowCells) << c.count;
    }
}

// The index is (row - 1) * 10 + column - 1, so 3,5 gives 20 + 4 = 24. Nothing is refused: 1,11
// gives 10, the same as 2,1, and 0,0 gives -11, so a caller has to check the range itself.
TEST(EntryGrid, IndexAtIsUncheckedSigned16BitArithmetic) {
    struct Case {
        std::int16_t row;
        std::int16_t column;
        std::int16_t index;
    };
    const Case cases[] = {
        {1, 1, 0},
        {1, 10, 9},
        {2, 1, 10},
        {1, 11, 10},
        {2, 0, 9},
        {0, 0, -11},
        {0, 10, -1},
        {0, 11, 0},
        {101, 1, 1000},
        {3, 5, 24},
        {-1, -1, -22},
        // Past the signed 16-bit range the result wraps to the other end.
        {3278, 1, 32770 - 65536},
        {32767, 32767, static_cast<std::int16_t>(32766 * 10 + 32766 - 65536 * 5)},
        {-32768, 1, static_cast<std::int16_t>(-32769 * 10 + 65536 * 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntryGrid::indexAt(c.row, c.column), c.index) << c.row << "," << c.column;
    }
}

} // namespace
