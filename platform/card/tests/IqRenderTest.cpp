// Snapshot samples: any part of a dwell renders as it does within the whole, and the samples
// carry the scene's powers at their frequencies and times.

#include "platform/card/DetectorRecords.h"
#include "platform/card/DwellSamples.h"
#include "platform/card/EmitterSpectrum.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/tests/StoredSamples.h"
#include "platform/card/SceneRenderer.h"

#include "platform/card/SceneParser.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

double power(const std::vector<IqSample>& s, size_t from, size_t to) {
    double p = 0;
    for (size_t k = from; k < to; ++k)
        p += double(s[k].i) * s[k].i + double(s[k].q) * s[k].q;
    return p / double(to - from);
}

TEST(IqRenderTest, AnyPartOfADwellRendersAsItDoesWithinTheWhole) {
    const Scene scene = SceneParser::parse("seed 8\nnoise -166\nemitter tone freq=2439.5 power=-60\n"
                                           "emitter burst freq=2432 bw=2000 power=-55 duty=30 period=300 offset=17\n"
                                           "emitter bluetooth freq=2402 bw=1000 power=-50 duty=60 period=625 hops=2430:1:15\n",
                                           "parts.scene");
    SceneDwell d;
    d.startTick = 98765432;
    const SceneRenderer r(scene);
    d.agcStepDb = r.agcStepDb(d);
    const std::vector<IqSample> whole = r.renderIq(d, 0, 30000);
    for (auto [first, count] : {std::pair{0u, 1u}, {5u, 17u}, {1000u, 4096u}, {4095u, 2u}, {12345u, 10000u}, {29990u, 10u}}) {
        const std::vector<IqSample> part = r.renderIq(d, first, count);
        int differ = 0;
        for (uint32_t k = 0; k < count; ++k)
            differ += part[k].i != whole[first + k].i || part[k].q != whole[first + k].q;
        EXPECT_EQ(differ, 0) << first << "+" << count;
    }
    // The same dwell renders the same; another dwell does not.
    EXPECT_EQ(r.renderIq(d, 0, 100)[57].i, whole[57].i);
    d.startTick += 40000;
    const std::vector<IqSample> other = r.renderIq(d, 0, 100);
    int same = 0;
    for (int k = 0; k < 100; ++k)
        same += other[k].i == whole[k].i && other[k].q == whole[k].q;
    EXPECT_LT(same, 10);
}

TEST(IqRenderTest, PacketsRenderAlikeInAnyPartWhateverTheSamplesPerSymbol) {
    // A part that starts inside a packet takes its phase from the packet's start in closed form
    // (table, half-bit or chip sums), a whole rendering carries it sample by sample: both must
    // land within an LSB (a value a hair from half an LSB may round either way), with whole and
    // fractional samples per bit or chip.
    const char* emitters[] = {
        "emitter wifi name=ap freq=2437 bw=18000 power=-45 duty=60 period=700 offset=50",
        "emitter bluetooth name=bt freq=2402 bw=400 power=-45 duty=60 period=625 hops=2430:1:15",
        "emitter zigbee name=zb freq=2435 bw=1400 power=-45 duty=80 period=2000 offset=30 addr=4f21",
        "emitter dect name=dect freq=2440 bw=500 power=-45 duty=70 period=1000 offset=100 addr=0123456789",
    };
    for (double span : {20e6, 40e6, 40e6 / 3})
        for (const char* e : emitters) {
            const Scene scene = SceneParser::parse(std::string("seed 8\nnoise -166\n") + e + "\n", "packets.scene");
            SceneDwell d;
            d.spanHz = span;
            d.startTick = 98765432;
            const SceneRenderer r(scene);
            d.agcStepDb = r.agcStepDb(d);
            const std::vector<IqSample> whole = r.renderIq(d, 0, 30000);
            double power = 0;
            for (const IqSample& v : whole)
                power += double(v.i) * v.i + double(v.q) * v.q;
            ASSERT_GT(power / 30000, 1e4) << e;  // the packets are there, far above the noise
            for (auto [first, count] : {std::pair{5u, 17u}, {1000u, 4096u}, {7777u, 3333u}, {12345u, 10000u}}) {
                const std::vector<IqSample> part = r.renderIq(d, first, count);
                int differ = 0;
                for (uint32_t k = 0; k < count; ++k)
                    differ += std::abs(part[k].i - whole[first + k].i) > 1 || std::abs(part[k].q - whole[first + k].q) > 1;
                EXPECT_EQ(differ, 0) << span << " " << e << " " << first << "+" << count;
            }
        }
}

