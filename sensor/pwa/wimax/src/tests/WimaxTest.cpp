// The WiMAX classifier: its pulse filter, the variant each call takes (the global counter, an
// instance's rotation and lock), the class decision with its vetoes and equality bounds, the
// correlator on rendered OFDM signals, and the candidate's way up.

#include "platform/card/CanopyWaveform.h"
#include "platform/card/CarrierWaveform.h"
#include "platform/card/NoiseWaveform.h"
#include "platform/card/OfdmWaveform.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/SceneRenderer.h"
#include "platform/card/VideoWaveform.h"
#include "platform/card/WimaxWaveform.h"
#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/wimax/src/wimax.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/smc/smc0_dwell.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

pdPulse_t pulse(int32_t cf, int32_t bw, uint32_t dur, int16_t pwrDbm128)
{
    pdPulse_t p;
    std::memset(&p, 0, sizeof p);
    p.CF = cf;
    p.BW = bw;
    p.FreqLo = cf - bw / 2;
    p.FreqHi = cf + bw / 2;
    p.Dur = dur;
    p.PwrAvg = pwrDbm128;
    return p;
}

class WimaxKindTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.wimax = wimaxKind(wimaxCreate());
        return k;
    }
    void SetUp() override
    {
        ClassFixture::SetUp();
        std::memset(&d, 0, sizeof d);
        d.DecRate = 1;
        d.Nr = 7;
    }
    smc0dwell_t d;
};

TEST_F(WimaxKindTest, CandidatesByWidthDurationAndPower)
{
    struct Case {
        int32_t bw;
        uint32_t dur;
        int16_t pwr;
        bool want;
    } cases[] = {
        {10000, 80000, -50 * 128, true},  {21000, 80000, -50 * 128, true}, {21001, 80000, -50 * 128, false},
        {999, 80000, -50 * 128, false},   {1000, 3000, -50 * 128, true},   {10000, 2999, -50 * 128, false},
        {10000, 200001, -50 * 128, false}, {10000, 80000, -89 * 128, true}, {10000, 80000, -90 * 128, false},
    };
    for (const Case& c : cases) {
        const pdPulse_t p = pulse(2440000, c.bw, c.dur, c.pwr);
        EXPECT_EQ(wimaxCandidate(&d, &p), c.want) << c.bw << " kHz " << c.dur << " ticks " << c.pwr / 128 << " dBm";
    }
    // At decimation 2 the duration bounds halve.
    d.DecRate = 2;
    const pdPulse_t shortOne = pulse(2440000, 10000, 1500, -50 * 128), longOne = pulse(2440000, 10000, 100001, -50 * 128);
    EXPECT_TRUE(wimaxCandidate(&d, &shortOne));
    EXPECT_FALSE(wimaxCandidate(&d, &longOne));
}

TEST_F(WimaxKindTest, TheVariantFollowsTheCounterThenTheInstance)
{
    pdPulse_t p = pulse(2440000, 10000, 80000, -50 * 128);
    d.Pulses = &p;
    d.nPulses = 1;
    int locked = -1;
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), k % 4) << k;
        EXPECT_EQ(locked, 0);
        wimaxDwellFree(wimaxCtx(), &d);  // one WiMAX-like pulse: the counter moves once
    }
    // A pulse too weak for the release hook leaves the counter.
    pdPulse_t weak = pulse(2440000, 10000, 80000, -90 * 128);
    d.Pulses = &weak;
    wimaxDwellFree(wimaxCtx(), &d);
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), 2);
    // An unlocked instance over the pulse rotates its own variant with every call; locked, it stays.
    wimaxDetected(*framework, engine(), &p, 1, 1);
    class_inst_t* inst = pmac_InstFirst(*framework);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Template, WIMAX_TMPL_M);
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), 2);
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), 3);
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), 0);
    auto* g = class_InstData<wimaxInstData_t>(inst);
    g->locked = 1;
    g->variant = 1;
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &p, &locked), 1);
    EXPECT_EQ(locked, 1);
    // A pulse beside the instance takes the counter.
    const pdPulse_t other = pulse(2470000, 10000, 80000, -50 * 128);
    EXPECT_EQ(wimaxCallVariant(wimaxCtx(), &other, &locked), 2);
}

