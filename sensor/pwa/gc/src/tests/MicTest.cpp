// The microwave-oven analysis: the track test's codes on built tracks, and program 5 followed by
// the track test on rendered bursts (an oven passes; a Wi-Fi-like burst and the noise floor do
// not).

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/smc/smc0_dwell.h"

#include "platform/card/MicrowaveWaveform.h"
#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

const gcMicTrackEnv_t kEnv{nullptr, 2450000, 20000, 2};

// A track of one pair per microsecond from `a` to `end` (values from `f`), a trailer b, d, c.
template <typename F>
std::vector<int16_t> track(int a, int end, int b, int d, int c, F f, int every = 1)
{
    std::vector<int16_t> t;
    for (int k = a; k <= end; k += every) {
        t.push_back(static_cast<int16_t>(k));
        t.push_back(static_cast<int16_t>(f(k)));
    }
    t.insert(t.end(), {0, static_cast<int16_t>(b), static_cast<int16_t>(d), static_cast<int16_t>(c), 0});
    return t;
}

pdPulse_t ovenPulse()
{
    pdPulse_t p{};
    p.CF = 2452000;
    p.BW = 8000;
    p.FreqLo = 2448000;
    p.FreqHi = 2456000;
    p.Dur = 6000 * 40;
    p.Type = 1;
    return p;
}

// The swing of an oven across a burst from b to d, as program 5 reports it (sign inverted,
// Q15 of the sample rate): highest frequency, lowest value, in the middle.
int16_t sweep(int k, int b, int d, double swingHz = 4e6, double rateHz = 20e6)
{
    const double x = double(k - b) / double(d - b);
    return static_cast<int16_t>(std::lround(-swingHz / rateHz * 32768 * (std::sin(kPi * std::clamp(x, 0.0, 1.0)) - 0.5)));
}

// The track test logs to the daemon's module log.
class MicTrack : public ClassFixture {};

TEST_F(MicTrack, CodesOfBuiltTracks)
{
    struct Case {
        const char* what;
        std::vector<int16_t> t;
        int result;
    } cases[] = {
        {"an oven burst of 6 ms", track(100, 6100, 100, 6100, 6100, [](int k) { return sweep(k, 100, 6100); }), 1},
        {"too short a track", track(100, 2000, 100, 2000, 2000, [](int) { return 0; }), -2},
        {"main stretch 10 ms long", track(100, 10100, 200, 10200, 10300, [](int k) { return sweep(k, 200, 10200); }), -5},
        {"track running on 4 ms after its stretch", track(100, 9100, 100, 5100, 9100, [](int k) { return sweep(k, 100, 5100); }), -6},
        {"a steady carrier", track(100, 6100, 100, 6100, 6100, [](int) { return 300; }), -7},
        {"frequency peaking at the burst's edge",
         track(100, 6100, 100, 6100, 6100, [](int k) { return static_cast<int16_t>(-3000 + (k - 100) / 2); }), -7},
        {"long sparse track: too few pairs", track(100, 9100, 4000, 9000, 9100, [](int) { return 0; }, 2), -4},
        {"long track of 0.8 pairs per us",
         [] {
             std::vector<int16_t> t;
             for (int k = 100; k <= 9100; k++)
                 if (k % 5 != 0) {
                     t.push_back(static_cast<int16_t>(k));
                     t.push_back(0);
                 }
             t.insert(t.end(), {0, 4000, 9000, 9100, 0});
             return t;
         }(),
         2},
        {"long dense track whose main stretch is 1.5 ms",
         [] {
             std::vector<int16_t> t;
             for (int k = 100; k <= 9100; k++)
                 if (k % 5 != 0) {
                     t.push_back(static_cast<int16_t>(k));
                     t.push_back(static_cast<int16_t>(sweep(k, 4000, 5500)));
                 }
             t.insert(t.end(), {0, 4000, 5500, 9100, 0});
             return t;
         }(),
         -5},
    };
    for (const Case& c : cases) {
        pdPulse_t p = ovenPulse();
        EXPECT_EQ(pwaMicTrack(c.t.data(), int32_t(c.t.size()), &p, kEnv), c.result) << c.what;
    }
    // Undecimated, where the sampled band holds a course wider than any magnetron's. The swing
    // counts over the main stretch's middle nine tenths, 0.84 of the whole sweep's.
    const gcMicTrackEnv_t undecimated{nullptr, 2450000, 40000, 1};
    for (const auto& [swingMhz, result] : {std::pair{4.0, 1}, {23.0, 1}, {25.0, -8}, {36.0, -8}}) {
        const auto t = track(100, 6100, 100, 6100, 6100, [s = swingMhz](int k) { return sweep(k, 100, 6100, s * 1e6, 40e6); });
        pdPulse_t p = ovenPulse();
        EXPECT_EQ(pwaMicTrack(t.data(), int32_t(t.size()), &p, undecimated), result) << swingMhz << " MHz";
    }
}

TEST_F(MicTrack, NoisyOrShortMarkedTracksFailAndAPassCorrectsThePulse)
{
    // Jitter of a few units on every pair: not stable.
    auto noisy = track(100, 6100, 100, 6100, 6100, [](int k) { return static_cast<int16_t>(sweep(k, 100, 6100) + ((k * 7919) % 9) - 4); });
    pdPulse_t p = ovenPulse();
    EXPECT_EQ(pwaMicTrack(noisy.data(), int32_t(noisy.size()), &p, kEnv), -7);
    // A pulse marked short has no sweep test to pass.
    auto clean = track(100, 6100, 100, 6100, 6100, [](int k) { return sweep(k, 100, 6100); });
    p = ovenPulse();
    p.Flags = 0x08;
    EXPECT_EQ(pwaMicTrack(clean.data(), int32_t(clean.size()), &p, kEnv), -7);
    // A track without its terminating pair inside the buffer is not read past it.
    EXPECT_EQ(pwaMicTrack(clean.data(), 2 * 3000, &p, kEnv), -1);
    p = ovenPulse();
    ASSERT_EQ(pwaMicTrack(clean.data(), int32_t(clean.size()), &p, kEnv), 1);
    EXPECT_EQ(p.Dur, 40u * 6100);
    EXPECT_EQ(p.BW, 0);
    // The lowest frequency (at the burst's edge): 2450 MHz - 20 MHz x value / 32768.
    const int16_t g = sweep(100 + 300, 100, 6100);
    EXPECT_NEAR(p.CF, 2450000 - 20000.0 * g / 32768, 40);
}

