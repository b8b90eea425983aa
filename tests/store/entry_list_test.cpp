/*
 * Checks how insert and removeAt change the entries of an EntryList. The two table tests build
 * each list with listOf, which writes the entries directly and so can also set up one out of
 * order, then make a single call and compare the whole list through contents. The capacity test
 * fills its list through insert alone, so the order at the end is the work of insert.
 */
#include "store/entry_list.hpp"

#include "entry_values.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

struct InsertCase {
    const char* name;
    std::initializer_list<std::uint16_t> before;
    std::uint16_t number;
    bool placed;
    std::vector<std::uint16_t> after;
};

TEST(EntryListInsert, PlacesInAscendingUnsignedOrderOrRefusesAPresentNumber) {
    const InsertCase cases[] = {
        {"empty list", {}, 250, true, {250}},
        {"behind the last", {1, 5}, 9, true, {1, 5, 9}},
        {"in front of the first", {3, 5}, 1, true, {1, 3, 5}},
        {"in the middle", {1, 9}, 5, true, {1, 5, 9}},
        {"zero first", {1}, 0, true, {0, 1}},
        {"unsigned: 32768 after 32767", {1, 32767}, 32768, true, {1, 32767, 32768}},
        {"65535 last", {0, 40000}, 65535, true, {0, 40000, 65535}},
        {"present at the front", {4, 8}, 4, false, {4, 8}},
        {"present at the end", {4, 8}, 8, false, {4, 8}},
        {"unordered file: before the first greater", {3, 1}, 2, true, {2, 3, 1}},
        {"unordered file: an equal entry further on is not seen", {5, 2}, 2, true, {2, 5, 2}},
        {"unordered file: behind the last when none is greater", {3, 1}, 4, true, {3, 1, 4}},
    };
    for (const InsertCase& c : cases) {
        EntryList list = listOf(c.before);
        // A refused number must also leave the list as it was, so the contents are compared after
        // either answer.
        EXPECT_EQ(list.insert(c.number), c.placed) << c.name;
        EXPECT_EQ(contents(list), c.after) << c.name;
    }
}

TEST(EntryListInsert, FillsTheListToCapacity) {
    EntryList list;
    // Going down from 1000 * 3 to 1 * 3 puts each number in front of those already there, so every
    // insert after the first has to move the whole list. The last check below holds only for a
    // capacity of 1000.
    for (int value = EntryCapacity; value > 0; --value) {
        ASSERT_FALSE(list.full());
        ASSERT_TRUE(list.insert(static_cast<std::uint16_t>(value * 3)));
    }
    EXPECT_TRUE(list.full());
    EXPECT_EQ(list.count, EntryCapacity);
    EXPECT_EQ(list.entries.front(), 3);
    EXPECT_EQ(list.entries.back(), 3000);
}

TEST(EntryListRemoveAt, ClosesTheGap) {
    struct Case {
        std::initializer_list<std::uint16_t> before;
        int index;
        std::vector<std::uint16_t> after;
    };
    const Case cases[] = {
        {{1, 2, 3}, 0, {2, 3}},
        {{1, 2, 3}, 1, {1, 3}},
        {{1, 2, 3}, 2, {1, 2}},
        {{7}, 0, {}},
    };
    for (const Case& c : cases) {
        EntryList list = listOf(c.before);
        list.removeAt(c.index);
        EXPECT_EQ(contents(list), c.after) << "index " << c.index;
    }
}

} // namespace