TEST_F(WimaxKindTest, VotesLockTheFirstVariantAboveOne)
{
    class_inst_t* inst = make(WIMAX_TMPL_F);
    auto* g = class_InstData<wimaxInstData_t>(inst);
    *g = wimaxInstData_t{};
    wimaxVote(inst, 4);  // class 0 votes for variant 0
    EXPECT_EQ(g->locked, 0);
    EXPECT_EQ(g->votes[0], 1);
    EXPECT_EQ(g->votes[1], 0);  // negative counts return to 0
    wimaxVote(inst, 4);
    EXPECT_EQ(g->locked, 1);
    EXPECT_EQ(g->variant, 0);
    EXPECT_EQ(g->votes[0], 2);
    // Locked: further votes change nothing.
    wimaxVote(inst, 1);
    EXPECT_EQ(g->variant, 0);
    EXPECT_EQ(g->votes[1], 0);
    // Mixed votes cancel: 3 (O = 2) then 1 (O = 1) then 3 again do not lock.
    class_inst_t* other = make(WIMAX_TMPL_M);
    auto* h = class_InstData<wimaxInstData_t>(other);
    *h = wimaxInstData_t{};
    wimaxVote(other, 2);
    wimaxVote(other, 1);
    wimaxVote(other, 3);
    EXPECT_EQ(h->locked, 0);
    EXPECT_EQ(h->votes[3], 1);
    wimaxVote(other, 3);
    EXPECT_EQ(h->locked, 1);
    EXPECT_EQ(h->variant, 3);
}

TEST_F(WimaxKindTest, ACandidateGoesUpOnItsSixthDetection)
{
    std::vector<pdPulse_t> ps(6, pulse(2441000, 9200, 80000, -50 * 128));
    class_inst_t* inst = nullptr;
    for (size_t k = 0; k < ps.size(); k++) {
        ps[k].Tstmp = 1000000 + k * 200000;
        ps[k].Dwell = &d;
        wimaxDetected(*framework, engine(), &ps[k], 1, 1);
        inst = pmac_InstFirst(*framework);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->State, k < 5 ? class_inst_Candidate : class_inst_Up) << k;
    }
    EXPECT_EQ(ps[5].Xmit, &inst->class_xmit);
    EXPECT_EQ(ps[4].Xmit, nullptr);
    EXPECT_EQ(pmac_InstCount(*framework), 1);
    // A fixed-profile detection on the same band is another transmitter (template 37).
    pdPulse_t f = pulse(2441000, 3200, 80000, -50 * 128);
    f.Dwell = &d;
    wimaxDetected(*framework, engine(), &f, 5, 2);
    EXPECT_EQ(pmac_InstCount(*framework), 2);
}

// A result of a variant from per-lag (K, E) values; lags not given have K = 0 and E = 2^30.
std::vector<uint32_t> result(int variant, std::vector<std::pair<int, uint32_t>> k, uint32_t R = 1u << 30)
{
    const int pairs = wimaxVariantPairs(variant);
    std::vector<uint32_t> out(size_t(1 + 2 * pairs));
    out[0] = R;
    for (int i = 0; i < pairs; i++) {
        out[size_t(2 + 2 * i)] = 1u << 30;
        for (const auto& [lag, K] : k)
            if (wimaxVariantLags[variant][i] == lag)
                out[size_t(1 + 2 * i)] = K;
    }
    return out;
}