// The mains test times a burst by its main stretch's middle (microseconds of the track, 40 chip
// ticks each), on either pattern; a pulse the receive window cut at either end has none.
// A burst's middle is where its course peaks, whatever cut the track: the receive window, or the
// detection band's edge (the dwell above the oven sees the burst from where its carrier enters
// the band, and the analysis starts there). A burst cut near its peak, or a course that barely
// rises above its ends, gives none.
TEST_F(MicTrack, ABurstIsTimedWhereItsCourseRisesAndFallsAlike)
{
    gcMicTrackEnv_t env = kEnv;
    env.start = 7'000'000;
    // A 6 ms burst from 0.1 to 6.1 ms (its middle at 3.1 ms) of a 4 MHz swing, seen from `from` to `to`.
    auto seen = [](int from, int to, double swingHz = 4e6) {
        return track(from, to, from, to, to, [swingHz](int k) { return sweep(k, 100, 6100, swingHz); });
    };
    std::vector<int16_t> late;  // pattern 2: pairs from 0.1 ms, the burst from 4 to 9 ms
    for (int k = 100; k <= 9100; k++)
        if (k % 5 != 0) {
            late.push_back(static_cast<int16_t>(k));
            late.push_back(static_cast<int16_t>(k < 4000 ? 0 : sweep(k, 4000, 9000)));
        }
    late.insert(late.end(), {0, 4000, 9000, 9100, 0});
    struct Case {
        const char* what;
        std::vector<int16_t> t;
        uint8_t flags;
        uint64_t start;
        int result;
        int64_t midUs;  // -1: none
    } cases[] = {
        {"the whole burst", seen(100, 6100), 0, env.start, 1, 3100},
        {"a burst from 4 to 9 ms after other pairs", late, 0, env.start, 2, 6500},
        {"from where the carrier enters the band", seen(1100, 6100), 0x80, env.start, 1, 3100},
        {"cut by the window's start", seen(1600, 6100), 0x20, env.start, 1, 3100},
        {"cut by the window's end", seen(100, 5000), 0x10, env.start, 1, 3100},
        {"cut by the window's end just past its peak", seen(100, 3600), 0x10, env.start, 1, -1},
        {"a 1.2 MHz swing cut where it is 0.35 MHz under its peak", seen(1600, 6100, 1.2e6), 0x20, env.start, 1, -1},
        {"the analysis' start unknown", seen(100, 6100), 0, 0, 1, -1},
    };
    for (const Case& c : cases) {
        pdPulse_t p = ovenPulse();
        p.Flags = c.flags;
        env.start = c.start;
        gcMwoTone_t tone;
        EXPECT_EQ(pwaMicTrack(c.t.data(), int32_t(c.t.size()), &p, env, &tone), c.result) << c.what;
        if (c.midUs < 0)
            EXPECT_EQ(tone.mid, 0u) << c.what;
        else
            EXPECT_NEAR(double(tone.mid), double(c.start + 40 * uint64_t(c.midUs)), 40) << c.what;
    }
}

struct Rendered {
    int result;
    int pairs;
    int64_t midUs;  // the burst's middle from the rendering's start; -1 when none
};

// A dwell at 2450 MHz of 20 Msample/s decimated from 40 (40 undecimated at `dec` 1), the AGC's
// step taken.
platform::SceneDwell dwellAt2450(const platform::SceneRenderer& r, int dec)
{
    platform::SceneDwell d;
    d.centreHz = 2450e6;
    d.spanHz = 40e6 / dec;
    d.decimation = dec;
    d.agc = true;
    d.agcStepDb = r.agcStepDb(d);
    return d;
}

// n rendered samples from `from` as the card stores them: I in a word's low half, 10 bits kept.
std::vector<uint32_t> sampleWords(const std::vector<platform::IqSample>& iq, uint32_t from, uint32_t n)
{
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++) {
        const platform::IqSample& v = iq[k + from];
        in[k] = uint16_t(int16_t(v.i / 64 * 64)) | uint32_t(uint16_t(int16_t(v.q / 64 * 64))) << 16;
    }
    return in;
}

