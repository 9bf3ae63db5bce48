#include "platform/card/CardOptions.h"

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
    return o;
}

}  // namespace platform