TEST(WimaxClassifyTest, ClassDecisionsAndVetoes)
{
    // D = (2^30 x 2^30) >> 31 = 2^29 for every lag: strong above 0.7 x 2^29 = 375,809,638.
    constexpr uint32_t S = 500000000, W = 100000000;
    struct Case {
        const char* what;
        int variant;
        uint32_t bw;
        std::vector<std::pair<int, uint32_t>> k;
        int want;
    } cases[] = {
        {"class 1: three strong lags", 1, 9000, {{4, S}, {9, S}, {12, S}}, 1},
        {"class 1: two strong lags", 1, 9000, {{4, S}, {9, S}}, 1},
        {"class 1 outside its bandwidth", 1, 12000, {{4, S}, {9, S}, {12, S}}, 0},
        {"class-5 strong lag vetoes", 1, 9000, {{4, S}, {9, S}, {12, S}, {16, S}}, 0},
        {"classes 3 and 4 both qualify", 3, 5000, {{6, S}, {10, S}, {13, S}, {7, S}, {11, S}, {14, S}}, 0},
        {"class 3 alone", 3, 5000, {{6, S}, {10, S}, {13, S}}, 2},
        {"class 4 alone", 3, 5000, {{7, S}, {11, S}, {14, S}}, 3},
        {"class 3 with two class-4 lags", 3, 5000, {{6, S}, {10, S}, {13, S}, {7, S}, {11, S}}, 0},
        {"class 0 needs three", 0, 7000, {{0, S}, {1, S}}, 0},
        {"class 0", 0, 7000, {{0, S}, {1, S}, {2, S}}, 4},
        {"classes 2 and 6", 2, 3200, {{24, S}, {25, S}, {5, S}}, 5},
        {"class 6 outside its bandwidth", 2, 6000, {{24, S}, {25, S}, {5, S}}, 0},
        {"too little correlation", 1, 9000, {{4, 9000}, {9, 9000}, {12, 9000}}, 0},
        {"centre weaker than a sibling's 60 %", 1, 9000, {{4, S}, {9, W * 2}, {12, S}}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> out = result(c.variant, c.k);
        EXPECT_EQ(wimaxClassify(out.data(), c.variant, c.bw), c.want) << c.what;
    }
    // The reference energy must exceed half the largest lag energy.
    std::vector<uint32_t> out = result(1, {{4, S}, {9, S}, {12, S}}, 1u << 29);
    EXPECT_EQ(wimaxClassify(out.data(), 1, 9000), 0);
}

TEST(WimaxClassifyTest, AVariantNoneOfWhoseProfilesAdmitTheWidthNeverClassifies)
{
    // The engine call is left out where none of the variant's profile lags admits the pulse's
    // width: that loses a detection only if some result of the variant could still name a
    // profile at that width. Every set of the variant's lags strong (the rest at 0), from every
    // candidate width in 100 kHz steps and at the admitted bounds.
    constexpr uint32_t S = 500000000;
    std::vector<uint32_t> widths;
    for (uint32_t bw = 1000; bw <= 21000; bw += 100)
        widths.push_back(bw);
    for (uint32_t edge : {1399u, 1400u, 1999u, 2000u, 3499u, 3500u, 3999u, 4000u, 5000u, 5001u, 7000u, 7001u, 8750u, 8751u, 10000u, 10001u})
        widths.push_back(edge);
    for (int v = 0; v < 4; v++) {
        const int pairs = wimaxVariantPairs(v);
        std::vector<std::vector<uint32_t>> results;
        for (uint32_t set = 1; set < (1u << pairs); set++) {
            std::vector<std::pair<int, uint32_t>> k;
            for (int i = 0; i < pairs; i++)
                if (set & (1u << i))
                    k.emplace_back(wimaxVariantLags[v][i], S);
            results.push_back(result(v, k));
        }
        for (uint32_t bw : widths) {
            bool named = false;
            for (const std::vector<uint32_t>& out : results)
                named = named || wimaxClassify(out.data(), v, bw) != 0;
            EXPECT_EQ(wimaxVariantAdmits(v, bw), named) << "variant " << v << ", " << bw << " kHz";
        }
    }
    // The narrow packet radios' widths: only the class-4 lags of variant 3 under 2 MHz.
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(wimaxVariantAdmits(v, 1728), v == 3) << v;
    EXPECT_FALSE(wimaxVariantAdmits(3, 1399));
    EXPECT_FALSE(wimaxVariantAdmits(2, 7750));
    EXPECT_FALSE(wimaxVariantAdmits(0, 3750));
}

TEST(WimaxClassifyTest, CentreTestsAcceptEquality)
{
    // Against another slot's best: the centre exactly 100/60 of a (weak) class-5 lag passes.
    constexpr uint32_t Kc = 600000000;
    std::vector<uint32_t> out = result(1, {{4, Kc}, {9, Kc}, {15, Kc / 100 * 60}});
    EXPECT_EQ(wimaxClassify(out.data(), 1, 9000), 1);
    out = result(1, {{4, Kc}, {9, Kc}, {15, Kc / 100 * 60 + 1}});
    EXPECT_EQ(wimaxClassify(out.data(), 1, 9000), 0);
    // Against a sibling: the centre exactly 60 % of it passes.
    out = result(1, {{4, 1000000000}, {9, Kc}});
    EXPECT_EQ(wimaxClassify(out.data(), 1, 9000), 1);
    out = result(1, {{4, 1000000000}, {9, Kc - 1}});
    EXPECT_EQ(wimaxClassify(out.data(), 1, 9000), 0);
}

// The correlator over rendered samples at 20 MHz, 20 dB above a noise floor.
std::vector<uint32_t> render(platform::IqWaveform& w, int n = 20000, double amplitude = 3000, double offsetHz = 1e6)
{
    std::vector<double> i(static_cast<size_t>(n)), q(static_cast<size_t>(n));
    w.startRun(0);
    w.add(i.data(), q.data(), 0, uint32_t(n), 0, offsetHz, amplitude);
    platform::SceneRandom noise(4);
    std::vector<uint32_t> in(static_cast<size_t>(n));
    for (size_t k = 0; k < size_t(n); k++) {
        const auto I = static_cast<int16_t>(std::lround(i[k] + amplitude * 0.07 * noise.normal()));
        const auto Q = static_cast<int16_t>(std::lround(q[k] + amplitude * 0.07 * noise.normal()));
        in[k] = uint16_t(I) | uint32_t(uint16_t(Q)) << 16;
    }
    return in;
}

// As the engine routine does: the pulse's own band (centre offset, reported width), then the
// correlator, unless that band's envelope is constant.
int classOf(const std::vector<uint32_t>& in, int variant, uint32_t bw, double offsetHz = 1e6, double fs = 20e6)
{
    uint32_t out[1 + 2 * WIMAX_MAXPAIRS];
    wimaxWork_t work;
    wimaxAnalyse(work, in.data(), int32_t(in.size()), fs, int32_t(std::lround(offsetHz / 1e3)), bw, variant, out);
    return wimaxClassify(out, variant, bw);
}

TEST(WimaxCorrelatorTest, ProfilesAreFoundByTheirOwnVariantOnly)
{
    platform::WimaxWaveform mobile(20e6, 9.2e6, 21);
    const std::vector<uint32_t> m = render(mobile);
    const int wantMobile[4] = {0, 1, 0, 0};
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(classOf(m, v, 9200), wantMobile[v]) << "mobile, variant " << v;
    platform::WimaxWaveform fixed35(20e6, 3.5e6, 22);
    const std::vector<uint32_t> f = render(fixed35);
    const int wantFixed[4] = {0, 0, 5, 0};
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(classOf(f, v, 3200), wantFixed[v]) << "3.5 MHz fixed, variant " << v;
    platform::WimaxWaveform fixed7(20e6, 7e6, 23);
    EXPECT_EQ(classOf(render(fixed7), 0, 6400), 4);
}

// A burst 10 dB over the noise in its own band, at both rates and off the dwell's centre: its
// prefix correlates strongly only once the noise of the rest of the span is filtered away.
TEST(WimaxCorrelatorTest, ABurstTenDecibelsOverTheNoiseInItsBandIsFound)
{
    struct Case {
        double fs, widthHz, offsetHz;
        uint32_t bw;  // as the pulse reports it, kHz (a weak burst's edges measure narrow)
        int variant, want;
    } cases[] = {
        {20e6, 9.2e6, 1e6, 9200, 1, 1}, {40e6, 9.2e6, -6e6, 9200, 1, 1}, {40e6, 9.2e6, 12e6, 8000, 1, 1},
        {20e6, 3.5e6, -5e6, 3500, 2, 5}, {40e6, 3.5e6, 9e6, 3000, 2, 5},
    };
    for (const Case& c : cases) {
        platform::WimaxWaveform w(c.fs, c.widthHz, 51);
        const int n = int(c.fs / 1e3);  // 1 ms
        std::vector<double> i(static_cast<size_t>(n)), q(static_cast<size_t>(n));
        w.startRun(0);
        w.add(i.data(), q.data(), 0, uint32_t(n), 0, c.offsetHz, 1000);
        double s = 0;
        for (int k = 0; k < n; k++)
            s += i[size_t(k)] * i[size_t(k)] + q[size_t(k)] * q[size_t(k)];
        // Noise of a tenth of the burst's power within its width, white over the span.
        const double sigma = std::sqrt(s / n / 10 * c.fs / c.widthHz / 2);
        platform::SceneRandom noise(9);
        std::vector<uint32_t> in(static_cast<size_t>(n));
        for (size_t k = 0; k < size_t(n); k++) {
            const auto I = static_cast<int16_t>(std::lround(i[k] + sigma * noise.normal()));
            const auto Q = static_cast<int16_t>(std::lround(q[k] + sigma * noise.normal()));
            in[k] = uint16_t(I) | uint32_t(uint16_t(Q)) << 16;
        }
        EXPECT_EQ(classOf(in, c.variant, c.bw, c.offsetHz, c.fs), c.want) << c.fs << " Hz, " << c.widthHz << " wide at " << c.offsetHz;
    }
}

TEST(WimaxCorrelatorTest, NearMissesAreNotWimax)
{
    // An 802.11 packet (0.8 us guard), band-limited noise and a carrier (which correlates at every
    // lag, the class-5 ones too) give no class in any variant.
    platform::OfdmWaveform wifi(20e6, 20e6, 31);
    platform::NoiseWaveform noise(20e6, 5e6, 32);
    platform::CarrierWaveform cw(20e6, 33);
    const std::vector<uint32_t> a = render(wifi), b = render(noise), c = render(cw);
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(classOf(a, v, 9000), 0) << "802.11, variant " << v;
        EXPECT_EQ(classOf(b, v, 4500), 0) << "noise, variant " << v;
        EXPECT_EQ(classOf(c, v, 4500), 0) << "carrier, variant " << v;
    }
}

