#include "platform/card/CardOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

CardOptions CardOptions::fromEnvironment() {
    CardOptions o;
    const char* v = std::getenv("KESTRANE_CARD");
    if (v && std::strcmp(v, "none") == 0)
        o.presence = Presence::Absent;
    else if (v && std::strcmp(v, "esd") == 0)
        o.presence = Presence::Esd;
    unsigned buffer = 0;
    unsigned long long dwells = 0;
    const char* overrun = std::getenv("KESTRANE_CARD_OVERRUN");
    if (overrun && std::sscanf(overrun, "%u@%llu", &buffer, &dwells) == 2 && buffer <= 2) {
        o.overrunBuffer = static_cast<int>(buffer);
        o.overrunAtDwell = dwells;
    }
    return o;
}

}  // namespace platform
