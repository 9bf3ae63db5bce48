/*
 * Holds status changes to a fixed table: set asks canChangeTo and stores the new value only on a
 * yes.
 */
#include "serverLib/Orvex/libsrc/front/LibStatus.h"

#include <cstdio>

namespace {

// Status 1 is final, and a change to the same value is refused. 5 cannot go straight to 3; it
// passes through 4.
bool allowed(int from, int to)
{
    switch (from) {
    case 0: return to == 1 || to == 2;
    case 1: return false;
    case 2: return to == 0 || to == 1 || to == 3;
    case 3: return to == 0 || to == 1 || to == 2 || to == 4;
    case 4: return to == 0 || to == 1 || to == 2 || to == 3 || to == 5;
    case 5: return to == 0 || to == 1 || to == 2 || to == 4;
    default: return false;
    }
}

} // namespace

bool LibStatus::canChangeTo(int next)
{
    const int current = value_.load();
    if (current < 0 || current > 5) {
        std::fprintf(stderr, "\nUnrecognized current lib status: %d", current);
        value_.store(Unusable);
        return false;
    }
    return allowed(current, next);
}

bool LibStatus::set(int next)
{
    if (!canChangeTo(next)) return false;
    value_.store(next);
    return true;
}