// Renders 12 ms of a 20 Msample/s dwell at 2450 MHz (decimated from 40, the AGC's step taken;
// 40 Msample/s undecimated at `dec` 1) and runs program 5 over one segment (two when the
// receiver's records cut it for 3 us at `cutUs`) from `fromUs` on (where the receive window
// opens), for a pulse of 8 ms found at the first emitter's frequency and power.
Rendered analyse(std::vector<platform::SceneEmitter> emitters, int cutUs = 0, int dec = 2, uint64_t seed = 5, int fromUs = 0)
{
    platform::Scene scene;
    scene.seed = seed;
    scene.noiseDbmPerHz = -166;
    for (size_t k = 0; k < emitters.size(); k++) {
        emitters[k].name = "x" + std::to_string(k);
        scene.emitters.push_back(emitters[k]);
    }
    const platform::SceneEmitter& e = emitters[0];
    platform::SceneRenderer r(scene);
    const platform::SceneDwell d = dwellAt2450(r, dec);
    const int32_t U = 40 / dec;
    const uint32_t n = (12000 - fromUs) * U;
    std::vector<uint32_t> in = sampleWords(r.renderIq(d, 0, 12000 * U), uint32_t(fromUs * U), n);
    // The descriptors' levels under the samples' full scale: the first emitter's power is the
    // pulse's and the strongest the receiver reports.
    const double fs = platform::SceneRenderer::iqFullScaleDbm(d);
    auto q7 = [](double db) { return static_cast<int32_t>(std::lround(db * 128)); };
    // The noise margin counts the noise in 1 MHz around the carrier.
    const gcMicLevel_t lv = pwaMicLevel(q7(e.powerDbm - fs), q7(e.powerDbm - fs), q7(scene.noiseDbmPerHz + 60 - fs), dec);
    std::vector<gcMicSeg_t> seg{{lv.shift, static_cast<int16_t>(n / U - 2), lv.thr, static_cast<int16_t>(lv.thr >> 1), 0}};
    if (cutUs > 0)
        seg = {{lv.shift, static_cast<int16_t>(cutUs - 1), lv.thr, static_cast<int16_t>(lv.thr >> 1), 2},
               {lv.shift, static_cast<int16_t>(n / U - cutUs - 5), lv.thr, static_cast<int16_t>(lv.thr >> 1), 0}};
    dspm_call_t call{};
    gcMicParams_t* p = gcMicParams(&call);
    p->nSeg = static_cast<int16_t>(seg.size());
    p->dec = static_cast<uint16_t>(dec);
    const int32_t f30 = static_cast<int32_t>(e.frequencyHz / 1e3);
    p->ncoOffset = (2450000 - f30) * 32768;
    call.slot[0].count = int32_t(n);
    call.slot[2].count = int32_t(n) / U + 3;
    std::vector<uint32_t> out2(call.slot[2].count);
    gcMicHost(&call, in.data(), out2.data(), reinterpret_cast<uint32_t*>(seg.data()));
    pdPulse_t pulse = ovenPulse();
    const auto* t = reinterpret_cast<const int16_t*>(out2.data());
    int pairs = 0;
    while (t[2 * pairs] != 0)
        pairs++;
    // Chip time 1 s at the rendering's start, 40 ticks a microsecond.
    constexpr uint64_t kStart = 40'000'000;
    const gcMicTrackEnv_t env{nullptr, 2450000, static_cast<uint32_t>(40000 / dec), dec, kStart + 40 * uint64_t(fromUs)};
    gcMwoTone_t tone;
    const int result = pwaMicTrack(t, 2 * call.slot[2].count, &pulse, env, &tone);
    return {result, pairs, tone.mid ? int64_t(tone.mid - kStart) / 40 : -1};
}

platform::SceneEmitter emitter(platform::SceneEmitter::Kind kind, double mhz, double bwKhz, double periodUs, double duty)
{
    platform::SceneEmitter e;
    e.kind = kind;
    e.modulation = platform::SceneEmitter::Modulation::Noise;
    e.frequencyHz = mhz * 1e6;
    e.bandwidthHz = bwKhz * 1e3;
    e.powerDbm = -45;
    e.periodS = periodUs * 1e-6;
    e.duty = duty;
    e.offsetS = 1e-3;
    return e;
}

TEST_F(MicTrack, RenderedOvenBurstsPassAndOtherBurstsDoNot)
{
    using K = platform::SceneEmitter::Kind;
    // 60 Hz mains: an on-time of 7.5 ms every 16.7 ms, of which the magnetron conducts 6 ms.
    const platform::SceneEmitter oven = emitter(K::Microwave, 2452, 12000, 16667, 0.45);
    const Rendered alone = analyse({oven});
    EXPECT_EQ(alone.result, 1);
    EXPECT_NEAR(alone.pairs, 6000, 200);
    // 50 Hz, and a weaker oven further off the dwell's centre.
    platform::SceneEmitter far = emitter(K::Microwave, 2456, 9000, 20000, 0.45);
    far.powerDbm = -70;
    EXPECT_GE(analyse({far}).result, 1);
    // One whose sweep crosses the sampled band's lower edge, folded to the upper (the dwell above
    // the oven's).
    EXPECT_GE(analyse({emitter(K::Microwave, 2441, 12000, 20000, 0.45)}).result, 1);
    // A Wi-Fi-like burst of the same length: noise 18 MHz wide.
    EXPECT_LT(analyse({emitter(K::Wifi, 2452, 18000, 16667, 0.45)}).result, 1);
    // A steady carrier for the same time.
    platform::SceneEmitter tone = emitter(K::Burst, 2452, 1000, 16667, 0.45);
    tone.modulation = platform::SceneEmitter::Modulation::Cw;
    EXPECT_LT(analyse({tone}).result, 1);
}

// Rendered bursts of a 60 Hz oven (the magnetron conducts from 1.75 to 7.75 ms of the rendering)
// are timed at their middle within a tenth of a millisecond, whole or cut, where the mains grid
// test allows 0.4 ms.
TEST_F(MicTrack, RenderedBurstsAreTimedAtTheirMiddle)
{
    using K = platform::SceneEmitter::Kind;
    struct Case {
        const char* what;
        double mhz, dbm;
        int dec, fromUs;
    } cases[] = {
        {"whole", 2452, -45, 2, 0},
        {"whole, undecimated", 2452, -45, 1, 0},
        {"a weak one", 2455, -70, 2, 0},
        {"cut by the window's start", 2452, -45, 2, 3000},
        {"cut by the window's start, undecimated", 2452, -45, 1, 3000},
        {"across the sampled band's lower edge", 2441, -45, 2, 0},
    };
    for (const Case& c : cases) {
        platform::SceneEmitter oven = emitter(K::Microwave, c.mhz, 12000, 16667, 0.45);
        oven.powerDbm = c.dbm;
        const Rendered r = analyse({oven}, 0, c.dec, 5, c.fromUs);
        EXPECT_GE(r.result, 1) << c.what;
        EXPECT_NEAR(double(r.midUs), 4750, 100) << c.what;
    }
}