TEST(IqRenderTest, OnTimesThatBeginOnASampleRenderAlikeInParts) {
    // Periods of whole microseconds put on-times on sample instants, where rounding may place the
    // sample's time a hair before the on-time that holds it: its packet must still start there.
    const char* emitters[] = {
        "emitter controller name=pad freq=2437 bw=850 power=-45 duty=40 period=500 offset=50 hops=2430:4:4",
        "emitter canopy name=ap freq=2437 bw=10000 power=-45 duty=20 period=2500",
    };
    for (const char* e : emitters)
        for (double span : {20e6, 40e6})
            for (uint64_t startTick : {14800000ull, 98765432ull}) {
                const Scene scene = SceneParser::parse(std::string("seed 8\nnoise -166\n") + e + "\n", "ontimes.scene");
                SceneDwell d;
                d.spanHz = span;
                d.startTick = startTick;
                const SceneRenderer r(scene);
                d.agcStepDb = r.agcStepDb(d);
                constexpr uint32_t kCount = 200000, kPart = 6553;  // parts as the card fills them
                const std::vector<IqSample> whole = r.renderIq(d, 0, kCount);
                int differ = 0;
                for (uint32_t first = 0; first < kCount; first += kPart) {
                    const std::vector<IqSample> part = r.renderIq(d, first, std::min(kPart, kCount - first));
                    for (uint32_t k = 0; k < part.size(); ++k)
                        differ += part[k].i != whole[first + k].i || part[k].q != whole[first + k].q;
                }
                EXPECT_EQ(differ, 0) << e << " at " << span << " from tick " << startTick;
            }
}

// A capture is filled part by part, in whatever order its memory is read, from one set-up of the
// dwell: each part must come out as a fresh rendering of it does, whatever was rendered before
// (generators keep packets and phases between parts). The video sender is left out: its phase
// runs on sample by sample while its levels change between samples, so a part that starts afresh
// from the closed form is alike only within a drift of phase.
TEST(IqRenderTest, OneDwellsSetUpRendersItsPartsInAnyOrderAsFreshOnes) {
    const char* emitters[] = {
        "emitter wifi name=ap freq=2437 bw=18000 power=-45 duty=60 period=700 offset=50",
        "emitter wifi name=wide freq=2442 bw=36000 power=-52 duty=40 period=900",
        "emitter bluetooth name=bt freq=2402 bw=1000 power=-50 duty=60 period=625 hops=2430:1:15",
        "emitter zigbee name=zb freq=2435 bw=2000 power=-50 duty=80 period=2000 offset=30",
        "emitter dect name=dect freq=2440 bw=1728 power=-50 duty=70 period=1000 offset=100",
        "emitter controller name=pad freq=2437 bw=850 power=-50 duty=40 period=500 offset=50 hops=2430:4:4",
        "emitter canopy name=cp freq=2437 bw=10000 power=-55 duty=20 period=2500",
        "emitter microwave name=oven freq=2445 bw=12000 power=-45 duty=50 period=20000",
        "emitter radar name=rd freq=2440 bw=2000 power=-50 duty=1 period=100",
        "emitter tone freq=2439.5 power=-60",
        "emitter burst freq=2432 bw=2000 power=-55 duty=30 period=300 offset=17",
    };
    for (const char* e : emitters)
        for (double span : {20e6, 40e6}) {
            const Scene scene = SceneParser::parse(std::string("seed 8\nnoise -166\n") + e + "\n", "order.scene");
            SceneDwell d;
            d.spanHz = span;
            d.startTick = 98765432;
            const SceneRenderer r(scene);
            d.agcStepDb = r.agcStepDb(d);
            DwellSamples samples(scene, d);
            // Forwards, back to the start, inside an earlier part, across a part just made, and on.
            for (auto [first, count] : {std::pair{20000u, 3000u}, {23000u, 1638u}, {0u, 5000u}, {21000u, 700u}, {4000u, 40000u},
                                        {44000u, 1u}, {12345u, 6789u}}) {
                const std::vector<IqSample> fresh = r.renderIq(d, first, count);
                std::vector<IqSample> part(count, IqSample{0, 0});
                samples.render(first, count, [&](uint32_t offset, const IqSample* s, uint32_t n) { std::copy(s, s + n, part.begin() + offset); });
                int differ = 0;
                for (uint32_t k = 0; k < count; ++k)
                    differ += std::abs(part[k].i - fresh[k].i) > 1 || std::abs(part[k].q - fresh[k].q) > 1;
                EXPECT_EQ(differ, 0) << e << " at " << span << ": " << first << "+" << count;
            }
        }
}

