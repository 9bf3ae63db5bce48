// The sweep detector on the card's rendered samples: swept carriers a little over the noise in
// their own bandwidth (the square root of the sweep rate), fast and slow, at both sample rates; and the
// band's other signals, loud, which do not sweep linearly across the band.

#include "sensor/pwa/jam/src/SweepDetector.h"

#include "sensor/pwa/jam/src/tests/RenderedSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Samples of a dwell centred on `centreMhz` at `rateMsps`, from 0.5 ms into it.
std::vector<uint32_t> samples(const std::string& scene, double centreMhz, double rateMsps)
{
    return renderedSamples(scene, dwellAt(centreMhz, rateMsps, 800000), uint32_t(rateMsps * 500), SweepDetector::kSamples);
}

// A jammer sweeping `sweepMhz` every `periodUs`, `overDb` over the noise (-166 dBm/Hz) in its own
// bandwidth.
std::string jammer(double sweepMhz, double periodUs, int seed, double overDb)
{
    const double rate = sweepMhz * 1e6 / (periodUs * 1e-6);
    const double dbm = -166 + 10 * std::log10(std::sqrt(rate)) + overDb;
    return "seed " + std::to_string(seed) + "\nnoise -166\nemitter jammer name=j freq=2440 power=" + std::to_string(dbm) +
           " sweep=" + std::to_string(sweepMhz) + " period=" + std::to_string(periodUs) + "\n";
}

// Each case's stretch of samples holds a whole pass through the band wherever the sweep then is
// (a period and a pass fit in it). At 13 dB, 3 dB over the level the classifier must name over
// several dwells, each stretch alone finds the sweep.
TEST(SweepDetectorTest, ASweep13dBOverItsOwnNoiseIsFoundAtItsRateFastOrSlow)
{
    const SweepDetector det;
    struct Case {
        double msps, sweepMhz, periodUs;
    } cases[] = {{20, 40, 40}, {20, 80, 100}, {20, 160, 400}, {20, 80, 1000},
                 {40, 40, 40}, {40, 80, 100}, {40, 160, 400}, {40, 80, 500}};
    for (const Case& c : cases)
        for (int seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE(::testing::Message() << c.sweepMhz << " MHz every " << c.periodUs << " us at " << c.msps << " Msample/s, seed " << seed);
            const SweepDetector::Finding f = det.find(samples(jammer(c.sweepMhz, c.periodUs, seed, 13), 2440, c.msps).data(), SweepDetector::kSamples);
            EXPECT_TRUE(f.swept) << "level " << f.level << " pass " << f.passShare;
            const double alpha = c.sweepMhz / c.periodUs / (c.msps * c.msps);  // cycles per sample squared
            EXPECT_NEAR(f.rate, alpha, 0.02 * alpha);
        }
}

TEST(SweepDetectorTest, LoudSignalsThatDoNotSweepLinearlyAreNoSweep)
{
    const SweepDetector det;
    const std::string lines[] = {
        "",  // the noise alone
        "emitter tone name=carrier freq=2443 power=-50\n",
        "emitter wifi name=ap freq=2437 bw=18000 power=-45 duty=50 period=2048 channel=6\n",
        "emitter bluetooth name=kb freq=2402 bw=1000 power=-50 duty=60 period=625 hops=2402:1:79 lap=2b7f01\n",
        "emitter microwave name=oven freq=2450 bw=12000 power=-40 duty=50 period=20000\n",
        "emitter video name=cam freq=2436 bw=6000 power=-50 mod=fm line=64\n",
        "emitter zigbee name=zb freq=2440 bw=2000 power=-50 duty=40 period=5000 addr=00124b0001a2c3d4\n",
        // A chirped radar pulse sweeps linearly too, but starts and ends inside the band.
        "emitter radar name=chirp freq=2440 power=-50 pw=70 sweep=10 pri=700\n",
    };
    for (const std::string& line : lines)
        for (const double msps : {20.0, 40.0})
            for (int seed = 1; seed <= 3; seed++) {
                SCOPED_TRACE(::testing::Message() << line << msps << " Msample/s, seed " << seed);
                const std::string scene = "seed " + std::to_string(seed) + "\nnoise -166\n" + line;
                const SweepDetector::Finding f = det.find(samples(scene, 2440, msps).data(), SweepDetector::kSamples);
                EXPECT_FALSE(f.swept) << "level " << f.level << " rate " << f.rate;
            }
}

TEST(SweepDetectorTest, TooFewSamplesFindNothing)
{
    const SweepDetector det;
    const std::vector<uint32_t> w = samples(jammer(40, 40, 1, 13), 2440, 20);
    EXPECT_FALSE(det.find(w.data(), SweepDetector::kPoints - 1).swept);
    EXPECT_FALSE(det.find(nullptr, SweepDetector::kSamples).swept);
}

}  // namespace