// The receive window closes 1.25 ms after a 60 Hz burst's middle (the magnetron conducts from
// 1.75 to 7.75 ms of the rendering), and the pulse is found from 2.6 ms on (where the dwell above
// the oven sees its carrier enter the band): fewer records than a whole burst's analysis needs.
// The pulse is analysed with the records there are, from the records to the track test, passes
// and is timed at its middle, at both rates; a pulse the window does not cut still needs them.
// The oven sweeps 6 MHz: at 40 Msample/s the sweep test asks for 2 MHz of the course seen.
TEST_F(MicTrack, ABurstTheWindowsEndCutsIsAnalysedWithTheRecordsThereAre)
{
    using K = platform::SceneEmitter::Kind;
    constexpr uint64_t kBase = 40'000'000;  // chip time of the dwell's start
    constexpr int32_t kWindowUs = 6000, kFromUs = 2600;
    platform::SceneEmitter oven = emitter(K::Microwave, 2452, 18000, 16667, 0.45);
    oven.powerDbm = -60;
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    scene.emitters.push_back(oven);
    scene.emitters.back().name = "oven";
    platform::SceneRenderer renderer(scene);
    for (int dec : {1, 2}) {
        SCOPED_TRACE("decimation " + std::to_string(dec));
        const int32_t U = 40 / dec, n = kWindowUs * U;
        const platform::SceneDwell sd = dwellAt2450(renderer, dec);
        std::vector<uint32_t> in = sampleWords(renderer.renderIq(sd, 0, uint32_t(n)), 0, uint32_t(n));
        // The records: the receiver on from the dwell's start, at the oven's level and the gain
        // that puts the samples' full scale where the rendering has it, until the window closes.
        smc0dwell_t d{};
        d.DecRate = static_cast<uint8_t>(dec);
        d.CF = 2450000;
        d.BW = static_cast<uint32_t>(40000 / dec);
        const double fs = platform::SceneRenderer::iqFullScaleDbm(sd);
        halsRerEvent_t ev[2]{};
        ev[0].Flags = hals1rer_flag_First | hals1rer_flag_RxValid_A;
        ev[0].A = static_cast<int16_t>(oven.powerDbm * 128);
        ev[0].Gain = static_cast<int16_t>(std::lround(-fs * 128));
        ev[1] = ev[0];
        ev[1].Flags = hals1rer_flag_Last;
        ev[1].Tstmp = kWindowUs * 40;
        ev[1].countA = n;
        d.Rer.Events = ev;
        d.Rer.nEvents = 2;
        d.Rer.BaseTime = kBase;
        d.Rer.DwellTime = kWindowUs * 40;
        d.Rer.RateNum = 1;
        d.Rer.RateDen = static_cast<uint32_t>(dec);
        pdPulse_t pulse = ovenPulse();
        pulse.Tstmp = kBase + 40 * uint64_t(kFromUs);
        pulse.Dur = 40 * uint32_t(kWindowUs - kFromUs);
        pulse.PwrPk = pulse.ChirpPwr2 = static_cast<int16_t>(oven.powerDbm * 128);
        pulse.Snr = static_cast<int16_t>(std::lround((oven.powerDbm - scene.noiseDbmPerHz - 10 * std::log10(40e6 / dec / 256)) * 128));
        gcMicSpan_t spans[GC_MIC_SEGS];
        EXPECT_EQ(pwaMicSegments(&d, &pulse, spans), 0) << "not cut by the window: records needed up to the analysis end";
        pulse.Flags = 0x10;
        ASSERT_EQ(pwaMicSegments(&d, &pulse, spans), 1);
        EXPECT_GT(spans[0].end, n - 16 * U) << "the segment runs to where the window closes";
        gcMicSeg_t seg[GC_MIC_SEGS];
        const int32_t P = pwaMicDescriptors(&d, &pulse, spans, 1, n, seg);
        ASSERT_GT(P, spans[0].start);
        dspm_call_t call{};
        gcMicParams_t* mp = gcMicParams(&call);
        mp->nSeg = 1;
        mp->dec = static_cast<uint16_t>(dec);
        mp->ncoOffset = (2450000 - 2452000) * 32768;
        call.slot[0].count = P - spans[0].start;
        call.slot[2].count = call.slot[0].count / U + 3;
        std::vector<uint32_t> out2(static_cast<size_t>(call.slot[2].count));
        gcMicHost(&call, in.data() + spans[0].start, out2.data(), reinterpret_cast<uint32_t*>(seg));
        const gcMicTrackEnv_t env{&d, d.CF, d.BW, dec, kBase + uint64_t(spans[0].start) * uint64_t(dec)};
        gcMwoTone_t tone;
        EXPECT_EQ(pwaMicTrack(reinterpret_cast<const int16_t*>(out2.data()), 2 * call.slot[2].count, &pulse, env, &tone), 1);
        EXPECT_NEAR((double(tone.mid) - double(kBase)) / 40, 4750, 100);
    }
}