TEST(WimaxCorrelatorTest, TwoToneFskFramesAreNotWimaxWhateverPartOfThemTheWindowHolds)
{
    // Fixed-wireless frames: 2-FSK with its tones 10 MHz apart, so over any lag of whole 100 ns
    // steps a run of equal symbols repeats itself exactly, as a cyclic prefix does. An access
    // point's 500 us frame and a subscriber's 300 us burst, then the 25 us of noise the call
    // window adds, cut where a snapshot may end: a window of one or two symbol periods once
    // gave class 3 or 4 (with the longer reference lags not computed) or class 0.
    struct Case {
        uint64_t seed;
        int burst;   // samples at 20 MHz
        int window;  // samples given to the correlator
    } cases[] = {
        {10098, 10000, 6300}, {10112, 10000, 6300}, {10140, 10000, 6300}, {10007, 10000, 4725}, {10028, 10000, 4725},
        {6035, 6000, 5200},   {6133, 6000, 5200},   {6140, 6000, 1950},   {6140, 6000, 6500},   {10140, 10000, 10500},
    };
    for (const Case& c : cases) {
        platform::CanopyWaveform fsk(20e6, 10e6, c.seed);
        std::vector<uint32_t> in = render(fsk, c.burst + 500, 3000, -3e6);
        std::fill(in.begin() + c.burst, in.end(), 0u);
        in.resize(size_t(c.window));
        for (int v = 0; v < 4; v++)
            for (uint32_t bw : {9500u, 8000u, 6000u})
                EXPECT_EQ(classOf(in, v, bw, -3e6), 0) << "seed " << c.seed << ", " << c.window << " samples, variant " << v << ", " << bw << " kHz";
    }
}

