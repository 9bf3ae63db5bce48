#include "serverLib/Orvex/libsrc/MapTypes.h"

uint64_t VirtualAP::deviceId() const
{
    // The MAC's first byte is the id's lowest, as the 8 bytes read as one little-endian value.
    uint64_t id = 0;
    for (int i = 0; i < 6; ++i)
        id |= static_cast<uint64_t>(mac[i]) << (8 * i);
    for (int i = 0; i < 2; ++i)
        id |= static_cast<uint64_t>(extra[i]) << (8 * (6 + i));
    return id;
}