// Records crowding at a pulse's start or end tell of a burst switching on or off, which passes a
// track without a sweep; where the receive window closes they tell nothing of the pulse's end.
TEST_F(MicTrack, RecordsWhereTheWindowClosesAreNoBurstsEnd)
{
    constexpr uint64_t kBase = 40'000'000;
    const auto steady = track(100, 6100, 100, 6100, 6100, [](int) { return 300; });
    struct Case {
        const char* what;
        uint8_t flags;
        bool atEnd;  // the records crowd at the pulse's end, else at its start
        int result;
    } cases[] = {
        {"at the end of a pulse inside the window", 0, true, 1},
        {"at the end of a pulse the window's end cuts", 0x10, true, -7},
        {"at the start of a pulse the window's end cuts", 0x10, false, 1},
    };
    for (const Case& c : cases) {
        pdPulse_t p = ovenPulse();
        p.Flags = c.flags;
        p.Tstmp = kBase + 40 * 100;
        const int32_t at = 40 * (c.atEnd ? 6100 : 100);
        std::vector<halsRerEvent_t> ev(62);
        ev[0].Flags = hals1rer_flag_First | hals1rer_flag_RxValid_A;
        for (int k = 1; k <= 60; k++) {
            ev[k].Flags = hals1rer_flag_RxValid_A;
            ev[k].Tstmp = at - 3000 + 100 * k;
        }
        ev[61].Flags = hals1rer_flag_Last;
        ev[61].Tstmp = 40 * 6200;
        smc0dwell_t d{};
        d.Rer.Events = ev.data();
        d.Rer.nEvents = static_cast<int32_t>(ev.size());
        d.Rer.BaseTime = kBase;
        d.Rer.DwellTime = ev[61].Tstmp;
        gcMicTrackEnv_t env = kEnv;
        env.dwell = &d;
        EXPECT_EQ(pwaMicTrack(steady.data(), int32_t(steady.size()), &p, env), c.result) << c.what;
    }
}

TEST_F(MicTrack, WeakerSendersAroundTheBurstAreNoPartOfItsTrack)
{
    using K = platform::SceneEmitter::Kind;
    platform::SceneEmitter oven = emitter(K::Microwave, 2452, 12000, 16667, 0.45);
    oven.powerDbm = -65;  // where neither clips the samples
    // A frame 8 dB under the oven from 0.75 ms after its burst to the end of the analysis (the
    // track would run on 4 ms past the burst), and one during the burst.
    for (double startMs : {8.5, 4.0}) {
        platform::SceneEmitter frame = emitter(K::Wifi, 2444, 8000, 20000, 3.5 / 20);
        frame.offsetS = startMs * 1e-3;
        frame.powerDbm = oven.powerDbm - 8;
        const Rendered r = analyse({oven, frame});
        EXPECT_EQ(r.result, 1) << startMs;
        EXPECT_NEAR(r.pairs, 6000, 200) << startMs;
    }
    // A continuous sender 2 dB under the oven across its band, and frames 8 dB under the oven after
    // the burst: together 2.7 dB under what the oven was on top of the sender.
    platform::SceneEmitter sender = emitter(K::Burst, 2454, 16000, 20000, 1.0);
    sender.offsetS = 0;
    sender.powerDbm = oven.powerDbm - 2;
    platform::SceneEmitter frames = emitter(K::Wifi, 2440, 8000, 20000, 3.5 / 20);
    frames.offsetS = 8.5e-3;
    frames.powerDbm = oven.powerDbm - 8;
    EXPECT_EQ(analyse({oven, sender, frames}).result, 1);
    // Another sender's receiver record cuts the burst's samples in two: still one course.
    for (int cutUs : {3000, 5000}) {
        const Rendered r = analyse({oven}, cutUs);
        EXPECT_EQ(r.result, 1) << cutUs;
    }
}

