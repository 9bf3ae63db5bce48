#pragma once

#include <vector>

namespace platform::propgrid {

// How far a held spin arrow moves per repeat: the increment of the last entry whose time has passed.
class SpinAcceleration {
public:
    struct Entry {
        int seconds;   // held at least this long
        int increment; // moves this much per repeat
    };

    SpinAcceleration();
    // Entries in any order; an empty table means an increment of 1 throughout.
    void Set(std::vector<Entry> entries);
    int IncrementAfter(int heldMs) const;

private:
    std::vector<Entry> entries_;
};

} // namespace platform::propgrid
