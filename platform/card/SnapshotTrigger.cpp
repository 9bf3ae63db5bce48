#include "platform/card/SnapshotTrigger.h"

namespace platform {

std::optional<uint64_t> SnapshotTrigger::firstOn(const std::vector<uint32_t>& events, uint64_t dwellStart,
                                                 uint64_t from) {
    // Records carry 31 bits of the tick: a dwell is far shorter than their wrap.
    auto tickOf = [&](uint32_t w) { return dwellStart + ((w - static_cast<uint32_t>(dwellStart)) & 0x7FFFFFFFu); };
    std::optional<uint64_t> first;
    for (size_t i = 0; i + 1 < events.size(); i += 2) {
        if (!(events[i] & 0x80000000u) || events[i + 1] >> 28 != kTypeOn)
            continue;
        const uint64_t on = tickOf(events[i]);
        uint64_t off = UINT64_MAX;  // open until the dwell's end
        for (size_t k = i + 2; k + 1 < events.size(); k += 2)
            if ((events[k] & 0x80000000u) && events[k + 1] >> 28 == kTypeOff) {
                off = tickOf(events[k]);
                break;
            }
        if (off <= from)
            continue;
        const uint64_t at = on < from ? from : on;
        if (!first || at < *first)
            first = at;
    }
    return first;
}

}  // namespace platform
