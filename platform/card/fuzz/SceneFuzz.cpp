// libFuzzer target: scene files. Any text either parses or throws SceneError; a scene that parses
// renders a short dwell (statistics, receiver events, pulses and snapshot samples) without a fault,
// an endless loop or an allocation out of proportion to the dwell.
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::Scene scene;
    try {
        scene = platform::SceneParser::parse(text, "fuzz.scene");
    } catch (const platform::SceneError&) {
        return 0;
    }
    platform::SceneRenderer renderer(scene);
    platform::SceneDwell dwell;
    dwell.centreHz = 2441e6;
    dwell.spanHz = 80e6;
    dwell.ticks = 4000; // 100 us
    dwell.fftsPerRecord = 8;
    dwell.agc = size & 1;
    dwell.ranges.push_back({10, 40, -80});
    uint32_t numFft = 0;
    renderer.renderStatistics(dwell, &numFft);
    renderer.renderEvents(dwell);
    renderer.renderPulses(dwell);
    renderer.renderIq(dwell, 0, 512);
    return 0;
}
