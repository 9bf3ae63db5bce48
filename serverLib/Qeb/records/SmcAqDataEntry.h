#pragma once

#include "serverLib/Qeb/ChannelMapEntry.h"

#include <cstdint>

// Air-quality values of one channel; slots 0, 1, 2, 5, 6 hold floats, 3 and 4 unsigned values.
struct SmcAqDataEntry {
    union Slot {
        float asFloat;
        uint32_t asUnsigned;
    };
    Slot values[7] = {};       // one slot per measurement; 0 when its flag is off
    uint32_t flaggedValue = 0; // 0 to 127
    uint32_t flaggedState = 0; // 0 source byte 0, 1 for 1 to 127, 2 top bit set
    ChannelMapEntry channel;   // the channel these values are for
};