TEST(WimaxCorrelatorTest, AnFmVideoSendersRepeatingLinesAreNotAPrefix)
{
    // An FM video sender repeats its 64 us line: the samples one line apart correlate at every phase
    // of the symbol, not only over a guard, which once named it fixed WiMAX (64 / 80 us) wherever
    // the receiver's band edge cut it to a few MHz. Whole and cut to its lower part, every variant.
    struct Case {
        double senderHz;  // the sender's band
        double offsetHz;  // its centre from the dwell's
        uint32_t bw;      // as the pulse reports it, kHz
    } cases[] = {{16e6, 1e6, 9000}, {16e6, 11e6, 3000}, {16e6, 11e6, 4500}, {8e6, 1e6, 4000}, {8e6, 7e6, 2500}};
    for (const Case& c : cases) {
        platform::VideoWaveform video(20e6, 0, c.senderHz, 41);
        const std::vector<uint32_t> in = render(video, 20000, 3000, c.offsetHz);
        for (int v = 0; v < 4; v++)
            EXPECT_EQ(classOf(in, v, c.bw, c.offsetHz), 0) << c.senderHz << " Hz at " << c.offsetHz << ", variant " << v << ", " << c.bw << " kHz";
    }
}

TEST(WimaxCorrelatorTest, AnOvensCarrierInThePulsesBandIsNotWimax)
{
    // An oven's magnetron beside an access point's band edge, where a 20 Msample/s dwell cuts its
    // sweep to 3 MHz: as the sweep slows, runs of its carrier repeat at a fixed WiMAX profile's
    // lag and line up with a guard in these windows (class 3 once). A fixed WiMAX burst in the
    // same place is still found.
    const platform::Scene scene = platform::SceneParser::parse("seed 4242\nnoise -166\n"
                                                               "emitter wifi freq=2462 bw=18000 power=-52 duty=40 period=4096 offset=700\n"
                                                               "emitter microwave freq=2455 bw=12000 power=-42 duty=50 period=20000\n",
                                                               "oven beside an access point");
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2448e6;
    d.spanHz = 20e6;
    d.agcStepDb = r.agcStepDb(d);
    for (uint32_t atUs : {4400u, 5100u, 24400u, 25100u}) {
        const std::vector<platform::IqSample> iq = r.renderIq(d, atUs * 20, 9990);
        std::vector<uint32_t> in(iq.size());
        for (size_t k = 0; k < iq.size(); k++)
            in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;
        for (int v = 0; v < 4; v++)
            EXPECT_EQ(classOf(in, v, 3016, 7172e3), 0) << atUs << " us, variant " << v;
    }
    platform::WimaxWaveform fixed(20e6, 3.5e6, 24);
    EXPECT_EQ(classOf(render(fixed, 9990, 3000, 7.2e6), 2, 3016, 7172e3), 5);
}

