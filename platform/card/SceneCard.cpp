/*
 * Renders a dwell from the scene and delivers it to the simulated card, statistics first and then
 * events, both from one start tick and one level shift.
 */
#include "platform/card/SceneCard.h"

#include "platform/card/CardRegisters.h"
#include "platform/card/SceneParser.h"

namespace platform {

using cardreg::kStFftCounter;
using cardreg::kStLevelShift;

Scene SceneCard::loadOrReport(std::string* error) {
    error->clear();
    try {
        return SceneParser::fromEnvironment();
    } catch (const SceneError& e) {
        *error = e.what();
        // The caller must check the error text, since this fallback is an ordinary scene without
        // emitters.
        return Scene{};
    }
}

SceneCard::Produced SceneCard::renderDwell(SceneDwell dwell) {
    Produced p{};
    uint32_t shift = card_.read32(kStLevelShift) & 0x3FF;
    // Sign-extends the 10-bit field: 0x3FF becomes -1.
    dwell.levelShift = static_cast<int32_t>(shift << 22) >> 22;
    dwell.startTick = p.startTick = card_.now();
    std::vector<uint32_t> st = renderer_.renderStatistics(dwell, &p.numFft);
    p.statisticsWords = card_.produceBufferData(0, st);
    card_.write32(kStFftCounter, p.numFft);
    std::vector<uint32_t> ev = renderer_.renderEvents(dwell);
    p.eventWords = card_.produceBufferData(1, ev);
    return p;
}

}  // namespace platform
