#pragma once

#include <array>

// The devices list's two sort keys as list column positions: the primary (0) and the secondary
// (1), each with its direction. What clicks on the header and added or removed columns do to them.
class DeviceSortKeys {
public:
    struct Key {
        int column = 0; // list column position
        bool ascending = true;
        bool operator==(const Key&) const = default;
    };

    Key& operator[](int k) { return keys_[k == 1 ? 1 : 0]; }
    const Key& operator[](int k) const { return keys_[k == 1 ? 1 : 0]; }

    // A click on a column; with Shift it sets the secondary key. The key that already is that
    // column flips its direction; the other key's column makes the two swap; else the key
    // becomes that column, ascending.
    void OnColumnClick(int column, bool shift);
    // A column inserted at that position: keys at or after it move one right.
    void OnColumnInserted(int position);
    // The column at that position removed: keys at or after it move one left (not below 0).
    void OnColumnRemoved(int position);

private:
    std::array<Key, 2> keys_{};
};
