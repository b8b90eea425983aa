/*
 * Searches by linear scan and shifts the tail on a change, so the entries stay packed from index 0
 * to count - 1.
 */
#include "entry_list.hpp"

#include <algorithm>

EntryList::Place EntryList::placeOf(std::uint16_t number) const {
    int position = 0;
    while (position < count) {
        const std::uint16_t entry = entries[static_cast<std::size_t>(position)];
        if (entry >= number) {
            return {position, entry == number};
        }
        ++position;
    }
    return {position, false};
}

bool EntryList::insert(std::uint16_t number) {
    const Place place = placeOf(number);
    if (place.present) {
        return false;
    }
    const auto at = entries.begin() + place.position;
    // Copied from the back because the ranges overlap: adding 5 to 3, 7, 9 moves 9, then 7, and 5
    // lands at index 1.
    std::copy_backward(at, entries.begin() + count, entries.begin() + count + 1);
    *at = number;
    ++count;
    return true;
}

void EntryList::removeAt(int index) {
    const auto at = entries.begin() + index;
    std::copy(at + 1, entries.begin() + count, at);
    --count;
}