// A kitchen on a 40 Msample/s dwell at 2461 MHz: the record at 2449.4-2457.2 MHz (-82 dBm, the
// whole dwell) has in its band the oven's carrier swinging in at the band's lower edge beside the
// channel-6 access point's, and now and then a burst passing through. The correlator alone names
// mobile WiMAX in a window of a few hundred: where the carrier's swing turns the phase of its
// products from symbol to symbol so that they line up in one window of the fold (every phase
// correlates symbol by symbol), or where a burst fills a part of the window.
TEST(WimaxCorrelatorTest, AnOvensSwingingCarrierOrABurstPassingThroughTheBandIsNoPrefix)
{
    const platform::Scene scene = platform::SceneParser::parse(
        "seed 6060\nnoise -166\n"
        "emitter microwave name=oven freq=2446 bw=9000 power=-64 duty=42 period=16667 offset=6000\n"
        "emitter wifi name=home-ap freq=2437 bw=20000 power=-50 duty=45 period=1024 offset=200 ssid=Home channel=6 security=wpa2\n"
        "emitter wifi name=neighbours freq=2462 bw=20000 power=-68 duty=20 period=3072 offset=1300 ssid=Flat-3 channel=11 security=wpa2\n"
        "emitter dect name=phone-base freq=2430.5 bw=1728 power=-60 duty=7.29 period=10000 offset=2200 addr=2b9d0e4411\n"
        "emitter bluetooth name=tablet freq=2402 bw=1000 power=-63 duty=35 period=1250 offset=400 hops=2402:1:79 lap=91c3e7\n",
        "kitchen");
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2461e6;
    d.spanHz = 40e6;
    d.ticks = 400000000;
    d.agcStepDb = r.agcStepDb(d);
    constexpr int kSamples = 19412;
    constexpr int32_t kOffsetKhz = -7734;
    constexpr uint32_t kBw = 7500;
    struct Case {
        uint32_t atMs;
        int variant;
        bool swinging;  // else a burst passes through
    } cases[] = {{209, 1, true}, {626, 1, true}, {976, 1, true}, {1754, 0, false}};
    wimaxWork_t work;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.atMs) + " ms");
        const std::vector<platform::IqSample> iq = r.renderIq(d, c.atMs * 40000, kSamples);
        std::vector<uint32_t> in(iq.size());
        for (size_t k = 0; k < iq.size(); k++)
            in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;
        ASSERT_TRUE(wimaxBandLimit(work, in.data(), kSamples, 40e6, kOffsetKhz, kBw));
        const std::vector<uint32_t> band = work.band;
        ASSERT_GE(wimaxEnvelopeRatio(band.data(), kSamples), 1.6) << "a noise-like envelope";
        uint32_t out[1 + 2 * WIMAX_MAXPAIRS];
        wimaxCorrelate(work, band.data(), kSamples, 40e6, c.variant, out, kBw);
        ASSERT_NE(wimaxClassify(out, c.variant, kBw), 0) << "the correlator alone names it";
        EXPECT_EQ(wimaxLevelSpread(band.data(), kSamples, 40e6) > 4, !c.swinging);
        EXPECT_EQ(classOf(in, c.variant, kBw, kOffsetKhz * 1e3, 40e6), 0);
    }
    // Symbol by symbol a carrier correlates at every phase, a WiMAX burst's data at none; its
    // level holds over the window.
    platform::CarrierWaveform cw(40e6, 25);
    platform::WimaxWaveform mobile(40e6, 9.2e6, 26);
    const std::vector<uint32_t> tone = render(cw, 20000, 3000, 0), burst = render(mobile, 20000, 3000, 0);
    const wimaxLag_t& mobileLag = wimaxLags[9];
    EXPECT_GT(wimaxLocalCorrelation(tone.data(), 20000, 40e6, mobileLag), 0.9);
    EXPECT_LT(wimaxLocalCorrelation(burst.data(), 20000, 40e6, mobileLag), 0.05);
    EXPECT_LT(wimaxLevelSpread(burst.data(), 20000, 40e6), 1.5);
    EXPECT_EQ(classOf(burst, 1, 9200, 0, 40e6), 1);
}