// A continuous sender across the oven's band, stronger than the oven, or an FM video sender just
// under it beside its carrier: the track covers the burst alone and follows the carrier's sweep.
// The carrier is found, and its frequency read, by its own filter, not by the sampled band's
// power (which the stronger sender holds over the threshold long after the burst) nor by the lag
// products (pulled megahertz off the carrier towards the other sender: at 40 Msample/s the swing
// left falls under the sweep test's).
TEST_F(MicTrack, SendersBesideTheOvenLeaveItsTrackToItsBurst)
{
    using K = platform::SceneEmitter::Kind;
    struct Case {
        const char* what;
        int dec;
        bool video;
        double relDb;  // the other sender against the oven
    } cases[] = {
        {"a 16 MHz noise-like sender 3 dB over the oven", 2, false, 3},
        {"a 16 MHz noise-like sender 3 dB over the oven, undecimated", 1, false, 3},
        {"an FM video sender 2 dB under the oven", 2, true, -2},
        {"an FM video sender 3 dB under the oven, undecimated", 1, true, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::SceneEmitter oven = emitter(K::Microwave, 2450, 12000, 16667, 0.5);
        oven.powerDbm = -50;
        platform::SceneEmitter other = emitter(c.video ? K::Video : K::Burst, 2454, 16000, 0, 1.0);
        if (c.video)
            other.modulation = platform::SceneEmitter::Modulation::Fm;
        other.offsetS = 0;
        other.powerDbm = oven.powerDbm + c.relDb;
        const Rendered r = analyse({oven, other}, 0, c.dec);
        EXPECT_EQ(r.result, 1);
        // The magnetron conducts for 80 % of an 8.3 ms on-time.
        EXPECT_NEAR(r.pairs, 6667, 200);
    }
}

// An older oven in the next room inside a louder access point's channel: the AP's frames, 14 dB
// over the oven and 2 dB over it in each megahertz, cover the carrier for half of every
// millisecond. Its course is carried across the frames, so the burst passes and is timed at its
// middle (the magnetron conducts from 1.7 to 7.3 ms of the rendering), at both sample rates.
TEST_F(MicTrack, AnOvenInsideALouderAccessPointsChannelIsFollowedAcrossItsFrames)
{
    using K = platform::SceneEmitter::Kind;
    platform::SceneEmitter oven = emitter(K::Microwave, 2446, 9000, 16667, 0.42);
    oven.powerDbm = -64;
    platform::SceneEmitter ap = emitter(K::Wifi, 2437, 20000, 1024, 0.45);
    ap.powerDbm = -50;
    for (int dec : {1, 2})
        for (double offsetUs : {200.0, 700.0}) {
            SCOPED_TRACE("decimation " + std::to_string(dec) + ", frames from " + std::to_string(offsetUs) + " us");
            ap.offsetS = offsetUs * 1e-6;
            const Rendered r = analyse({oven, ap}, 0, dec);
            EXPECT_EQ(r.result, 1);
            EXPECT_NEAR(double(r.midUs), 4500, 150);
        }
}

// An office's headsets and earbuds (a packet in most 625 us slots of each link) and its access
// points keep the band busy for the whole analysis: at 40 Msample/s, for a pulse found at a
// level the louder links reach, most units carry a frequency, in runs of a millisecond or two as
// the senders take turns. That is no oven, while an oven among the same senders still is one.
TEST_F(MicTrack, AnOfficesBluetoothLinksAreNoOvenAndAnOvenAmongThemIs)
{
    const platform::Scene office = platform::SceneParser::parse(R"(seed 4613
noise -166
emitter wifi name=ap-1 freq=2412 bw=18000 power=-55 duty=30 period=2048 offset=100 ssid=Office channel=1 security=wpa2
emitter wifi name=ap-11 freq=2462 bw=18000 power=-62 duty=25 period=2048 offset=900 ssid=Office channel=11 security=wpa2
emitter bluetooth name=headset-a freq=2402 bw=1000 power=-56 duty=58 period=625 hops=2402:1:79
emitter bluetooth name=headset-b freq=2402 bw=1000 power=-63 duty=50 period=625 offset=150 hops=2402:1:79
emitter bluetooth name=headset-c freq=2402 bw=1000 power=-71 duty=46 period=625 offset=330 hops=2402:1:79
emitter bluetooth name=earbuds-d freq=2402 bw=1000 power=-60 duty=29 period=1250 offset=420 hops=2402:1:79
emitter bluetooth name=earbuds-e freq=2402 bw=1000 power=-67 duty=27 period=1250 offset=60 hops=2402:1:79
emitter bluetooth name=keyboard freq=2402 bw=1000 power=-62 duty=5 period=2500 offset=500 hops=2402:1:79
emitter bluetooth name=mouse freq=2402 bw=1000 power=-58 duty=10 period=1250 offset=800 hops=2402:1:79
)",
                                                                "office");
    using K = platform::SceneEmitter::Kind;
    // The pulse the analysis is for: found at -68 dBm around the band's middle. The sender
    // standing for it is off for the whole analysis.
    platform::SceneEmitter found = emitter(K::Burst, 2441, 1000, 1e6, 0.0001);
    found.offsetS = 0.5;
    found.powerDbm = -68;
    int offices = 0;
    for (uint64_t seed = 1; seed <= 12; seed++) {
        std::vector<platform::SceneEmitter> busy{found};
        busy.insert(busy.end(), office.emitters.begin(), office.emitters.end());
        offices += analyse(busy, 0, 1, seed).result >= 1;
    }
    EXPECT_EQ(offices, 0);
    // An oven among them, also just under the loudest headset: its packets hopping through the
    // carrier's filter after the burst are no part of the oven's course.
    struct Case {
        double dbm;
        int dec;
        int atLeast;  // of 12 seeds
    } cases[] = {{-50, 1, 11}, {-55, 2, 11}, {-55, 1, 6}};
    for (const Case& c : cases) {
        platform::SceneEmitter oven = emitter(K::Microwave, 2450, 12000, 16667, 0.5);
        oven.powerDbm = c.dbm;
        int ovens = 0;
        for (uint64_t seed = 1; seed <= 12; seed++) {
            std::vector<platform::SceneEmitter> busy{oven};
            busy.insert(busy.end(), office.emitters.begin(), office.emitters.end());
            ovens += analyse(busy, 0, c.dec, seed).result >= 1;
        }
        EXPECT_GE(ovens, c.atLeast) << c.dbm << " dBm, decimation " << c.dec;
    }
}

