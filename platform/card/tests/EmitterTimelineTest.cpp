// An emitter's runs on a sample grid against asking the scene about each sample.

#include "platform/card/EmitterTimeline.h"

#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace platform;

namespace {

TEST(EmitterTimelineTest, RunsHoldExactlyTheSamplesTheEmitterIsOnForAtItsHop) {
    const Scene scene = SceneParser::parse("seed 9\n"
                                           "emitter tone freq=2440 power=-50\n"
                                           "emitter burst freq=2430 bw=2000 power=-45 duty=30 period=1000 offset=130\n"
                                           "emitter bluetooth freq=2402 bw=1000 power=-60 duty=60 period=625 hops=2402:1:79\n"
                                           "emitter bluetooth freq=2402 bw=1000 power=-60 period=400 hops=2402:1:79\n"
                                           "emitter radar freq=5500 bw=2000 power=-50 duty=0.1 period=1000 offset=300\n"
                                           "emitter burst freq=2430 bw=2000 power=-45 duty=50 period=0.05\n"
                                           // Stops within the second grid: the period under way ends as usual.
                                           "emitter burst freq=2431 bw=2000 power=-45 duty=30 period=1000 offset=130 stop=0.4575\n"
                                           "emitter tone freq=2441 power=-50 stop=0.457\n"
                                           "emitter radar freq=5500 power=-50 pw=2 pri=100,130,170 offset=20\n"
                                           // Wi-Fi bursts start after a random back-off.
                                           "emitter wifi freq=2437 bw=18000 power=-55 duty=25 period=2048 offset=300\n"
                                           "emitter wifi freq=5180 bw=18000 power=-55 duty=10 period=1000 cw=63\n",
                                           "timeline.scene");
    struct Grid {
        double t0, dt, phase;
        uint32_t count;
    };
    // FFT midpoints of a dwell, snapshot samples from an offset into one, and a late start.
    const Grid grids[] = {{0.0123451, 256 / 20e6, 0.5, 7812}, {0.4567891, 1 / 40e6, 123457, 60000}, {3601.000017, 256 / 40e6, 0.5, 3000}};
    for (const Grid& g : grids) {
        for (size_t k = 0; k < scene.emitters.size(); ++k) {
            const SceneEmitter& e = scene.emitters[k];
            SCOPED_TRACE(std::to_string(k) + " at " + std::to_string(g.t0));
            const std::vector<EmitterTimeline::Run> runs = EmitterTimeline::runs(scene, e, g.t0, g.dt, g.phase, g.count);
            std::vector<int> hopOf(g.count, -1);
            uint32_t last = 0;
            for (const EmitterTimeline::Run& r : runs) {
                ASSERT_LT(r.first, r.end);
                ASSERT_LE(last, r.first);  // in time order, never overlapping
                ASSERT_LE(r.end, g.count);
                last = r.end;
                for (uint32_t j = r.first; j < r.end; ++j)
                    hopOf[j] = static_cast<int>(r.hop);
            }
            // A sample right on an edge may fall either side of it, as rounding has it.
            auto onEdge = [&](double t) {
                if (e.periodS <= 0)
                    return false;
                const double b = Scene::backoffS(e, static_cast<int64_t>(std::floor((t - e.offsetS) / e.periodS)));
                const double p = std::fmod(t - e.offsetS, e.periodS) - b;
                const double slack = 1e-3 * g.dt;
                for (double s : e.pulseStartsS)  // a pulse pattern's edges
                    if (std::fabs(p - s) < slack || std::fabs(p - s - e.pulseWidthS) < slack)
                        return true;
                return std::fabs(p) < slack || std::fabs(p - e.periodS) < slack || std::fabs(p - e.duty * e.periodS) < slack;
            };
            int wrong = 0;
            for (uint32_t j = 0; j < g.count; ++j) {
                const double t = g.t0 + (j + g.phase) * g.dt;
                const bool on = Scene::isOn(e, t);
                if (onEdge(t))
                    continue;
                wrong += on != (hopOf[j] >= 0);
                if (on && hopOf[j] >= 0 && !e.hopsHz.empty())
                    wrong += scene.frequencyAt(e, t) != e.hopsHz[hopOf[j]];
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Links hop independently: three links on one hop set and slot length meet on a hop about once
// in 79 slots (in lockstep they would every slot), each visits every hop, and a scene loaded
// again hops as before.
TEST(EmitterTimelineTest, HoppersOnOneHopSetHopEachOnItsOwnSequence) {
    const std::string text = "seed 4613\n"
                             "emitter wifi freq=2412 bw=18000 power=-55 duty=30 period=2048\n"
                             "emitter bluetooth name=a freq=2402 bw=1000 power=-56 duty=58 period=625 hops=2402:1:79\n"
                             "emitter bluetooth name=b freq=2402 bw=1000 power=-63 duty=50 period=625 offset=150 hops=2402:1:79\n"
                             "emitter bluetooth name=c freq=2402 bw=1000 power=-71 duty=46 period=625 offset=330 hops=2402:1:79\n";
    const Scene scene = SceneParser::parse(text, "office.scene"), again = SceneParser::parse(text, "office.scene");
    constexpr int kSlots = 7900;
    for (int x = 1; x <= 3; ++x) {
        std::vector<int> visits(79);
        for (int k = 0; k < kSlots; ++k) {
            const size_t hop = scene.hopIndex(scene.emitters[x], k);
            ++visits[hop];
            EXPECT_EQ(hop, again.hopIndex(again.emitters[x], k));
        }
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 0), 0) << x;
        for (int y = x + 1; y <= 3; ++y) {
            int met = 0;
            for (int k = 0; k < kSlots; ++k)
                met += scene.hopIndex(scene.emitters[x], k) == scene.hopIndex(scene.emitters[y], k);
            EXPECT_LT(met, kSlots / 40) << x << " and " << y;  // about 100 expected
        }
    }
}

}  // namespace