TEST(IqRenderTest, SamplesCarryTheScenesPowersWhereAndWhenTheyAre) {
    auto mw = [](double dbm) { return std::pow(10.0, dbm / 10); };
    // Each scene at the gain the AGC takes for it: LSB per sqrt(mW) at that gain.
    auto dwellFor = [](const SceneRenderer& r, double* lsbPerSqrtMw) {
        SceneDwell d;  // 20 MHz at 2437 MHz
        d.spanHz = 20e6;
        d.startTick = 4000000;
        d.agcStepDb = r.agcStepDb(d);
        *lsbPerSqrtMw = 32767.0 / std::sqrt(std::pow(10.0, SceneRenderer::iqFullScaleDbm(d) / 10));
        return d;
    };
    const double noiseMw = std::pow(10.0, -16.6) * 20e6;

    // The noise floor alone, then with a carrier and a burst that is always on.
    const Scene quiet = SceneParser::parse("seed 3\nnoise -166\n", "quiet.scene");
    const Scene busy = SceneParser::parse("seed 3\nnoise -166\nemitter tone freq=2439.5 power=-60\n"
                                          "emitter burst freq=2432 bw=2000 power=-55\n",
                                          "busy.scene");
    const uint32_t n = 65536;
    double lsbQ = 0, lsbB = 0;
    const SceneRenderer rq(quiet), rb(busy);
    const std::vector<IqSample> q = rq.renderIq(dwellFor(rq, &lsbQ), 0, n), b = rb.renderIq(dwellFor(rb, &lsbB), 0, n);
    EXPECT_NEAR(power(q, 0, n) / (noiseMw * lsbQ * lsbQ), 1.0, 0.03);
    EXPECT_NEAR(power(b, 0, n) / ((noiseMw + mw(-60) + mw(-55)) * lsbB * lsbB), 1.0, 0.03);

    // The carrier sits at +2.5 MHz with its own power: one DFT bin of 4096 points (Goertzel).
    const size_t len = 4096;
    const double w = 2 * M_PI * 2.5e6 / 20e6;
    std::complex<double> acc;
    for (size_t k = 0; k < len; ++k)
        acc += std::complex<double>(b[k].i, b[k].q) * std::polar(1.0, -w * double(k));
    const double carrierMw = std::norm(acc) / (double(len) * len) / (lsbB * lsbB);
    EXPECT_NEAR(10 * std::log10(carrierMw), -60.0, 0.5);

    // A burst on 30 % of each period shows its power in its on-times only.
    const Scene bursty = SceneParser::parse("seed 3\nnoise -166\nemitter burst freq=2432 bw=2000 power=-50 duty=30 period=1000\n", "b.scene");
    const SceneRenderer rs(bursty);
    double lsbS = 0;
    SceneDwell d = dwellFor(rs, &lsbS);
    d.startTick = 0;
    const std::vector<IqSample> s = rs.renderIq(d, 0, 40000);  // 2 ms: on 0-300 us and 1000-1300 us
    const double on = power(s, 500, 5500), off = power(s, 7000, 19000);
    EXPECT_NEAR(on / ((noiseMw + mw(-50)) * lsbS * lsbS), 1.0, 0.05);
    EXPECT_NEAR(off / (noiseMw * lsbS * lsbS), 1.0, 0.1);
}