// The course a track keeps: the main stretch, and around it only the runs that continue its
// frequency (values 819 a megahertz at 40 Msample/s).
TEST(MicCourse, RunsOffTheMainStretchsCourseAreDropped)
{
    // Runs of pairs: first time, last time, frequency (flat).
    struct Run {
        int from, to, f;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
        int kept, b, d, c;
    } cases[] = {
        {"the main stretch alone", {{100, 6000, 4000}}, 5901, 100, 6000, 6000},
        {"a packet 1.5 MHz off after it", {{100, 6000, 4000}, {7000, 7366, 4000 + 1229}}, 5901, 100, 6000, 6000},
        {"a packet 1.5 MHz off before it", {{10, 300, 4000 - 1229}, {1000, 6000, 4000}}, 5001, 1000, 6000, 6000},
        {"the magnetron's tail after a gap", {{100, 6000, 4000}, {6500, 7000, 4300}}, 6402, 100, 6000, 7000},
        {"a tail, then a packet off the tail's course", {{100, 6000, 4000}, {6500, 7000, 4700}, {7500, 7800, 3800}},
         6402, 100, 6000, 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> t;
        for (const Run& r : c.runs)
            for (int k = r.from; k <= r.to; k++)
                t.insert(t.end(), {static_cast<int16_t>(k), static_cast<int16_t>(r.f)});
        int32_t b = -1, d = -1, e = -1;
        const int32_t n = gcMicCourse(t.data(), int32_t(t.size() / 2), 64, 819, &b, &d, &e);
        EXPECT_EQ(n, c.kept);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(e, c.c);
        for (int32_t k = 1; k < n; k++)
            ASSERT_GT(t[2 * k], t[2 * k - 2]);
    }
}

// Pairs held where another sender covered the carrier take the line between the measured pairs
// either side, when these are near enough in time and frequency for one magnetron's course
// (values 819 a megahertz at 40 Msample/s; reach 1500 us, 1 MHz plus 4 values a microsecond).
TEST(MicHold, HeldPairsTakeTheCourseBetweenTheMeasuredOnesAroundThem)
{
    struct Pair {
        int t, f;
        bool held;
    };
    struct Case {
        const char* what;
        std::vector<Pair> in;
        std::vector<Pair> out;  // held: false
    } cases[] = {
        {"a frame between two pieces of the course",
         {{100, 4000, false}, {200, 0, true}, {300, 0, true}, {500, 4800, false}},
         {{100, 4000, false}, {200, 4200, false}, {300, 4400, false}, {500, 4800, false}}},
        {"held at the start and the end: no course either side",
         {{100, 0, true}, {200, 4000, false}, {300, 4100, false}, {400, 0, true}},
         {{200, 4000, false}, {300, 4100, false}}},
        {"the pieces 3 MHz apart across 200 us: another sender's",
         {{100, 4000, false}, {200, 0, true}, {300, 4000 + 3 * 819, false}},
         {{100, 4000, false}, {300, 4000 + 3 * 819, false}}},
        {"a gap longer than the reach",
         {{100, 4000, false}, {900, 0, true}, {1700, 4000, false}},
         {{100, 4000, false}, {1700, 4000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> t;
        std::vector<uint8_t> held;
        for (const Pair& p : c.in) {
            t.insert(t.end(), {static_cast<int16_t>(p.t), static_cast<int16_t>(p.f)});
            held.push_back(p.held ? 1 : 0);
        }
        const int32_t n = gcMicHold(t.data(), held.data(), int32_t(c.in.size()), 1500, 819, 5 * 32.768 / 40);
        ASSERT_EQ(n, int32_t(c.out.size()));
        for (int32_t k = 0; k < n; k++) {
            EXPECT_EQ(t[2 * k], c.out[k].t);
            EXPECT_EQ(t[2 * k + 1], c.out[k].f);
        }
    }
}

// A weak oven's bursts as the detector gives them: plain narrow pulses, one after the other, where
// the carrier lingers on its sweep (times and centres of a 50 Hz oven at -85 dBm).
TEST(MicBurst, PiecesOfASweptCarrierMakeOneBurst)
{
    auto piece = [](uint64_t t, uint32_t dur, int32_t cf, int dbm) {
        pdPulse_t p{};
        p.Tstmp = t;
        p.Dur = dur;
        p.CF = cf;
        p.BW = 234;
        p.FreqLo = cf - 400;
        p.FreqHi = cf + 400;
        p.PwrPk = static_cast<int16_t>(dbm * 128);
        p.Snr = 30 * 128;
        return p;
    };
    const pdPulse_t a = piece(89640000, 64256, 2451245, -86), b = piece(89704320, 196224, 2453433, -85),
                    c = piece(89900544, 59520, 2451149, -87);
    pdPulse_t hop = piece(89800000, 14000, 2410000, -60);
    pdPulse_t chirp = piece(89640000, 320064, 2452000, -86);
    chirp.Type = 1;
    pdPulse_t frame = b;  // a Wi-Fi-like frame
    frame.BW = 16000;
    const pdPulse_t onward = piece(89960064, 100000, 2453400, -86);
    auto later = [](pdPulse_t p, uint64_t by) {
        p.Tstmp += by;
        return p;
    };
    auto at = [](pdPulse_t p, int32_t cf) {
        p.CF = cf;
        return p;
    };
    struct Burst {
        int first;
        uint32_t dur;
    };
    struct Case {
        const char* what;
        std::vector<pdPulse_t> pulses;
        std::vector<Burst> bursts;
    } cases[] = {
        {"three pieces", {a, b, c}, {{0, 320064}}},
        {"listed out of order, a hop among them", {c, hop, b, a}, {{3, 320064}}},
        {"two bursts 20 ms apart", {a, b, c, later(a, 800000), later(b, 800000), later(c, 800000)}, {{0, 320064}, {3, 320064}}},
        {"a 100 us gap: the pieces after it", {a, later(b, 4000), later(c, 4000)}, {{1, 255744}}},
        {"a steady carrier", {a, at(b, 2451600), at(c, 2451100)}, {}},
        {"a chirp of the detector over it", {a, b, c, chirp}, {}},
        {"a wide pulse where the middle piece lies", {a, frame, c}, {}},
        {"a burst longer than a mains half-cycle", {a, b, c, onward}, {}},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        smc0dwell_t d{};
        d.Pulses = k.pulses.data();
        d.nPulses = static_cast<int32_t>(k.pulses.size());
        std::vector<Burst> found;
        pdPulse_t burst;
        for (pdPulse_t* first = nullptr; (first = pwaMicNextBurst(&d, first, &burst)) != nullptr;) {
            found.push_back({static_cast<int>(first - d.Pulses), burst.Dur});
            if (found.size() == 1 && k.bursts.size() == 1 && k.bursts[0].first == found[0].first) {
                EXPECT_EQ(burst.Tstmp, first->Tstmp);
                EXPECT_EQ(burst.ChirpPwr2, -87 * 128) << "the weakest piece";
                EXPECT_EQ(burst.PwrPk, -85 * 128) << "the strongest piece";
                EXPECT_EQ(burst.Snr - burst.PwrPk, first->Snr - first->PwrPk) << "the same noise";
                EXPECT_LE(burst.FreqLo, 2451149 - 400);
                EXPECT_EQ(burst.FreqHi, 2453433 + 400);
            }
        }
        ASSERT_EQ(found.size(), k.bursts.size());
        for (size_t i = 0; i < found.size(); i++) {
            EXPECT_EQ(found[i].first, k.bursts[i].first);
            EXPECT_EQ(found[i].dur, k.bursts[i].dur);
        }
    }
}

// The descriptors take the receiver records' levels (the in-band power in dBm and the receiver's
// gain) to the samples' full scale: program 5 then follows a steady tone at the pulse's power and
// drops one 3 dB under it. A pulse too near the noise in 1 MHz around the carrier is held to the
// noise's margin instead; the noise of the whole sampled band does not count.
TEST_F(MicTrack, TheDescriptorsGateTheTrackTwoDecibelsUnderThePulsesPowerInTheSamples)
{
    struct Case {
        const char* what;
        int dec;
        int gainDb;       // the gain the receiver records report
        double pulseDbm;  // the pulse's power, and the level the records report
        double toneDb;    // the tone's power against the pulse's
        double noiseDbm;  // the noise over the sampled band
        bool tracked;
    } cases[] = {
        {"full gain, at the pulse's power", 1, 62, -70, 0, -93, true},
        {"full gain, 3 dB under it", 1, 62, -70, -3, -93, false},
        {"the AGC 20 dB down, decimated, at the pulse's power", 2, 42, -40, 0, -93, true},
        {"the AGC 20 dB down, decimated, 3 dB under it", 2, 42, -40, -3, -93, false},
        {"a pulse 8 dB over the band's noise, 24 dB over the filter's", 1, 62, -85, 0, -93, true},
        {"the same, decimated (21 dB over the filter's)", 2, 62, -85, 0, -93, true},
        {"a pulse 8 dB over the noise in the filter: the noise's margin holds", 1, 62, -85, 0, -77, false},
        {"the same pulse's tone 7 dB stronger", 1, 62, -85, 7, -77, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t U = 40 / c.dec, n = 3000 * U;
        const double noiseBinDbm = c.noiseDbm - 24.08;  // one of the band's 256 statistics bins
        smc0dwell_t d{};
        d.DecRate = static_cast<uint8_t>(c.dec);
        d.LvlCorr2 = c.dec == 1 ? 0 : -385;
        halsRerEvent_t ev[2]{};
        ev[0].Flags = hals1rer_flag_First | hals1rer_flag_RxValid_A;
        ev[0].A = static_cast<int16_t>(c.pulseDbm * 128);
        ev[0].Gain = static_cast<int16_t>(c.gainDb * 128);
        ev[1] = ev[0];
        ev[1].Flags = hals1rer_flag_Last;
        ev[1].Tstmp = n * c.dec;
        ev[1].countA = n;
        d.Rer.Events = ev;
        d.Rer.nEvents = 2;
        pdPulse_t pulse = ovenPulse();
        pulse.ChirpPwr2 = pulse.PwrPk = static_cast<int16_t>(c.pulseDbm * 128);
        pulse.Snr = static_cast<int16_t>((c.pulseDbm - noiseBinDbm) * 128);
        const gcMicSpan_t span{0, n};
        gcMicSeg_t seg{};
        ASSERT_GT(pwaMicDescriptors(&d, &pulse, &span, 1, 2 * n, &seg), 0);
        EXPECT_LT(seg.thr, 0x7FFF);

        // A tone 1 MHz off the centre at its level under full scale (the gain and the
        // decimation filter's correction put full scale at -(gain - 10 log dec) dBm).
        const double fullScaleDbm = -(c.gainDb + d.LvlCorr2 / 128.0);
        const double amplitude = 32767 * std::pow(10, (c.pulseDbm + c.toneDb - fullScaleDbm) / 20);
        std::vector<uint32_t> in(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; k++) {
            const std::complex<double> x = std::polar(amplitude, 2 * kPi * 1e6 * k / (40e6 / c.dec));
            in[k] = uint16_t(int16_t(std::lround(x.real()))) | uint32_t(uint16_t(int16_t(std::lround(x.imag())))) << 16;
        }
        dspm_call_t call{};
        gcMicParams_t* p = gcMicParams(&call);
        p->nSeg = 1;
        p->dec = static_cast<uint16_t>(c.dec);
        call.slot[0].count = n;
        call.slot[2].count = n / U + 3;
        std::vector<uint32_t> out2(static_cast<size_t>(call.slot[2].count));
        gcMicHost(&call, in.data(), out2.data(), reinterpret_cast<uint32_t*>(&seg));
        const auto* t = reinterpret_cast<const int16_t*>(out2.data());
        int pairs = 0;
        while (t[2 * pairs] != 0)
            pairs++;
        if (c.tracked)
            EXPECT_GE(pairs, 2900);
        else
            EXPECT_EQ(pairs, 0);
    }
}

}  // namespace

// The track's block differs by decimation; the offset word rounds half away from zero.
TEST(GcMicFill, WritesTheTrackBlockByDecimation)
{
    struct Case {
        uint16_t dec;
        int32_t offset;
        int16_t nco;
        uint16_t w2, w4, w5, w6, w15, w22, w23;
    } const cases[] = {
        {1, 60000, 2, 26214, 50973, 50683, 7, 20560, 39, 0},   // 1.5 rounds to 2
        {2, -60000, -3, 13107, 36409, 35829, 6, 10280, 19, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dec);
        dspm_call_t call{};
        gcMicParams_t* p = gcMicParams(&call);
        p->dec = c.dec;
        p->ncoOffset = c.offset;
        p->nSeg = 5;
        uint16_t w[64] = {};
        uint8_t work[2] = {9, 9};
        ASSERT_EQ(gcMicFill(&call, w, work), 24);
        EXPECT_EQ(w[0], 0x8010);
        EXPECT_EQ(int16_t(w[1]), c.nco);
        EXPECT_EQ(w[2], c.w2);
        EXPECT_EQ(w[3], 5);
        EXPECT_EQ(w[4], c.w4);
        EXPECT_EQ(w[5], c.w5);
        EXPECT_EQ(w[6], c.w6);
        EXPECT_EQ(w[15], c.w15);
        EXPECT_EQ(w[22], c.w22);
        EXPECT_EQ(w[23], c.w23);
        EXPECT_EQ(work[0] | work[1], 0);
    }
}
