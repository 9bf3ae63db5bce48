/*
 * Finds the step for a held arrow in a table kept sorted by time, so the search can stop at the
 * first entry not yet due.
 */
#include "platform/propgrid/SpinAcceleration.h"

#include <algorithm>

namespace platform::propgrid {

SpinAcceleration::SpinAcceleration() : entries_{{0, 1}} {}

void SpinAcceleration::Set(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.seconds < b.seconds; });
    entries_ = std::move(entries);
}

int SpinAcceleration::IncrementAfter(int heldMs) const {
    int increment = 1;
    for (const Entry& e : entries_) {
        // With entries {0, 1} and {2, 5}, 1999 ms gives 1 and 2000 ms gives 5. Among equal times
        // the one given last wins.
        if (static_cast<long long>(e.seconds) * 1000 > heldMs) break;
        increment = e.increment;
    }
    return increment;
}

} // namespace platform::propgrid
