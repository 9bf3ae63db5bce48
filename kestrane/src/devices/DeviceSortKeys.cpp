/*
 * Keeps the two sort keys in line with header clicks and with columns that come and go.
 */
#include "kestrane/src/devices/DeviceSortKeys.h"

#include <utility>

void DeviceSortKeys::OnColumnClick(int column, bool shift) {
    Key& key = (*this)[shift ? 1 : 0];
    Key& other = (*this)[shift ? 0 : 1];
    if (key.column == column) {
        key.ascending = !key.ascending;
    } else if (other.column == column) {
        // With keys 2 and 5, a plain click on 5 makes 5 primary, ascending, and 2 secondary with
        // its old direction.
        other = key;
        key = {column, true};
    } else {
        key = {column, true};
    }
}

void DeviceSortKeys::OnColumnInserted(int position) {
    for (Key& key : keys_) {
        if (key.column >= position) ++key.column;
    }
}

void DeviceSortKeys::OnColumnRemoved(int position) {
    for (Key& key : keys_) {
        // A key at 0 stays there and so names the column that moves into first place.
        if (key.column >= position && key.column > 0) --key.column;
    }
}