TEST_F(WimaxKindTest, APulseOfAWidthItsVariantCannotNameLeavesTheListWithoutACall)
{
    // A dwell whose snapshot holds samples from its start on.
    halsRerEvent_t event{};
    event.Flags = hals1rer_flag_RxValid_A;
    d.Rer.SbA = true;
    d.Rer.Events = &event;
    d.Rer.nEvents = 1;
    d.Rer.DwellTime = 400000;
    d.Rer.RateNum = d.Rer.RateDen = 1;
    smc0blk_t sb{};
    d.Sb[0] = &sb;
    d.Bps = 10;
    d.Blk.SbValidA = 1u << 20;
    // An unlocked instance over the band turns its variant with every pulse it is asked for.
    pdPulse_t seed = pulse(2438000, 8000, 80000, -50 * 128);
    wimaxDetected(*framework, engine(), &seed, 1, 1);
    auto* g = class_InstData<wimaxInstData_t>(pmac_InstFirst(*framework));
    ASSERT_EQ(g->variant, 1);
    // An 802.11 packet's width (no profile admits it), and 3.75 MHz at variant 0 (too narrow for
    // the class-0 lags, its only profile lags): no call is made, the entry goes, the variant turns
    // as for a call.
    const struct {
        int32_t bw;
        int16_t before, after;
    } cases[] = {{18000, 1, 2}, {3750, 3, 0}};
    for (const auto& c : cases) {
        g->variant = c.before;
        pdPulse_t p = pulse(2438000, c.bw, 80000, -50 * 128);
        p.Dwell = &d;
        p.Tstmp = 1000;
        EXPECT_EQ(smc2plist_Add(wimaxCtx().list, &p, 0), nullptr) << c.bw << " kHz";
        EXPECT_EQ(p.Lists, nullptr) << c.bw << " kHz";
        EXPECT_EQ(g->variant, c.after) << c.bw << " kHz";
    }
}

