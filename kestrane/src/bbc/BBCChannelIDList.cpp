/*
 * Keeps ids in insertion order and finds them by linear search, comparing their bytes.
 */
#include "kestrane/src/bbc/BBCChannelIDList.h"

#include <algorithm>

bool BBCChannelIDList::AddUnique(const BBCChannelizationID& id) {
    if (Contains(id)) return false;
    push_back(id);
    return true;
}

// A malformed text is not rejected: it adds the null id, once.
bool BBCChannelIDList::AddUnique(const wchar_t* text) { return AddUnique(BBCChannelizationID(text)); }

bool BBCChannelIDList::AddUnique(const std::wstring& text) { return AddUnique(BBCChannelizationID(text)); }

bool BBCChannelIDList::Remove(const BBCChannelizationID& id) {
    // Comparing sizes shows whether anything went, however many entries were equal.
    const size_type before = size();
    remove(id);
    return size() != before;
}

bool BBCChannelIDList::Remove(const std::wstring& text) { return Remove(BBCChannelizationID(text)); }

bool BBCChannelIDList::Contains(const BBCChannelizationID& id) const {
    return std::find(begin(), end(), id) != end();
}

bool BBCChannelIDList::ContainsText(const std::wstring& text) const { return Contains(BBCChannelizationID(text)); }

bool BBCChannelIDList::AddAll(const BBCChannelIDList& other) {
    bool added = false;
    for (const BBCChannelizationID& id : other) {
        // AddUnique must stand on the left: with added first, the short circuit would skip the
        // remaining ids after the first success.
        added = AddUnique(id) || added;
    }
    return added;
}
