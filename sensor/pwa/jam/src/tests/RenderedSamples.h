#pragma once
// A dwell of a scene's samples as the card renders them, packed as the engine hands them to its
// programs (I in the low 16 bits, Q in the high).

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <cstdint>
#include <string>
#include <vector>

// A dwell centred on `centreMhz`, `msps` wide, of `ticks` chip ticks from `startTick`.
inline platform::SceneDwell dwellAt(double centreMhz, double msps, uint32_t ticks, uint64_t startTick = 0)
{
    platform::SceneDwell dwell;
    dwell.centreHz = centreMhz * 1e6;
    dwell.spanHz = msps * 1e6;
    dwell.ticks = ticks;
    dwell.startTick = startTick;
    return dwell;
}

// `count` samples of the dwell from `first`.
inline std::vector<uint32_t> renderedSamples(const std::string& scene, const platform::SceneDwell& dwell, uint32_t first, uint32_t count)
{
    const platform::Scene s = platform::SceneParser::parse(scene, "test.scene");
    const platform::SceneRenderer renderer(s);
    const std::vector<platform::IqSample> iq = renderer.renderIq(dwell, first, count);
    std::vector<uint32_t> words(iq.size());
    for (size_t k = 0; k < iq.size(); k++)
        words[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return words;
}