TEST_F(WimaxKindTest, APulseAnotherKindAttributedMeanwhileGivesNoDetection)
{
    // A class-1 result (three strong lags) completes for a pulse that Canopy attributed to itself
    // while the call ran: no WiMAX instance. The same result for an unattributed pulse makes one.
    const std::vector<uint32_t> out = result(1, {{4, 500000000}, {9, 500000000}, {12, 500000000}});
    std::vector<uint32_t> host(out);
    dspm_blk_t blk{};
    blk.Addr = reinterpret_cast<uint8_t*>(host.data());
    blk.Size = uint32_t(host.size() * 4);
    for (const int32_t tmpl : {34, 0}) {
        pdPulse_t p = pulse(2438000, 8000, 80000, -50 * 128);
        p.Dwell = &d;
        p.TmplId = tmpl;
        dspm_call_t* call = class_CallAlloc(*framework, 0);
        ASSERT_NE(call, nullptr);
        wimaxParams_t* wp = wimaxParams(call);
        wp->variant = 1;
        wp->bw = 8000;
        wp->nPairs = uint32_t(wimaxVariantPairs(1));
        call->Pulse = &p;
        call->List = wimaxCtx().list;  // as the list's add hook sets it
        call->Flags = dspm_call_DONE;
        call->Mgr = &dspm_Ctx();  // as dspm_Req would have it
        call->slot[2] = dspm_slot_t{&blk, nullptr, 0, int32_t(out.size()), 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
        wimaxDone(call);
        EXPECT_EQ(pmac_InstCount(*framework), tmpl == 0 ? 1 : 0) << "TmplId " << tmpl;
    }
}

}  // namespace


// The analysis' block: the fixed words from the rate and symbols, then as many of the frame's
// segments as fit the input behind the symbols and filters.
TEST(WimaxFill, TakesTheSegmentsThatFitTheInput)
{
    struct Case {
        uint32_t rate;
        int32_t variant;
        uint32_t symbols;
        int32_t input;
        int taken;
        uint16_t firstSeg;
    } const cases[] = {
        {40000, 0, 30, 487, 2, 222},    // 200 + 222 + 64 stays below 487; 158 more does not
        {40000, 0, 30, 486, 1, 222},    // the second segment would reach the input's end
        {40000, 0, 30, 422, 0, 0},      // not even the first
        {20000, 3, 64, 5000, 8, 400},   // a long input takes the whole list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        dspm_call_t call{};
        wimaxParams_t* p = wimaxParams(&call);
        p->offset = 1000;
        p->rate = c.rate;
        p->variant = c.variant;
        p->varParam = c.symbols;
        call.slot[0].count = c.input;
        uint16_t w[64] = {};
        uint8_t work[2] = {9, 9};
        ASSERT_EQ(wimaxFill(&call, w, work), 38);
        const int32_t q = static_cast<int32_t>(c.rate / 10000);
        EXPECT_EQ(w[0], 0x8010);
        EXPECT_EQ(int16_t(w[1]), -int16_t((1000 * 32768 + c.rate / 2) / c.rate));
        EXPECT_EQ(w[2], c.taken + 19);
        EXPECT_EQ(w[3], 38);
        EXPECT_EQ(w[4], q - 2);
        EXPECT_EQ(w[6], q / 2);
        EXPECT_EQ(w[12], 2 * (48 * 256 + q));
        EXPECT_EQ(w[15], c.symbols - 1);
        EXPECT_EQ(w[18], (c.symbols - 1) * q + 20);
        EXPECT_EQ(w[19], 18);
        EXPECT_EQ(w[20], c.firstSeg);
        EXPECT_EQ(w[20 + c.taken], 0);
        EXPECT_EQ(w[35], c.taken);
        EXPECT_EQ(w[36], 0);
        EXPECT_EQ(w[37], 15);
        EXPECT_EQ(work[0] | work[1], 0);
    }
}