// On a quiet band the receiver runs at its full gain and the noise floor spans several codes of
// the 10-bit samples; a strong signal makes the AGC step the gain down, in whole decibels the
// receiver events report, so that nothing clips.
TEST(IqRenderTest, TheAgcKeepsTheNoiseFloorSomeCodesUpAndStrongSignalsUnclipped) {
    const struct {
        const char* scene;
        bool stepped;
    } cases[] = {
        {"noise -166\n", false},
        {"noise -166\nemitter wifi freq=2437 bw=20000 power=-87 duty=100\n", false},
        {"noise -166\nemitter wifi freq=2437 bw=20000 power=-25 duty=100 mod=ofdm\n", true},
        {"noise -166\nemitter tone freq=2440 power=-10\n", true},
        {"noise -166\nemitter bluetooth freq=2402 bw=1000 power=-30 duty=100 period=625 hops=2430:1:15\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        const Scene scene = SceneParser::parse(std::string("seed 5\n") + c.scene, "agc.scene");
        const SceneRenderer r(scene);
        SceneDwell d;
        d.spanHz = 20e6;
        d.agc = true;
        d.agcStepDb = r.agcStepDb(d);
        EXPECT_EQ(d.agcStepDb > 0, c.stepped);
        EXPECT_EQ(DetectorRecords::gainByte(d), DetectorRecords::kEnergyGainDb - d.agcStepDb);
        const std::vector<IqSample> iq = r.renderIq(d, 0, 40000);
        int clipped = 0;
        for (const IqSample& x : iq)
            clipped += std::max(std::abs(int(x.i)), std::abs(int(x.q))) >= 32704;  // the top 10-bit code
        EXPECT_EQ(clipped, 0);
        if (!c.stepped) {
            const double codes = std::sqrt(power(iq, 0, 40000) / 2) / 64;  // rms of a component, 10-bit codes
            EXPECT_GT(codes, 4.0);
            EXPECT_LT(codes, 40.0);
        }
    }
}

// Mean power (LSB^2 a sample) between loHz and hiHz off the dwell's centre: Hann-windowed
// 256-point transforms, averaged.
double bandPower(const std::vector<IqSample>& s, double fs, double loHz, double hiHz) {
    constexpr size_t kN = 256;
    std::vector<double> window(kN);
    double windowPower = 0;
    for (size_t k = 0; k < kN; ++k) {
        window[k] = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / kN);
        windowPower += window[k] * window[k];
    }
    std::vector<int> bins;
    for (int b = -int(kN) / 2; b < int(kN) / 2; ++b)
        if (b * fs / kN >= loHz && b * fs / kN < hiHz)
            bins.push_back(b);
    // FFTW, not a hand-written transform: test sources build unoptimised, where one ran for seconds.
    fftw_complex* x = fftw_alloc_complex(kN);
    fftw_plan plan = fftw_plan_dft_1d(int(kN), x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    double sum = 0;
    size_t blocks = 0;
    for (size_t at = 0; at + kN <= s.size(); at += kN, ++blocks) {
        for (size_t k = 0; k < kN; ++k) {
            x[k][0] = s[at + k].i * window[k];
            x[k][1] = s[at + k].q * window[k];
        }
        fftw_execute(plan);
        for (int b : bins) {
            const size_t k = size_t(b + int(kN)) % kN;
            sum += x[k][0] * x[k][0] + x[k][1] * x[k][1];
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(x);
    return sum / (double(blocks) * windowPower * kN);
}

// A weak emitter alone on a quiet band leaves the receiver at its full gain, and what the capture's
// 8- and 10-bit codes hold in its band is the scene's: the noise there plus the emitter's share of
// its rendered power. Below one code of noise (a low gain, or truncation's floor) they would hold
// little or nothing of it.
TEST(IqRenderTest, WeakEmittersOnAQuietBandSurviveTheCapturesCodes) {
    const struct {
        const char* emitter;
        double halfBandHz;  // the band measured, either side of the emitter's centre
        double startS;      // where the rendered samples start: within an on-time
    } cases[] = {
        {"emitter wifi freq=2437 bw=20000 power=-87 duty=100 mod=ofdm", 8.4e6, 0},
        {"emitter microwave freq=2437 bw=12000 power=-90 duty=50 period=20000", 6.5e6, 0.002},
        {"emitter zigbee freq=2440 bw=2000 power=-95 duty=100 period=4000", 1.2e6, 0},
    };
    for (double fs : {20e6, 40e6})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.emitter) + " at " + std::to_string(int(fs / 1e6)) + " MHz");
            const Scene scene = SceneParser::parse(std::string("seed 12\nnoise -166\n") + c.emitter + "\n", "weak.scene");
            const SceneRenderer r(scene);
            SceneDwell d;  // centred on 2437 MHz
            d.spanHz = fs;
            d.ticksPerSecond = fs;
            d.startTick = static_cast<uint64_t>(c.startS * fs);
            d.agc = true;
            d.agcStepDb = r.agcStepDb(d);
            EXPECT_EQ(d.agcStepDb, 0);
            const SceneEmitter& e = scene.emitters.front();
            const double offset = e.frequencyHz - d.centreHz;
            const auto spectrum = EmitterSpectrum::of(e, fs);
            const double share = spectrum ? spectrum->share(-c.halfBandHz, c.halfBandHz) : 1.0;
            const double lsbPerMw = 32767.0 * 32767.0 / std::pow(10.0, SceneRenderer::iqFullScaleDbm(d) / 10);
            const double expectMw = std::pow(10.0, -16.6) * 2 * c.halfBandHz + share * std::pow(10.0, e.powerDbm / 10);
            const double noiseDb = 10 * std::log10(std::pow(10.0, -16.6) * 2 * c.halfBandHz);
            ASSERT_GT(10 * std::log10(expectMw) - noiseDb, 2.0);  // the case stands out of the noise at all

            const std::vector<IqSample> iq = r.renderIq(d, 0, 32768);
            for (unsigned format : {0u, 1u, 3u}) {  // 8, 10 and 16 bits
                SCOPED_TRACE(format);
                const double mw = bandPower(asStored(iq, format), fs, offset - c.halfBandHz, offset + c.halfBandHz) / lsbPerMw;
                EXPECT_NEAR(10 * std::log10(mw), 10 * std::log10(expectMw), 0.6);
            }
        }
}

}  // namespace
