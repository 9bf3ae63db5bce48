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

// The findings on card-rendered stretches as a floating-point transform of the products gives
// them: the fixed-point transform's rounding, far under a bin's noise, must not move the line,
// its level or the pass. Sweeps over and under the line threshold, fast and slow, and signals
// with strong lines that are no sweep.
// A stretch that spans a sweep's period and the share of a pass the search must see holds a pass
// wherever it starts; a slower sweep's pass lies in only some stretches. A loud sweep, twenty
// starts each.
TEST(SweepDetectorTest, AStretchHoldsAPassWhereverItStartsOnlyWhenItSpansAPeriodAndAPass)
{
    const SweepDetector det;
    const struct Case {
        double msps, sweepMhz, periodUs;
        bool holds;
    } cases[] = {{20, 80, 100, true}, {20, 80, 1000, true}, {40, 160, 400, true}, {40, 80, 500, true},
                 {20, 60, 2000, false}, {40, 60, 2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sweepMhz << " MHz every " << c.periodUs << " us at " << c.msps << " Msample/s");
        const double rate = c.sweepMhz / c.periodUs / (c.msps * c.msps);  // cycles per sample squared
        EXPECT_EQ(SweepDetector::holdsAPass(rate, c.periodUs * c.msps), c.holds);
        int found = 0;
        for (int k = 1; k <= 20; k++) {
            const std::string scene = "seed " + std::to_string(k) + "\nnoise -166\nemitter jammer name=j freq=2440 power=-50 sweep=" +
                                      std::to_string(c.sweepMhz) + " period=" + std::to_string(c.periodUs) + "\n";
            const std::vector<uint32_t> w = renderedSamples(scene, dwellAt(2440, c.msps, 800000, uint64_t(k) * 7777777), 4096, SweepDetector::kSamples);
            found += det.find(w.data(), SweepDetector::kSamples).swept;
        }
        if (c.holds)
            EXPECT_EQ(found, 20);
        else
            EXPECT_LT(found, 20);
    }
    EXPECT_FALSE(SweepDetector::holdsAPass(0, 0));
}

TEST(SweepDetectorTest, FindingsStandWhereAFloatingPointTransformPutsThem)
{
    const char* kAp = "emitter wifi name=ap freq=2437 bw=18000 power=-45 duty=50 period=2048 channel=6\n";
    const char* kVideo = "emitter video name=cam freq=2436 bw=6000 power=-50 mod=fm line=64\n";
    const char* kChirp = "emitter radar name=chirp freq=2440 power=-50 pw=70 sweep=10 pri=700\n";
    auto other = [](const std::string& line) { return "seed 4\nnoise -166\n" + line; };
    const struct Case {
        std::string scene;
        double msps;
        bool swept;
        double rate, level, passShare;
    } cases[] = {
        {jammer(40, 40, 4, 13), 20, true, 0.00249730232, 203.015, 1.06135},
        {jammer(40, 40, 4, 6), 20, false, 0.00247304867, 16.0103, 0},
        {jammer(80, 100, 4, 13), 20, true, 0.0020062097, 38.0894, 0.99508},
        {jammer(80, 100, 4, 6), 20, false, -7.71556852e-05, 8.01679, 0},
        {jammer(160, 400, 4, 13), 20, true, 0.00101835926, 40.3415, 1.05604},
        {jammer(160, 400, 4, 6), 20, false, -7.71158364e-05, 8.04595, 0},
        {jammer(80, 1000, 4, 13), 20, true, 0.00020009372, 69.8742, 0.998868},
        {jammer(80, 1000, 4, 6), 20, false, -7.71304506e-05, 8.17338, 0},
        {jammer(40, 40, 4, 13), 40, true, 0.000625007569, 1800.55, 19.5002},
        {jammer(40, 40, 4, 6), 40, true, 0.000625574805, 108.731, 1.08099},
        {jammer(80, 100, 4, 13), 40, true, 0.000498794696, 332.204, 1.01754},
        {jammer(80, 100, 4, 6), 40, false, 0.000498113623, 17.0308, 0},
        {jammer(160, 400, 4, 13), 40, true, 0.000249091454, 49.2695, 0.988395},
        {jammer(160, 400, 4, 6), 40, false, 0.000631399106, 8.52224, 0},
        {jammer(80, 500, 4, 13), 40, true, 0.000100086139, 84.8719, 0.99926},
        {jammer(80, 500, 4, 6), 40, false, 0.000631294589, 9.6933, 0},
        {jammer(60, 2000, 4, 13), 40, true, 1.87207581e-05, 67.8934, 0.875},
        {jammer(60, 2000, 4, 6), 40, false, 0.000631477457, 10.3766, 0},
        {jammer(60, 2000, 4, 13), 20, true, 7.51801923e-05, 95.7501, 1.11507},
        {jammer(60, 2000, 4, 6), 20, false, 7.34665694e-05, 14.6726, 0},
        {other(kAp), 20, false, -7.06252918e-05, 6.6502, 0},
        {other(kAp), 40, false, 0.000178282018, 5.73483, 0},
        {other(kVideo), 20, false, -0.00997456599, 3771.18, 0},
        {other(kVideo), 40, false, 0.0499865969, 3714.9, 0},
        {other(kChirp), 20, false, 0.000360730976, 153.669, 0.545425},
        {other(kChirp), 40, false, 8.8643407e-05, 188.003, 0.312025},
        {other(""), 20, false, -7.71207749e-05, 8.13045, 0},
        {other(""), 40, false, 0.000631413008, 9.48058, 0},
    };
    const SweepDetector det;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scene << c.msps << " Msample/s");
        const SweepDetector::Finding f = det.find(samples(c.scene, 2440, c.msps).data(), SweepDetector::kSamples);
        EXPECT_EQ(f.swept, c.swept);
        EXPECT_NEAR(f.rate, c.rate, 3e-4 * std::abs(c.rate));
        EXPECT_NEAR(f.level, c.level, 0.03 * c.level);
        EXPECT_NEAR(f.passShare, c.passShare, 1e-3);
    }
}

}  // namespace
