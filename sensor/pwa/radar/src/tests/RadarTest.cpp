// The radar classifier: time-domain pulses and the two pulse tests on rendered samples, the
// train search on pulse records, the DFS-band rule and the channels' 30-minute hold.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/radar/src/radar.h"
#include "sensor/pwa/radar/src/radar_calls.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

#include "platform/card/Scene.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr double kRate = 40e6;  // samples per second of the rendered dwells

platform::SceneEmitter radarEmitter(double mhz, double pwUs, double periodUs, double chirpMhz = 0)
{
    platform::SceneEmitter e;
    e.name = "radar";
    e.kind = platform::SceneEmitter::Kind::Radar;
    e.modulation = platform::SceneEmitter::Modulation::Pulse;
    e.frequencyHz = mhz * 1e6;
    e.bandwidthHz = 1e6;
    e.powerDbm = -60;
    e.periodS = periodUs * 1e-6;
    e.offsetS = 50e-6;
    e.pulseWidthS = pwUs * 1e-6;
    e.pulseStartsS = {0.0};
    e.sweepHz = chirpMhz * 1e6;
    return e;
}

// `count` samples of a 40 Msample/s dwell at 5300 MHz as 10-bit samples, scaled to 16 bits:
// at a full scale of -20 dBm (the gain a strong transmitter elsewhere in the band leaves), cut
// towards zero; or as the card delivers them (`asCard`), at the gain its AGC takes for the
// scene and rounded to the nearest step.
std::vector<uint32_t> render(const std::vector<platform::SceneEmitter>& emitters, uint32_t count, uint32_t first = 0,
                             bool asCard = false)
{
    auto q10 = [asCard](int32_t v) { return asCard ? std::min((v + 32) >> 6, 511) << 6 : v / 64 * 64; };
    platform::Scene scene;
    scene.seed = 11;
    scene.noiseDbmPerHz = -166;
    scene.emitters = emitters;
    platform::SceneDwell d;
    d.centreHz = 5300e6;
    d.spanHz = kRate;
    const platform::SceneRenderer r(scene);
    d.agcStepDb = asCard ? r.agcStepDb(d) : static_cast<int>(std::lround(-20 - platform::SceneRenderer::iqFullScaleDbm(d)));
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, count);
    std::vector<uint32_t> out(count);
    for (uint32_t k = 0; k < count; k++)
        out[k] = uint16_t(int16_t(q10(iq[k].i))) | uint32_t(uint16_t(int16_t(q10(iq[k].q)))) << 16;
    return out;
}

// The pulses of rendered samples as the dwell's records would place them: runs 10 dB over the
// noise.
std::vector<radarTd_t> detect(const std::vector<uint32_t>& iq)
{
    std::vector<radarTd_t> td;
    const double on = 10 * 2 * std::pow(std::sqrt(std::pow(10.0, -16.6) * 40e6 / 2) * 32767 / std::sqrt(0.01), 2);
    for (size_t k = 0; k < iq.size();) {
        auto p = [&](size_t j) { return std::norm(std::complex<double>(int16_t(iq[j] & 0xFFFF), int16_t(iq[j] >> 16))); };
        if (p(k) < on || (k + 1 < iq.size() && p(k + 1) < on)) {
            k++;
            continue;
        }
        size_t e = k;
        while (e + 2 < iq.size() && (p(e) >= on / 2 || p(e + 1) >= on / 2 || p(e + 2) >= on / 2))
            e++;
        radarTd_t r{};
        r.Sample = static_cast<int32_t>(k);
        r.Width = static_cast<int16_t>(std::min<size_t>(e - k, 32767));
        r.LeadIn = 255;
        td.push_back(r);
        k = e + 1;
    }
    return td;
}

// A noise-like burst (an 802.11 frame's samples are close to complex Gaussian) of `len` samples
// from sample 2000 of `count`, about 35 dB over a quiet floor.
std::vector<uint32_t> noiseBurst(uint32_t count, uint32_t len, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> g(0.0, 230.0);
    std::vector<uint32_t> out(count, 0);
    for (uint32_t k = 2000; k < 2000 + len && k < count; k++)
        out[k] = uint16_t(int16_t(std::lround(g(gen)) / 64 * 64)) | uint32_t(uint16_t(int16_t(std::lround(g(gen)) / 64 * 64))) << 16;
    return out;
}

// Runs the track program and its evaluation on a pulse's samples as the submission lays them out.
radarTrackResult_t track(const std::vector<uint32_t>& iq, const radarTd_t& p)
{
    const int32_t s = p.Width < 640 ? 0 : p.Width < 1280 ? 1 : p.Width < 2560 ? 2 : 3;
    const int32_t B = 16 << s, skip = (9 >> s) + 1;
    const int32_t blocks = std::min<int32_t>(RADAR_TRACK_MAX, p.Width - 2 - skip * B) / B;
    dspm_call_t call{};
    radarCallParams_t* cp = radarCallParams(&call);
    cp->shift = s;
    cp->blocks = blocks;
    call.slot[0].count = blocks * B;
    call.slot[0].width = 10;  // the card's converter
    call.slot[2].count = blocks * 3;
    std::vector<uint32_t> out(static_cast<size_t>(blocks * 3));
    radarTrackHost(&call, const_cast<uint32_t*>(iq.data()) + p.Sample + skip * B, out.data(), nullptr);
    return radarTrackEval(reinterpret_cast<const radarBlock_t*>(out.data()), blocks, s, false);
}

radarEnvResult_t envelope(const std::vector<uint32_t>& iq, const radarTd_t& p)
{
    const int32_t k = std::min<int32_t>(16, p.Width - 2), n = RADAR_ENV_LEAD + k;
    dspm_call_t call{};
    call.slot[0].count = n;
    call.slot[2].count = radarEnvWords(n);
    std::vector<uint32_t> out(static_cast<size_t>(call.slot[2].count));
    radarEnvHost(&call, const_cast<uint32_t*>(iq.data()) + p.Sample - RADAR_ENV_LEAD, out.data(), nullptr);
    return radarEnvEval(reinterpret_cast<const int16_t*>(out.data()), 2 * call.slot[2].count, k);
}

// Receiver events of a dwell: (ticks, level in dB, samples counted from the dwell's start).
std::vector<halsRerEvent_t> events(const std::vector<std::tuple<int32_t, double, int32_t>>& list)
{
    std::vector<halsRerEvent_t> ev;
    for (const auto& [t, db, count] : list) {
        halsRerEvent_t e{};
        e.Tstmp = t;
        e.A = static_cast<int16_t>(db * 128);
        e.Flags = hals1rer_flag_RxValid_A;
        e.countA = count;
        ev.push_back(e);
    }
    return ev;
}

// The module log wants the daemon's kernel.
class RadarRecords : public ClassFixture {};
class RadarSignal : public ClassFixture {};

TEST_F(RadarRecords, PulsesComeFromTheReceiverLevelAndKeepTheirSamplePlace)
{
    // A 40 Msample/s dwell: pulses at 1 ms intervals, the later ones beyond sample 65,536.
    const auto ev = events({{0, -90, 0},
                            {2000, -55, 2000},
                            {2040, -90, 2040},
                            {42000, -56, 42000},
                            {42040, -89.5, 42040},
                            {82000, -55, 82000},
                            {82040, -90, 82040},
                            {122000, -85, 122000},  // 5 dB over the floor: no pulse
                            {122040, -90, 122040},
                            {150000, -60, 150000}}); // on at the dwell's end: width unknown
    radarTd_t td[8];
    ASSERT_EQ(radarTdFromEvents(ev.data(), int32_t(ev.size()), td, 8), 3);
    const int32_t at[] = {2000, 42000, 82000};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(td[k].Sample, at[k]);
        EXPECT_EQ(td[k].Tstmp, uint32_t(at[k]));
        EXPECT_EQ(td[k].Width, 40);
        EXPECT_EQ(td[k].State, RADAR_PLS_NEW);
        EXPECT_TRUE(td[k].RssiValid);
    }
    EXPECT_EQ(td[1].Rssi, -56 * 128);
    EXPECT_EQ(td[0].LeadIn, 255);
    // A full record array keeps what fits.
    EXPECT_EQ(radarTdFromEvents(ev.data(), int32_t(ev.size()), td, 2), 2);
}

TEST_F(RadarSignal, TheTrackTellsChirpsFromSteadyPulsesAndNoise)
{
    struct Case {
        const char* what;
        platform::SceneEmitter e;
        uint8_t want;
    } cases[] = {
        {"chirp 10 MHz in 60 us", radarEmitter(5302, 60, 2000, 10), RADAR_PLS_CHIRP},
        {"chirp 5 MHz in 80 us", radarEmitter(5296, 80, 2000, 5), RADAR_PLS_CHIRP},
        {"steady 30 us", radarEmitter(5305, 30, 2000), RADAR_PLS_STEADY},
        {"steady 12 us", radarEmitter(5295, 12, 2000), RADAR_PLS_STEADY},
    };
    for (Case& c : cases) {
        const auto iq = render({c.e}, 8000);
        const auto td = detect(iq);
        ASSERT_EQ(td.size(), 1u) << c.what;
        const radarTrackResult_t r = track(iq, td[0]);
        EXPECT_EQ(r.state, c.want) << c.what << " std0=" << r.std0 << " bad=" << r.bad << " rising=" << r.rising;
        // The bounds are fractions of the span (65536 = 40 MHz) around the dwell's centre.
        const double lo = r.lo / 65536.0 * 40, hi = r.hi / 65536.0 * 40;
        const double f = c.e.frequencyHz / 1e6 - 5300, half = c.e.sweepHz / 2e6;
        EXPECT_NEAR(lo, f - half, 0.4 + half / 2) << c.what;
        EXPECT_NEAR(hi, f + half, 0.4 + half / 2) << c.what;
    }
    // A noise-like burst of the same lengths (an 802.11 frame, say) is no radar pulse: a track
    // that breaks off at once leaves it to the envelope, which turns it down.
    for (uint32_t len : {400u, 800u, 2400u, 8000u}) {
        const auto iq = noiseBurst(12000, len, len);
        const auto td = detect(iq);
        ASSERT_FALSE(td.empty()) << len;
        const uint8_t st = track(iq, td[0]).state;
        EXPECT_TRUE(st == RADAR_PLS_REJECT || st == RADAR_PLS_ENV) << len << " " << int(st);
        if (st == RADAR_PLS_ENV)
            EXPECT_EQ(envelope(iq, td[0]).state, RADAR_PLS_REJECT) << len;
    }
}

// A short pulse's frequency from its samples: within its spectrum's main lobe, wherever it lies in
// the band (the envelope test says nothing of it).
TEST_F(RadarSignal, AShortPulsesFrequencyComesFromItsSamples)
{
    for (const double mhz : {5285.0, 5300.4, 5312.0, 5318.5}) {
        for (const double us : {0.5, 1.0, 5.0}) {
            const auto iq = render({radarEmitter(mhz, us, 1000)}, 4000);
            const auto td = detect(iq);
            ASSERT_EQ(td.size(), 1u) << mhz << " MHz, " << us << " us";
            int16_t lo = 0, hi = 0;
            ASSERT_TRUE(radarPulseFreq(iq.data() + td[0].Sample, td[0].Width, 10, &lo, &hi));
            const double f = (mhz - 5300) / 40 * 65536;
            EXPECT_LE(lo, f) << mhz << " MHz, " << us << " us";
            EXPECT_GE(hi, f) << mhz << " MHz, " << us << " us";
            EXPECT_LE(hi - lo, 2 * 65536 / td[0].Width + 2) << mhz << " MHz, " << us << " us";
        }
    }
    const uint32_t quiet[8] = {};
    int16_t lo = 0, hi = 0;
    EXPECT_FALSE(radarPulseFreq(quiet, 8, 16, &lo, &hi));
    EXPECT_FALSE(radarPulseFreq(quiet, 3, 10, &lo, &hi));
}

TEST_F(RadarSignal, TheEnvelopeWantsASharpRiseOutOfQuiet)
{
    const auto iq = render({radarEmitter(5300, 1, 1000)}, 4000);
    const auto td = detect(iq);
    ASSERT_EQ(td.size(), 1u);
    EXPECT_EQ(envelope(iq, td[0]).state, RADAR_PLS_ENVOK);
    // The same window placed inside a continuous carrier: no rise.
    platform::SceneEmitter carrier;
    carrier.kind = platform::SceneEmitter::Kind::Tone;
    carrier.frequencyHz = 5301e6;
    carrier.powerDbm = -60;
    const auto cw = render({carrier}, 4000);
    EXPECT_EQ(envelope(cw, td[0]).state, RADAR_PLS_REJECT);
    // Short noise-like bursts (short 802.11 frames): they rise out of quiet but their level and
    // phase swing.
    for (uint32_t seed = 1; seed <= 8; seed++) {
        const auto w = noiseBurst(4000, 240, seed);
        const auto wt = detect(w);
        ASSERT_FALSE(wt.empty());
        EXPECT_EQ(envelope(w, wt[0]).state, RADAR_PLS_REJECT) << seed;
    }
    // Noise only.
    const auto quiet = render({}, 4000);
    EXPECT_EQ(envelope(quiet, td[0]).state, RADAR_PLS_REJECT);
}

TEST_F(RadarSignal, WeakPulsesPassTheEnvelopeAnd80211FramesDoNot)
{
    // At -62 to -68 dBm, on a quiet band at the receiver's full gain, a pulse rises out of
    // quiet with a steady carrier. The pulse's place comes from the dwell's
    // records (the level events), which know it to the sample.
    struct Case {
        double dbm, mhz, pwUs;
    } pulses[] = {{-62, 5300, 1}, {-65, 5291, 1}, {-68, 5309, 1}, {-66, 5315, 2}, {-68, 5283, 1.5}};
    for (const Case& c : pulses) {
        platform::SceneEmitter e = radarEmitter(c.mhz, c.pwUs, 1000);
        e.powerDbm = c.dbm;
        int passed = 0;
        for (uint32_t pulse = 0; pulse < 10; pulse++) {
            const uint32_t first = pulse * 40000;  // each pulse of a 1 ms train, 50 us in
            const auto iq = render({e}, 4000, first, true);
            radarTd_t p{};
            p.Sample = 2000;
            p.Width = static_cast<int16_t>(c.pwUs * 40);
            p.LeadIn = 255;
            passed += envelope(iq, p).state == RADAR_PLS_ENVOK;
        }
        // A train needs five of a burst's pulses: most must pass.
        EXPECT_GE(passed, 7) << c.dbm << " dBm at " << c.mhz << " MHz, " << c.pwUs << " us";
    }
    // 802.11 frames (OFDM, 20 and 40 MHz wide) at the same levels and stronger: none passes.
    for (double bw : {18e6, 36e6})
        for (double dbm : {-45.0, -55.0, -62.0, -68.0}) {
            platform::SceneEmitter w;
            w.name = "ap";
            w.kind = platform::SceneEmitter::Kind::Wifi;
            w.modulation = platform::SceneEmitter::Modulation::Ofdm;
            w.frequencyHz = 5300e6;
            w.bandwidthHz = bw;
            w.powerDbm = dbm;
            w.periodS = 1000e-6;
            w.duty = 0.1;
            w.offsetS = 50e-6;
            int passed = 0;
            for (uint32_t frame = 0; frame < 10; frame++) {
                const auto iq = render({w}, 4000, frame * 40000, true);
                radarTd_t p{};
                p.Sample = 2000;
                p.Width = 4000;
                p.LeadIn = 255;
                passed += envelope(iq, p).state == RADAR_PLS_ENVOK;
            }
            EXPECT_EQ(passed, 0) << bw / 1e6 << " MHz at " << dbm << " dBm";
        }
}

TEST_F(RadarSignal, WeakLongPulsesKeepTheirTrackAnd80211FramesHaveNone)
{
    // At -68 and -70 dBm a pulse is two steps of the converter high: its track holds only once
    // the converter's half-step offset (a carrier at 0 Hz as strong as the pulse) is taken out.
    // The pulse's place as the dwell's records give it: 50 us into the samples.
    auto record = [](double pwUs) {
        radarTd_t p{};
        p.Sample = 2000;
        p.Width = static_cast<int16_t>(pwUs * 40);
        p.LeadIn = 255;
        return p;
    };
    struct Case {
        const char* what;
        platform::SceneEmitter e;
        double dbm;
        uint8_t want;
    } cases[] = {
        {"chirp 20 MHz in 100 us", radarEmitter(5300, 100, 2000, 20), -68, RADAR_PLS_CHIRP},
        {"chirp 15 MHz in 80 us", radarEmitter(5310, 80, 2000, 15), -70, RADAR_PLS_CHIRP},
        {"chirp 5 MHz in 50 us", radarEmitter(5290, 50, 2000, 5), -66, RADAR_PLS_CHIRP},
        {"steady 20 us", radarEmitter(5306, 20, 2000), -66, RADAR_PLS_STEADY},
        {"steady 30 us", radarEmitter(5300, 30, 2000), -70, RADAR_PLS_STEADY},
    };
    for (Case& c : cases) {
        c.e.powerDbm = c.dbm;
        const auto iq = render({c.e}, 8000, 0, true);
        const radarTrackResult_t r = track(iq, record(c.e.pulseWidthS * 1e6));
        EXPECT_EQ(r.state, c.want) << c.what << " std0=" << r.std0 << " bad=" << r.bad << " rising=" << r.rising;
    }
    // 802.11 frames of radar-like lengths, 20 MHz ones off the dwell's centre and a 40 MHz one
    // on it: the centroid of their spectrum stays put, but their
    // samples lose their correlation within four samples, so no block is a carrier's.
    for (double mhz : {5291.0, 5300.0, 5306.0})
        for (double us : {16.0, 56.0, 100.0})
            for (double dbm : {-45.0, -60.0, -66.0, -70.0}) {
                const double bw = mhz == 5300 ? 36e6 : 18e6;
                platform::SceneEmitter w;
                w.name = "ap";
                w.kind = platform::SceneEmitter::Kind::Wifi;
                w.modulation = platform::SceneEmitter::Modulation::Ofdm;
                w.frequencyHz = mhz * 1e6;
                w.bandwidthHz = bw;
                w.powerDbm = dbm;
                w.periodS = 2000e-6;
                w.duty = us / 2000;
                w.offsetS = 50e-6;
                int carriers = 0;
                for (uint32_t frame = 0; frame < 10; frame++) {
                    const auto iq = render({w}, 8000, frame * 80000, true);
                    const uint8_t st = track(iq, record(us)).state;
                    carriers += st == RADAR_PLS_STEADY || st == RADAR_PLS_CHIRP;
                }
                EXPECT_EQ(carriers, 0) << bw / 1e6 << " MHz wide at " << mhz << ", " << us << " us, " << dbm << " dBm";
            }
}

TEST(RadarRules, TheDfsBandBit)
{
    EXPECT_TRUE(radarDfsBand(5240000, 5260000));
    EXPECT_FALSE(radarDfsBand(5100000, 5200000));
    EXPECT_TRUE(radarDfsBand(5490000, 5510000));
    EXPECT_TRUE(radarDfsBand(5745000, 5765000));
    EXPECT_FALSE(radarDfsBand(5830000, 5850000));
}

// Train searches on pulse records of a dwell at 5300 MHz whose pulses all passed their tests.
class RadarTrains : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.radar = radarKind(radarCreate());
        return k;
    }
    void SetUp() override
    {
        ClassFixture::SetUp();
        // Four 20 MHz channels from 5250 to 5330 MHz.
        smc2chan_t& cs = engine().mon.smc2_Chan;
        cs = smc2chan_t{};
        cs.nGrp = 1;
        cs.nChan = 4;
        cs.Grp[0].Cnt = 4;
        cs.Grp[0].Width = 20000;
        cs.Grp[0].End = 5330000;
        for (int c = 0; c < 4; c++)
            cs.Lo[c] = 5250000 + 20000 * c;
        dwell = smc0dwell_t{};
        dwell.Engine = &engine();
        dwell.Nr = 7;
        dwell.CF = 5300000;
        dwell.BW = 40000;
        dwell.DecRate = 1;
        dwell.refCnt = 1;
        dwell.Start = 1000;
    }
    void TearDown() override
    {
        engine().mon.smc2_Chan = smc2chan_t{};
        ClassFixture::TearDown();
    }
    // Records at the given times (ticks) with the given widths and levels (dB), in a state.
    std::vector<radarTd_t> records(const std::vector<uint32_t>& times, int16_t width, const std::vector<double>& dbm, uint8_t state)
    {
        std::vector<radarTd_t> r;
        for (size_t k = 0; k < times.size(); k++) {
            radarTd_t t{};
            t.Tstmp = times[k];
            t.Width = width;
            t.Rssi = static_cast<int16_t>(dbm[k % dbm.size()] * 128);
            t.RssiValid = 1;
            t.LeadIn = 255;
            t.State = state;
            t.FreqLo = -4000;
            t.FreqHi = -2000;
            t.Sample = static_cast<int32_t>(times[k]);
            r.push_back(t);
        }
        return r;
    }
    static std::vector<uint32_t> every(uint32_t first, uint32_t step, int n)
    {
        std::vector<uint32_t> t;
        for (int k = 0; k < n; k++)
            t.push_back(first + step * uint32_t(k));
        return t;
    }
    class_inst_t* radar()
    {
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CLASS_TMPL_DFS)
                return i;
        return nullptr;
    }
    smc0dwell_t dwell;
};

TEST_F(RadarTrains, AConstantIntervalTrainWithinTheLimitsIsARadar)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> times;
        std::vector<double> dbm;
        bool radar;
    } cases[] = {
        {"1 ms, 10 pulses", every(2000, 40000, 10), {-60}, true},
        {"140 us, 12 pulses", every(2000, 5640, 12), {-60}, true},
        {"5.6 ms, 5 pulses", every(2000, 224000, 5), {-60}, true},
        {"exactly 5 pulses", every(2000, 60000, 5), {-60}, true},
        {"4 pulses", every(2000, 60000, 4), {-60}, false},
        {"100 us: too fast", every(2000, 4000, 30), {-60}, false},
        {"6 ms: too slow", every(2000, 240000, 5), {-60}, false},
        {"levels 4 dB apart", every(2000, 40000, 10), {-50, -54, -58, -62, -66, -70, -74, -78, -82, -86}, false},
        {"levels within 3 dB", every(2000, 40000, 10), {-60, -61.5, -62.5}, true},
    };
    for (const Case& c : cases) {
        auto td = records(c.times, 40, c.dbm, RADAR_PLS_ENVOK);
        radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
        class_inst_t* r = radar();
        EXPECT_EQ(r != nullptr, c.radar) << c.what;
        if (r) {
            EXPECT_EQ(r->State, class_inst_Up) << c.what;
            EXPECT_EQ(r->Mod, 1u) << c.what;
            EXPECT_EQ(r->class_xmit.Group->Flags, 0xA1) << c.what;  // the DFS-band bit
            pmac_InstDrop(*framework, r);
        }
        EXPECT_EQ(radarCtx().bursts, nullptr) << c.what;
        EXPECT_EQ(dwell.refCnt, 1) << c.what;
    }
}

// Each radar is a device: a train on a channel no radar was seen on makes a new one (its Up names
// its own channel), a later train on a channel of one updates that one.
TEST_F(RadarTrains, RadarsOnChannelsOfTheirOwnAreDevicesOfTheirOwn)
{
    const auto train = [&](int16_t lo, int16_t hi, uint64_t start) {
        auto td = records(every(2000, 40000, 10), 40, {-60}, RADAR_PLS_ENVOK);
        for (radarTd_t& t : td) {
            t.FreqLo = lo;
            t.FreqHi = hi;
        }
        dwell.Start = start;
        radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
    };
    const auto radars = [&] {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CLASS_TMPL_DFS)
                v.push_back(i);
        return v;
    };
    train(-4000, -2000, 1000);   // 5297.6-5298.8 MHz: channel 5290-5310
    train(-30000, -29000, 2000); // 5281.7-5282.3 MHz: channel 5270-5290
    ASSERT_EQ(radars().size(), 2u);
    EXPECT_NE(radars()[0]->class_xmit.Group, radars()[1]->class_xmit.Group);
    train(-4200, -2200, 3000);   // the first again
    ASSERT_EQ(radars().size(), 2u);
    for (class_inst_t* r : radars())
        EXPECT_EQ(r->State, class_inst_Up);
    for (class_inst_t* r : radars())
        pmac_InstDrop(*framework, r);
}

// A radar whose interval is long against the dwell shows a few pulses per visit of its band: the
// visits of one band position (its centre within an eighth of the span) join while they keep the
// interval and the level.
TEST_F(RadarTrains, ATrainTooShortForOneDwellJoinsLaterVisitsOfItsBand)
{
    struct Visit {
        uint32_t cfKhz;
        uint64_t atUs;      // from the first visit
        std::vector<uint32_t> times;
        double dbm;
        int failing;        // pulses that fail their tests
    };
    const auto three = every(2000, 120000, 3), two = every(50000, 120000, 2);
    struct Case {
        const char* what;
        std::vector<Visit> visits;
        int upAt;           // visit after which the radar is up (-1: never)
    } cases[] = {
        {"3 + 3 pulses", {{5300000, 0, three, -60, 0}, {5300000, 900000, every(7000, 120000, 3), -61, 0}}, 1},
        {"3 + 2 pulses", {{5300000, 0, three, -60, 0}, {5300000, 800000, two, -60, 0}}, 1},
        {"3 + 1 + 1 + 2 pulses", {{5300000, 0, three, -60, 0}, {5300000, 800000, every(9000, 120000, 1), -60, 0},
                                  {5300000, 1600000, every(9000, 120000, 1), -60, 0}, {5300000, 2400000, two, -60, 0}}, 3},
        {"2 + 2 + 2 pulses: no visit shows three", {{5300000, 0, two, -60, 0}, {5300000, 800000, two, -60, 0},
                                                    {5300000, 1600000, two, -60, 0}}, -1},
        {"4 pulses in one dwell only", {{5300000, 0, every(2000, 120000, 4), -60, 0}}, -1},
        {"another band", {{5300000, 0, three, -60, 0}, {5280000, 900000, three, -60, 0}}, -1},
        // A monitor with fine offsets moves a position's centre from sweep to sweep.
        {"the position 4 MHz on", {{5300000, 0, three, -60, 0}, {5304000, 900000, three, -60, 0}}, 1},
        {"the position 6 MHz on", {{5300000, 0, three, -60, 0}, {5306000, 900000, three, -60, 0}}, -1},
        {"interval 3 us apart", {{5300000, 0, three, -60, 0}, {5300000, 900000, every(2000, 120120, 3), -60, 0}}, -1},
        {"levels 4 dB apart", {{5300000, 0, three, -60, 0}, {5300000, 900000, three, -64, 0}}, -1},
        {"visits 11 s apart", {{5300000, 0, three, -60, 0}, {5300000, 11000000, three, -60, 0}}, -1},
        {"most pulses fail their tests", {{5300000, 0, three, -60, 2}, {5300000, 900000, three, -60, 2}, {5300000, 1800000, three, -60, 2}}, -1},
    };
    for (const Case& c : cases) {
        radarCtx().nHeld = 0;
        int upAt = -1;
        for (size_t v = 0; v < c.visits.size(); v++) {
            const Visit& visit = c.visits[v];
            dwell.Nr = 7 + uint32_t(v);
            dwell.CF = visit.cfKhz;
            dwell.Start = 1000 + hals0tmr_UsToTicks64(*engine().If.hal, visit.atUs);
            auto td = records(visit.times, 200, {visit.dbm}, RADAR_PLS_ENVOK);
            for (int k = 0; k < visit.failing; k++)
                td[size_t(k)].State = RADAR_PLS_ENV;  // no snapshot: its test rejects it
            radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
            if (upAt < 0 && radar())
                upAt = int(v);
            EXPECT_EQ(radarCtx().bursts, nullptr) << c.what;
            EXPECT_EQ(dwell.refCnt, 1) << c.what;
        }
        EXPECT_EQ(upAt, c.upAt) << c.what;
        if (class_inst_t* r = radar()) {
            EXPECT_EQ(r->pllLast, 120000u) << c.what;
            pmac_InstDrop(*framework, r);
        }
    }
    dwell.CF = 5300000;
}

TEST_F(RadarTrains, AStaggeredRadarShowsAsItsPatternPeriod)
{
    // Intervals of 1000, 1250 and 1400 us repeated: pulses every 3650 us line up.
    std::vector<uint32_t> t;
    uint32_t at = 2000;
    const uint32_t pri[] = {40000, 50000, 56000};
    for (int k = 0; k < 24; k++) {
        t.push_back(at);
        at += pri[k % 3];
    }
    auto td = records(t, 40, {-60}, RADAR_PLS_ENVOK);
    radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
    ASSERT_NE(radar(), nullptr);
    EXPECT_EQ(radar()->pllLast % 146000u, 0u) << radar()->pllLast;
}

TEST_F(RadarTrains, LongPulsePairsAndTheirSpacing)
{
    // Two long pulses pair when 39,920 to 80,080 ticks apart, with like widths and levels.
    struct Case {
        uint32_t gap;
        int16_t width2;
        double dbm2;
        int pairs;
    } cases[] = {
        {39919, 2400, -60, 0}, {39920, 2400, -60, 1}, {80080, 2400, -60, 1}, {80081, 2400, -60, 0},
        {50000, 2561, -60, 0}, {50000, 2560, -60, 1}, {50000, 2400, -63.5, 0},
    };
    for (const Case& c : cases) {
        auto td = records({3000}, 2400, {-60}, RADAR_PLS_NEW);
        auto second = records({3000 + c.gap}, c.width2, {c.dbm2}, RADAR_PLS_NEW);
        td.push_back(second[0]);
        radarSearch(radarCtx(), &dwell, td.data(), 2);
        EXPECT_EQ(radarCtx().nLongPairs, c.pairs) << c.gap << " " << c.width2 << " " << c.dbm2;
        // Without samples the pulses cannot be tested: no radar, nothing left behind.
        EXPECT_EQ(radar(), nullptr);
        EXPECT_EQ(radarCtx().bursts, nullptr);
        EXPECT_EQ(dwell.refCnt, 1);
    }
    // A pair passes only when both pulses pass as chirps.
    for (uint8_t second : {RADAR_PLS_CHIRP, RADAR_PLS_STEADY, RADAR_PLS_REJECT}) {
        auto td = records({3000, 53000}, 2400, {-60}, RADAR_PLS_CHIRP);
        td[1].State = second;
        pwa_dfs_t b{};
        b.dwell = &dwell;
        b.pls[0] = &td[0];
        b.pls[1] = &td[1];
        b.nPls = 2;
        b.count = 2;
        b.PS = 50000;
        b.longPair = 1;
        b.owner = &radarCtx();
        EXPECT_EQ(radarDecide(&b), second == RADAR_PLS_CHIRP) << int(second);
        if (class_inst_t* r = radar()) {
            EXPECT_EQ(r->Mod, 10u);
            EXPECT_EQ(r->pllLast, 50000u);
            pmac_InstDrop(*framework, r);
        }
    }
}

// A carrier swept past the dwell's band edge shows as chirps at the sweep's period that lie wholly
// in the band's edge zone, and one swept across the band as chirps from edge to edge: no radar.
// Chirps of a train that reach into the band are one, also one wide enough to wrap past its edge;
// a long-pulse pair's chirps may lie anywhere.
TEST_F(RadarTrains, ChirpsOfATrainInTheBandsEdgeZoneAreACarrierSweepingPast)
{
    struct Case {
        const char* what;
        int16_t lo, hi;
        bool pair;
        bool radar;
    } cases[] = {
        {"a train's chirps within the band", -8000, 4000, false, true},
        {"a train's chirps at the upper edge", 29000, 32400, false, false},
        {"a train's chirps at the lower edge", -32500, -28500, false, false},
        {"a train's chirps from inside to the upper edge", 20000, 32000, false, true},
        {"a train's chirps wrapped past the top", -20000, 32767, false, true},
        {"a pair's chirps at the edge", 29000, 32767, true, true},
        {"a train's chirps across the whole band", -31000, 31500, false, false},
        {"a pair's chirps across the whole band", -31000, 31500, true, true},
    };
    for (const Case& c : cases) {
        auto td = records(every(3000, 16000, c.pair ? 2 : 6), 400, {-60}, RADAR_PLS_CHIRP);
        pwa_dfs_t b{};
        b.dwell = &dwell;
        for (radarTd_t& t : td) {
            t.FreqLo = c.lo;
            t.FreqHi = c.hi;
            b.pls[b.nPls++] = &t;
        }
        b.count = b.nPls;
        b.PS = 16000;
        b.longPair = c.pair;
        b.owner = &radarCtx();
        EXPECT_EQ(radarDecide(&b), c.radar) << c.what;
        if (class_inst_t* r = radar())
            pmac_InstDrop(*framework, r);
    }
}

// A steady track or a short pulse wholly in the edge zone (an 802.11 frame's training tone beside
// the filter's edge, a carrier's sweep starting at the band's edge) makes no train where the
// monitor moves its positions by fine offsets (a radar there lies inside the band at other
// sweeps); where the positions stay put it may be a radar's only view.
TEST_F(RadarTrains, SteadyPulsesInTheEdgeZoneCountOnlyWherePositionsStayPut)
{
    struct Case {
        const char* what;
        int16_t lo, hi;
        uint16_t offsets;
        bool radar;
        uint8_t state = RADAR_PLS_STEADY;
    } cases[] = {
        {"inside, fine offsets", -4000, -3800, 16, true},
        {"edge zone, fine offsets", 27300, 27500, 16, false},
        {"lower edge zone, fine offsets", -27500, -27300, 16, false},
        {"edge zone, fixed positions", 27300, 27500, 1, true},
        // Short pulses that passed by their envelope, their frequency from their samples.
        {"short, inside, fine offsets", 1000, 4200, 16, true, RADAR_PLS_ENVOK},
        {"short, edge zone, fine offsets", 27000, 30200, 16, false, RADAR_PLS_ENVOK},
        {"short, no frequency, fine offsets", -26214, 26214, 16, true, RADAR_PLS_ENVOK},
    };
    smc1sched_t sch{};
    for (const Case& c : cases) {
        sch.CF2_Cnt = c.offsets;
        dwell.sch = &sch;
        auto td = records(every(3000, 32000, 6), 640, {-60}, c.state);
        pwa_dfs_t b{};
        b.dwell = &dwell;
        for (radarTd_t& t : td) {
            t.FreqLo = c.lo;
            t.FreqHi = c.hi;
            b.pls[b.nPls++] = &t;
        }
        b.count = b.nPls;
        b.PS = 32000;
        b.owner = &radarCtx();
        EXPECT_EQ(radarDecide(&b), c.radar) << c.what;
        if (class_inst_t* r = radar())
            pmac_InstDrop(*framework, r);
    }
    dwell.sch = nullptr;
}

TEST_F(RadarTrains, PulsesTooLongOrTooDenseForARadarMakeNoTrain)
{
    // Pulses whose tests all passed, at intervals within the limits: a radar's pulses last
    // 100 us at most and fill a few per cent of the time at most.
    struct Case {
        const char* what;
        int16_t width;     // samples (ticks at 40 Msample/s)
        uint32_t interval; // ticks
        bool radar;
    } cases[] = {
        {"100 us at 2 ms", 4000, 80000, true},
        {"164 us frames at 2 ms", 6554, 80000, false},
        {"20 us at 400 us: 5 %", 800, 16000, true},
        {"50 us at 400 us: 12.5 %", 2000, 16000, false},
        {"2 us at 140 us", 80, 5640, true},
    };
    for (const Case& c : cases) {
        auto td = records(every(2000, c.interval, 8), c.width, {-60}, RADAR_PLS_ENVOK);
        radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
        class_inst_t* r = radar();
        EXPECT_EQ(r != nullptr, c.radar) << c.what;
        if (r)
            pmac_InstDrop(*framework, r);
        EXPECT_EQ(radarCtx().bursts, nullptr) << c.what;
        EXPECT_EQ(dwell.refCnt, 1) << c.what;
    }
}

TEST_F(RadarTrains, PulsesAreTestedOnlyOnSamplesTheSnapshotHolds)
{
    // A host block of 250,000 bytes of 10-bit samples: 100,000 samples, when all were written.
    smc0blk_t blk{};
    blk.Kind = smc0blk_kind_Host;
    blk.Size = 250000;
    dwell.Sb[0] = &blk;
    dwell.Bps = 10;
    struct Case {
        const char* what;
        uint32_t valid;
        uint8_t flags;
        int32_t held;
    } cases[] = {
        {"all written", 250000, 0, 100000},
        {"part written", 100000, 0, 40000},
        {"more reported than the block", 900000, 0, 100000},
        {"a ring that wrapped", 250000, smc0blk_flag_Wrapped, 0},
    };
    for (const Case& c : cases) {
        dwell.Blk.SbValidA = c.valid;
        blk.Flags = c.flags;
        EXPECT_EQ(radarHeldSamples(&dwell), c.held) << c.what;
    }
    blk.Flags = 0;
    dwell.Blk.SbValidA = 100000;  // 40,000 samples
    uint32_t out[16];
    EXPECT_FALSE(radarSamples(&dwell, 39990, 16, out));
    EXPECT_FALSE(radarSamples(&dwell, -1, 4, out));
    EXPECT_FALSE(radarSamples(&dwell, 0, -4, out));
    EXPECT_TRUE(radarSamples(&dwell, 40000, 0, out));
    // Pulses whose windows reach past the samples held (one beyond 65,536, one at the end) are
    // turned down without a call; the burst has none in flight.
    auto td = records({70000, 39990}, 40, {-60}, RADAR_PLS_ENV);
    pwa_dfs_t b{};
    b.owner = &radarCtx();
    b.dwell = &dwell;
    b.pls[0] = &td[0];
    b.pls[1] = &td[1];
    b.nPls = 2;
    EXPECT_EQ(radarSubmitEnv(&b), 0);
    EXPECT_EQ(td[0].State, RADAR_PLS_REJECT);
    EXPECT_EQ(td[1].State, RADAR_PLS_REJECT);
    td = records({70000}, 2400, {-60}, RADAR_PLS_TRACK);
    b.pls[0] = &td[0];
    b.nPls = 1;
    EXPECT_EQ(radarSubmitTrack(&b), 0);
    EXPECT_EQ(td[0].State, RADAR_PLS_REJECT);
    dwell.Sb[0] = nullptr;
}

TEST_F(RadarTrains, RejectedPulsesMakeNoRadarAndNoChannelMeansNoReport)
{
    auto td = records(every(2000, 40000, 10), 40, {-60}, RADAR_PLS_REJECT);
    radarSearch(radarCtx(), &dwell, td.data(), 10);
    EXPECT_EQ(radar(), nullptr);
    // A radar outside every channel of the map is not reported.
    dwell.CF = 5600000;
    td = records(every(2000, 40000, 10), 40, {-60}, RADAR_PLS_ENVOK);
    radarSearch(radarCtx(), &dwell, td.data(), 10);
    EXPECT_EQ(radar(), nullptr);
}

// Weak trains (radar_weak.h): one of a dozen pulses on most positions of its interval is a radar
// at once, as is one of four or more strong pulses on half of them; a shorter one needs a
// second visit (of its band or an overlapping one) with a train at the same frequency and interval.
// Noise's trains fall at random frequencies and intervals.
TEST_F(RadarTrains, WeakTrainsDecideAloneOrWithASecondVisitAtOneFrequencyAndInterval)
{
    struct Visit {
        uint32_t cfKhz;
        uint64_t atUs;
        int16_t chan;    // of 32 (40 MHz)
        int16_t count;   // positions holding a pulse
        int16_t slots;   // positions in the window
        int32_t period;  // 1/16 frame
        int32_t score = 0;  // 1/16 units (0: 7 a pulse)
        int16_t weakest = 6;  // the lowest value of its pulses
    };
    const int32_t P = 1785 * 16;  // 1428 us
    struct Case {
        const char* what;
        std::vector<Visit> visits;
        int upAt;
    } cases[] = {
        {"twelve of seventeen", {{5300000, 0, 20, 12, 17, P}}, 0},
        {"nine of eighteen standing high", {{5300000, 0, 20, 9, 18, P, 9 * 16 * 9}}, 0},
        {"nine of eighteen at noise's values", {{5300000, 0, 20, 9, 18, P, 6 * 16 * 9 + 19 * 16}}, -1},
        {"twelve of twenty-four", {{5300000, 0, 20, 12, 24, P}}, -1},
        {"eleven of seventeen", {{5300000, 0, 20, 11, 17, P}}, -1},
        {"four of four, all strong", {{5300000, 0, 20, 4, 4, 4 * P, 4 * 16 * 30, RADAR_WEAK_STRONG}}, 0},
        {"four of eight, all strong", {{5300000, 0, 20, 4, 8, P, 4 * 16 * 30, RADAR_WEAK_STRONG}}, 0},
        {"four of nine, all strong", {{5300000, 0, 20, 4, 9, P, 4 * 16 * 30, RADAR_WEAK_STRONG}}, -1},
        {"three of three, all strong", {{5300000, 0, 20, 3, 3, 4 * P, 3 * 16 * 30, RADAR_WEAK_STRONG}}, -1},
        {"four of four, one under the strong value", {{5300000, 0, 20, 4, 4, 4 * P, 4 * 16 * 30, RADAR_WEAK_STRONG - 1}}, -1},
        {"eight, then eight", {{5300000, 0, 20, 8, 16, P}, {5300000, 900000, 20, 8, 16, P + 2}}, 1},
        {"the next beside its channel", {{5300000, 0, 20, 9, 17, P}, {5300000, 900000, 21, 9, 17, P}}, 1},
        {"the next from an overlapping band", {{5300000, 0, 20, 9, 17, P}, {5316000, 900000, 7, 9, 17, P}}, 1},
        {"seven, then eight", {{5300000, 0, 20, 7, 14, P}, {5300000, 900000, 20, 8, 16, P}}, -1},
        {"two channels apart", {{5300000, 0, 20, 9, 17, P}, {5300000, 900000, 22, 9, 17, P}}, -1},
        {"intervals 0.4 us apart", {{5300000, 0, 20, 9, 17, P}, {5300000, 900000, 20, 9, 17, P + 8}}, -1},
        {"visits 11 s apart", {{5300000, 0, 20, 9, 17, P}, {5300000, 11000000, 20, 9, 17, P}}, -1},
    };
    for (const Case& c : cases) {
        radarCtx().nWeakHeld = 0;
        int upAt = -1;
        for (size_t v = 0; v < c.visits.size(); v++) {
            const Visit& visit = c.visits[v];
            dwell.Nr = 7 + uint32_t(v);
            dwell.CF = visit.cfKhz;
            dwell.Start = 1000 + hals0tmr_UsToTicks64(*engine().If.hal, visit.atUs);
            const radarWeakTrain_t t{visit.chan, visit.count, visit.slots, 100, visit.period, 13 * 16,
                                     visit.score ? visit.score : visit.count * 7 * 16, int16_t(visit.weakest * 16)};
            const bool radar = radarWeakJoin(radarCtx(), &dwell, t, false);
            EXPECT_EQ(radar, this->radar() != nullptr) << c.what;
            if (upAt < 0 && this->radar())
                upAt = int(v);
        }
        EXPECT_EQ(upAt, c.upAt) << c.what;
        if (class_inst_t* r = radar()) {
            EXPECT_EQ(r->State, class_inst_Up) << c.what;
            EXPECT_NEAR(r->pllLast, uint32_t(c.visits[size_t(upAt)].period) * 2, 16u) << c.what;  // the interval in ticks
            // 5 MHz over 5300 MHz: the map's 5290-5310 MHz channel.
            EXPECT_EQ(r->class_xmit.ChanStat.Chan[2].Samples, 2) << c.what;
            pmac_InstDrop(*framework, r);
        }
    }
    dwell.CF = 5300000;
}

// A snapshot of 25 ms at 40 Msample/s as 10-bit samples in host memory under 4 GiB, as the
// daemon's host pool has it (block addresses are 32-bit).
struct LowMemory {
    size_t size = 2500000;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    smc0blk_t blk{};
    ~LowMemory()
    {
        if (mem != MAP_FAILED)
            munmap(mem, size);
    }
    // The dwell's snapshot block, this memory.
    void attach(smc0dwell_t& dwell)
    {
        blk.Kind = smc0blk_kind_Host;
        blk.Addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem));
        blk.Size = uint32_t(size);
        dwell.Sb[0] = &blk;
        dwell.Bps = 10;
        dwell.Blk.SbValidA = blk.Size;
    }
};

// The weak search reads whole snapshots, so it keeps to a budget of samples a second: a monitor
// sweeping 40 MHz dwells over 5 GHz for 10 s gets about that many searches, every part of the
// bands it covers is searched, dwells outside them never are, and a band that held a train is
// looked at again at its next visit (once) whatever the budget.
TEST_F(RadarTrains, TheWeakSearchKeepsToItsBudgetAndCoversTheBandsInTurn)
{
    // A quiet snapshot of 25 ms at 40 Msample/s (10-bit samples, all zero).
    LowMemory samples;
    ASSERT_NE(samples.mem, MAP_FAILED);
    samples.attach(dwell);
    radarCtx_t& c = radarCtx();
    const uint32_t searched0 = c.nWeak;
    // Positions 15.6 MHz apart from 5180 to 5820 MHz, a dwell every 42 ms.
    std::vector<uint32_t> positions;
    for (uint32_t cf = 5180000; cf <= 5820000; cf += 15625)
        positions.push_back(cf);
    const uint64_t step = hals0tmr_UsToTicks64(*engine().If.hal, 42000);
    int outside = 0;
    uint64_t at = 1000;
    for (size_t k = 0; at < 1000 + hals0tmr_UsToTicks64(*engine().If.hal, 10000000); k++, at += step) {
        dwell.Nr = 100 + uint32_t(k);
        dwell.CF = positions[k % positions.size()];
        dwell.Start = at;
        const uint32_t before = c.nWeak;
        radarWeakSearch(c, &dwell);
        const bool inBands = (dwell.CF + 17500 > 5250000 && dwell.CF - 17500 < 5350000) ||
                             (dwell.CF + 17500 > 5470000 && dwell.CF - 17500 < 5725000);
        outside += !inBands && c.nWeak != before;
    }
    // 3 Msample a second of 1,000,000-sample snapshots, four saved up at the start.
    EXPECT_GE(c.nWeak - searched0, 31u);
    EXPECT_LE(c.nWeak - searched0, 34u);
    EXPECT_EQ(outside, 0);
    for (uint32_t f = 5250000; f < 5725000; f += 1250)
        if (f < 5350000 || f >= 5470000)
            EXPECT_NE(c.weakSliceAt[(f - 5150000) / 1250], 0u) << f << " kHz never searched";
    // A train seen once at 5505 MHz: the next dwell over it is searched with no budget left, the
    // one after that is not.
    c.weakBudget = 0;
    c.weakBudgetAt = at;
    c.nWeakHeld = 1;
    c.weakHeld[0] = radarWeakHeld_t{5505000, 9, 57120, dwell.Nr, at, false, false};
    for (int k = 1; k <= 2; k++) {
        dwell.Nr++;
        dwell.CF = 5500000;
        dwell.Start = at + uint64_t(k);
        const uint32_t before = c.nWeak;
        radarWeakSearch(c, &dwell);
        EXPECT_EQ(c.nWeak - before, k == 1 ? 1u : 0u) << "visit " << k;
    }
    dwell.Sb[0] = nullptr;
}

TEST_F(RadarTrains, ChannelsAgeOutAfterThirtyMinutesAndTheRadarGoesDown)
{
    auto td = records(every(2000, 40000, 10), 40, {-60}, RADAR_PLS_ENVOK);
    dwell.Start = 5000000;
    radarSearch(radarCtx(), &dwell, td.data(), 10);
    class_inst_t* r = radar();
    ASSERT_NE(r, nullptr);
    // The range -4000..-2000 of 40 MHz around 5300 MHz: 5297.6 to 5298.8 MHz, channel 5290-5310.
    class_evtFields_t f{};
    r->class_xmit.evtState = class_evt_reported;
    radarEvtFields(radarCtx(), r, &f);
    EXPECT_EQ(f.Present, class_evt_Pmac);
    ASSERT_EQ(f.PmacLen, 2);
    EXPECT_EQ(f.Pmac[0], 0x10);
    EXPECT_EQ(f.Pmac[1], 0x01);
    EXPECT_EQ(r->minFreq, 5290000u);
    EXPECT_EQ(r->maxFreq, 5310000u);
    EXPECT_EQ(r->class_xmit.ChanStat.Chan[2].Samples, 2);
    EXPECT_EQ(r->State, class_inst_Up);
    const uint64_t hold = hals0tmr_UsToTicks64(*engine().If.hal, 1800000000ull);
    radarEvtFieldsAt(radarCtx(), r, &f, dwell.Start + hold - 1);
    EXPECT_EQ(r->State, class_inst_Up);
    radarEvtFieldsAt(radarCtx(), r, &f, dwell.Start + hold);
    EXPECT_EQ(r->State, class_inst_Leaving);
    EXPECT_TRUE(r->class_xmit.evtState & class_evt_need_down);
    EXPECT_EQ(r->class_xmit.ChanStat.Chan[2].Samples, 1);  // halved once out of date
}

}  // namespace

namespace {

// Trains as radars commonly send them, through the search of one 25 ms dwell: 1 to 5 us pulses
// at fixed or staggered intervals of 150 to 3000 us, some pulses lost under a co-channel access
// point's frames (whose records come between the pulses), the train's phase anywhere in the dwell.
TEST_F(RadarTrains, CommonPatternsAreFoundWithLostPulsesAndAnAccessPointBetween)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> pri;  // ticks, cycled
        int16_t width;              // ticks
        int lostEvery;              // every n-th pulse lost (0: none)
        bool ap;                    // a busy access point on the channel
    } cases[] = {
        {"1 us every 1428 us", {57120}, 40, 0, false},
        {"5 us every 3000 us", {120000}, 200, 0, false},
        {"2 us every 938 us", {37520}, 80, 0, false},
        {"1 us every 150 us", {6000}, 40, 0, false},
        {"1 us every 1428 us, every 4th lost", {57120}, 40, 4, false},
        {"5 us every 3000 us, AP frames between", {120000}, 200, 0, true},
        {"5 us every 3000 us, every 3rd lost, AP", {120000}, 200, 3, true},
        {"2 us every 938 us, every 3rd lost, AP", {37520}, 80, 3, true},
        {"staggered 1000/1250 us", {40000, 50000}, 40, 0, false},
        {"staggered 500/800/1100 us, every 5th lost", {20000, 32000, 44000}, 80, 5, false},
    };
    const uint32_t dwellTicks = 25000 * 40;
    for (const Case& c : cases)
        for (uint32_t phase : {2000u, 17000u, 51000u}) {
            std::vector<radarTd_t> td;
            uint32_t at = phase;
            for (int k = 0; at < dwellTicks; k++) {
                const bool lost = c.lostEvery && k % c.lostEvery == c.lostEvery - 1;
                if (!lost) {
                    auto r = records({at}, c.width, {-60}, RADAR_PLS_ENVOK);
                    td.push_back(r[0]);
                }
                at += c.pri[size_t(k) % c.pri.size()];
            }
            // The access point's frames, 300 us every 1024 us at about the radar's level: records
            // like any other (up to three of them between two pulses 3 ms apart).
            for (uint32_t f = phase + 3000; c.ap && f < dwellTicks; f += 40960)
                td.push_back(records({f}, 12000, {-59}, RADAR_PLS_NEW)[0]);
            std::sort(td.begin(), td.end(), [](const radarTd_t& a, const radarTd_t& b) { return a.Tstmp < b.Tstmp; });
            radarSearch(radarCtx(), &dwell, td.data(), static_cast<int32_t>(td.size()));
            class_inst_t* r = radar();
            EXPECT_NE(r, nullptr) << c.what << " from " << phase;
            if (r)
                pmac_InstDrop(*framework, r);
        }
}

}  // namespace

namespace {

// A weak radar as the 10 dB scene has it: 1 us pulses every 1428 us, 10 dB over the noise of its
// own megahertz, at `radarMhz` (none when 0) in a dwell centred on `centreMhz` at `rate`; `count`
// samples from chip time `startTick`, rounded to the card's 10-bit steps at the gain its AGC takes.
std::vector<uint32_t> weakWindow(double rate, uint64_t startTick, uint32_t count, double radarMhz,
                                 const std::vector<platform::SceneEmitter>& more = {}, double centreMhz = 5500)
{
    platform::Scene scene;
    scene.seed = 4510;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e = radarEmitter(radarMhz, 1, 1428);
    e.powerDbm = -96;
    e.offsetS = 90e-6;
    if (radarMhz > 0)
        scene.emitters.push_back(e);
    scene.emitters.insert(scene.emitters.end(), more.begin(), more.end());
    const platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = centreMhz * 1e6;
    d.spanHz = rate;
    d.startTick = startTick;
    d.agcStepDb = r.agcStepDb(d);
    const auto iq = r.renderIq(d, 0, count);
    std::vector<uint32_t> words(count);
    auto q10 = [](int32_t v) { return uint16_t(int16_t(std::min((v + 32) >> 6, 511) << 6)); };
    for (uint32_t k = 0; k < count; k++)
        words[k] = q10(iq[k].i) | uint32_t(q10(iq[k].q)) << 16;
    return words;
}

struct WeakFound {
    std::vector<radarWeakPulse_t> pulses;
    radarWeakTrain_t train{};
    bool hasTrain = false;
};

WeakFound weakSearch(const std::vector<uint32_t>& iq, int32_t len, bool half = false)
{
    const int32_t frames = static_cast<int32_t>(iq.size()) / len;
    std::vector<float> power(size_t(frames) * size_t(len));
    radarWeakSpectra(iq.data(), frames, len, half, power.data());
    WeakFound f;
    f.pulses.resize(16384);
    const int32_t n = radarWeakPulses(power.data(), frames, len, half, f.pulses.data(), 16384);
    f.pulses.resize(size_t(std::max(n, 0)));
    radarWeakWork_t work;
    f.hasTrain = radarWeakTrain(f.pulses.data(), n, frames, 175, 7145, work, &f.train);
    return f;
}

bool decidesAlone(const WeakFound& f) { return f.hasTrain && radarWeakAlone(f.train); }

TEST(RadarWeak, AWholeSnapshotOfAWeakRadarDecidesAloneAndNoiseNeverDoes)
{
    // 25 ms snapshots at both rates: the radar's pulses 5 MHz over the centre are found at their
    // frames, and most snapshots hold a train of them at its interval that decides alone; noise
    // alone and an access point's frames (wide, long) never give one, and a radar on the dwell's
    // centre is not searched there (the receiver's own offset sits in that channel).
    for (const double rate : {20e6, 40e6}) {
        const int32_t len = static_cast<int32_t>(rate / 1.25e6);
        const uint32_t count = static_cast<uint32_t>(rate * 0.025);
        const int16_t chan = static_cast<int16_t>(len / 2 + 4);
        int found = 0, pulses = 0, alone = 0;
        for (int w = 0; w < 8; w++) {
            const uint64_t start = uint64_t(w) * 40000003ull;
            const WeakFound f = weakSearch(weakWindow(rate, start, count, 5505), len);
            for (int k = 0;; k++) {
                const double t = 90e-6 + k * 1428e-6 - start / 40e6;
                if (t > 0.025)
                    break;
                if (t < 0)
                    continue;
                const int32_t frame = static_cast<int32_t>(t * rate / len);
                pulses++;
                found += std::any_of(f.pulses.begin(), f.pulses.end(), [&](const radarWeakPulse_t& p) {
                    return std::abs(p.frame - frame) <= 1 && std::abs(p.chan - chan) <= 1;
                });
            }
            alone += decidesAlone(f) && std::abs(f.train.chan - chan) <= 1 && std::abs(f.train.period - 1785 * 16) <= 16;
        }
        EXPECT_GE(found * 10, pulses * 6) << rate / 1e6 << " Msample/s: " << found << " of " << pulses;
        EXPECT_GE(alone, 4) << rate / 1e6 << " Msample/s";
        // Noise and the centre, with either set of channels (the other half a channel up: the
        // receiver's offset then lies between the two middle ones).
        for (const bool half : {false, true}) {
            for (int w = 0; w < 12; w++) {
                const WeakFound f = weakSearch(weakWindow(rate, uint64_t(w) * 999983ull, count, 0), len, half);
                EXPECT_FALSE(decidesAlone(f)) << rate / 1e6 << " Msample/s, noise " << w << (half ? " half up" : "") << ": "
                                              << f.train.count << " of " << f.train.slots;
            }
            const WeakFound centred = weakSearch(weakWindow(rate, 0, count, 5500), len, half);
            EXPECT_FALSE(std::any_of(centred.pulses.begin(), centred.pulses.end(),
                                     [&](const radarWeakPulse_t& p) { return p.chan == len / 2 || (half && p.chan == len / 2 - 1); }))
                << rate / 1e6 << " Msample/s" << (half ? " half up" : "");
            EXPECT_FALSE(decidesAlone(centred)) << rate / 1e6 << " Msample/s" << (half ? " half up" : "");
        }
        // An access point on the channel, 30 dB over the noise, 25 % of the time.
        platform::SceneEmitter ap;
        ap.name = "ap";
        ap.kind = platform::SceneEmitter::Kind::Wifi;
        ap.modulation = platform::SceneEmitter::Modulation::Ofdm;
        ap.frequencyHz = 5500e6;
        ap.bandwidthHz = 18e6;
        ap.powerDbm = -60;
        ap.periodS = 1000e-6;
        ap.duty = 0.25;
        const WeakFound quiet = weakSearch(weakWindow(rate, 0, count, 0), len);
        const WeakFound f = weakSearch(weakWindow(rate, 0, count, 0, {ap}), len);
        EXPECT_LT(f.pulses.size(), quiet.pulses.size()) << rate / 1e6 << " Msample/s";
        EXPECT_FALSE(decidesAlone(f)) << rate / 1e6 << " Msample/s";
    }
}

// A radar of 5 us pulses every 5 ms, 25 dB over the noise in its 200 kHz: a snapshot of 21 or 25
// ms holds four or five of its pulses, standing far over their channel's noise. Each snapshot's
// strong pulses make a train that decides alone, on a channel or between two, at either rate;
// noise, an access point's frames and a carrier swept across the dwell never do.
TEST(RadarWeak, AStrongRadarWithALongIntervalDecidesAloneFromOneSnapshot)
{
    auto emitters = [](const std::string& lines) { return platform::SceneParser::parse("noise -166\n" + lines, "test").emitters; };
    auto slow = [&](double mhz) {
        return emitters("emitter radar freq=" + std::to_string(mhz) + " bw=200 power=-88 pw=5 period=5000 offset=2100\n");
    };
    const std::vector<std::vector<platform::SceneEmitter>> others = {
        {},
        emitters("emitter wifi freq=5500 bw=18000 power=-60 duty=25 period=1000\n"),
        emitters("emitter wifi freq=5515 bw=18000 power=-55 duty=25 period=2048\n"),
        emitters("emitter jammer freq=5500 power=-55 sweep=70 period=4000\n"),
        emitters("emitter jammer freq=5500 power=-55 sweep=80 period=150\n"),
    };
    for (const double rate : {20e6, 40e6})
        for (const double ms : {21.0, 25.0}) {
            const int32_t len = static_cast<int32_t>(rate / 1.25e6);
            const uint32_t count = static_cast<uint32_t>(rate * ms / 1000);
            for (const bool half : {false, true}) {
                int alone = 0, noise = 0;
                for (int w = 0; w < 6; w++) {
                    // On a channel of the set, then half-way between two.
                    const double mhz = 5505.0 + ((w & 1) ? 0.625 : 0);
                    const WeakFound f = weakSearch(weakWindow(rate, uint64_t(w) * 40000003ull, count, 0, slow(mhz)), len, half);
                    radarWeakWork_t work;
                    radarWeakTrain_t t{};
                    const bool got = radarWeakStrongTrain(f.pulses.data(), int32_t(f.pulses.size()), count / uint32_t(len), 175, 7145, work, &t);
                    alone += got && radarWeakAlone(t) && std::abs(t.period - 6250 * 16) <= 16;
                    for (const auto& more : others) {
                        const WeakFound g = weakSearch(weakWindow(rate, uint64_t(w) * 999983ull, count, 0, more), len, half);
                        radarWeakTrain_t u{};
                        const bool any = radarWeakStrongTrain(g.pulses.data(), int32_t(g.pulses.size()), count / uint32_t(len), 175, 7145, work, &u);
                        noise += any && radarWeakAlone(u);
                    }
                }
                EXPECT_EQ(alone, 6) << rate / 1e6 << " Msample/s, " << ms << " ms" << (half ? " half up" : "");
                EXPECT_EQ(noise, 0) << rate / 1e6 << " Msample/s, " << ms << " ms" << (half ? " half up" : "");
            }
        }
}

// A weak radar with its pulses split between two frames (each up to 4 dB lower than in one), on a
// channel of one of a place's two sets (half a channel apart) and half-way between two of the
// other: a search takes the set the other way from the place's last search, and its frames from
// the snapshot's start and from half a frame later, so the one search names it.
TEST_F(RadarTrains, OneSearchNamesAWeakRadarSplitBetweenFramesOnTheChannelsItTakes)
{
    LowMemory samples;
    ASSERT_NE(samples.mem, MAP_FAILED);
    samples.attach(dwell);
    radarCtx_t& c = radarCtx();
    const uint32_t count = 1000000;
    const uint64_t second = hals0tmr_UsToTicks64(*engine().If.hal, 1000000);
    struct Case {
        double mhz;      // the radar, in a dwell about 5300 MHz
        bool lastHalf;   // the place's last search took the channels half a channel up
    } cases[] = {{5305.625, false}, {5305.0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mhz << " MHz");
        // Every part of the bands last searched 3 s ago; the pulses start 0.1 us into a frame.
        const uint64_t start = 10 * second + 4;
        for (int32_t s = 0; s < RADAR_WEAK_SLICES; s++) {
            c.weakSliceAt[s] = start - 3 * second;
            c.weakSliceHalf[s] = k.lastHalf;
        }
        c.nWeakHeld = 0;
        c.weakBudgetAt = 0;
        const std::vector<uint32_t> iq = weakWindow(40e6, start, count, k.mhz, {}, 5300);
        std::vector<platform::IqSample> levels(count);
        for (uint32_t n = 0; n < count; n++)
            levels[n] = {int16_t(iq[n] & 0xFFFF), int16_t(iq[n] >> 16)};
        platform::SampleCodec codec(1);
        std::vector<uint32_t> words(platform::SampleCodec::wordsFor(count, 1) + 1);
        const uint32_t whole = codec.putRun(levels.data(), count, words.data());
        ASSERT_LE(whole * sizeof(uint32_t), samples.size);
        std::memcpy(samples.mem, words.data(), whole * sizeof(uint32_t));
        dwell.Nr++;
        dwell.Start = start;
        const uint32_t before = c.nWeak;
        radarWeakSearch(c, &dwell);
        EXPECT_EQ(c.nWeak - before, 1u);
        class_inst_t* r = radar();
        EXPECT_NE(r, nullptr);
        if (r)
            pmac_InstDrop(*framework, r);
    }
    dwell.Sb[0] = nullptr;
}

// A snapshot that shows a pulse far over anything noise gives but no train (a radar hidden under
// an access point's frames, or one pulse of a slow one): the next dwell over its place is searched
// even with no budget left, once; the one after it is not.
TEST_F(RadarTrains, ALonePulseFarOverTheNoiseHasItsPlaceSearchedAgainOnce)
{
    LowMemory samples;
    ASSERT_NE(samples.mem, MAP_FAILED);
    samples.attach(dwell);
    radarCtx_t& c = radarCtx();
    const uint32_t count = 1000000;
    const uint64_t second = hals0tmr_UsToTicks64(*engine().If.hal, 1000000);
    const uint64_t start = 20 * second + 4;
    for (int32_t s = 0; s < RADAR_WEAK_SLICES; s++)
        c.weakSliceAt[s] = 0;
    c.nWeakHeld = 0;
    c.weakBudgetAt = 0;
    // One 2 us pulse in the 25 ms: 20 dB over the noise of its 1.25 MHz.
    platform::SceneEmitter lone = radarEmitter(5305, 2, 40000);
    lone.powerDbm = -85;
    lone.offsetS = 10e-3;
    const std::vector<uint32_t> iq = weakWindow(40e6, start, count, 0, {lone}, 5300);
    std::vector<platform::IqSample> levels(count);
    for (uint32_t n = 0; n < count; n++)
        levels[n] = {int16_t(iq[n] & 0xFFFF), int16_t(iq[n] >> 16)};
    platform::SampleCodec codec(1);
    std::vector<uint32_t> words(platform::SampleCodec::wordsFor(count, 1) + 1);
    const uint32_t whole = codec.putRun(levels.data(), count, words.data());
    ASSERT_LE(whole * sizeof(uint32_t), samples.size);
    std::memcpy(samples.mem, words.data(), whole * sizeof(uint32_t));
    dwell.CF = 5300000;
    for (int visit = 0; visit < 3; visit++) {
        dwell.Nr++;
        dwell.Start = start + uint64_t(visit);
        if (visit > 0)
            c.weakBudget = 0;
        const uint32_t before = c.nWeak;
        radarWeakSearch(c, &dwell);
        EXPECT_EQ(c.nWeak - before, visit < 2 ? 1u : 0u) << "visit " << visit;
        EXPECT_EQ(radar(), nullptr);
    }
    dwell.Sb[0] = nullptr;
}

TEST(RadarWeak, APacketsEdgeIsNoPulseAndItsPeriodNoTrain)
{
    // Channel power over its noise in a 31,250-frame window (25 ms at 0.8 us): a rise to 12 every
    // 2,560 frames (2,048 us) in channel 12, alone (a radar's pulse) or as the first or last frame
    // of a packet that holds the channel at about 3 for 400 us (an access point at the edge of a
    // dwell, lighting only a channel or two: its frames start on a fixed grid and the wider rise of
    // a whole 802.11 frame does not show).
    constexpr int32_t kLen = 16, kFrames = 31250, kPeriod = 2560, kPacket = 500, kRise0 = 600;
    struct Case {
        const char* what;
        int rise;  // 0: alone; 1: a packet's first frame; -1: its last
        bool train;
    } cases[] = {{"a pulse alone", 0, true}, {"a packet's start", 1, false}, {"a packet's end", -1, false}};
    for (const Case& k : cases) {
        std::mt19937 rng(5);
        std::exponential_distribution<float> noise(1.0f);
        std::vector<float> power(size_t(kFrames) * kLen);
        for (float& v : power)
            v = noise(rng);
        for (int32_t at = kRise0; at + kPacket < kFrames; at += kPeriod) {
            const int32_t first = k.rise >= 0 ? at : at - kPacket + 1;
            for (int32_t f = first; k.rise != 0 && f < first + kPacket; f++)
                power[size_t(f) * kLen + 12] = 3.0f + 0.5f * noise(rng);
            power[size_t(at) * kLen + 12] = 12.0f;
        }
        std::vector<radarWeakPulse_t> pulses(16384);
        const int32_t n = radarWeakPulses(power.data(), kFrames, kLen, false, pulses.data(), 16384);
        ASSERT_GE(n, 0) << k.what;
        const bool atRise = std::any_of(pulses.begin(), pulses.begin() + n, [](const radarWeakPulse_t& p) { return p.frame == kRise0 && p.chan == 12; });
        EXPECT_EQ(atRise, k.train) << k.what;
        radarWeakWork_t work;
        radarWeakTrain_t t{};
        const bool got = radarWeakTrain(pulses.data(), n, kFrames, 175, 7145, work, &t);
        EXPECT_EQ(got && radarWeakAlone(t) && t.chan == 12, k.train) << k.what << ": " << (got ? t.count : 0) << " of " << (got ? t.slots : 0);
    }
}

TEST(RadarWeak, ATrainNeedsAStrongPulseAndHalfThePositionsOfItsIntervalOnOneLine)
{
    radarWeakWork_t work;  // one for every search below: each must leave it clear for the next
    // Pulses (frame, channel, value over the noise) of a 31,250-frame window (25 ms); intervals of
    // 175 to 7145 frames (140 us to 5.7 ms).
    auto train = [](int32_t first, int32_t period, int n, int16_t chan, std::vector<int16_t> levels) {
        std::vector<radarWeakPulse_t> p;
        for (int k = 0; k < n; k++)
            if (levels[size_t(k) % levels.size()] > 0)
                p.push_back({first + k * period, chan, static_cast<int16_t>(levels[size_t(k) % levels.size()] * 16)});
        return p;
    };
    struct Case {
        const char* what;
        std::vector<radarWeakPulse_t> pulses;
        int count;       // pulses of the train found (0: none)
        int32_t period;  // frames
    } cases[] = {
        {"seventeen of seventeen", train(100, 1785, 17, 12, {10, 7, 6, 8, 6, 9}), 17, 1785},
        {"every third lost", train(100, 1785, 17, 12, {10, 7, 0, 8, 6, 0}), 12, 1785},
        {"every other one lost: a train at twice the interval", train(100, 1785, 17, 12, {10, 0}), 9, 3570},
        {"four on no common interval", {{100, 12, 160}, {1885, 12, 112}, {5000, 12, 112}, {9000, 12, 112}}, 0, 0},
        {"none strong enough to start one", train(100, 1785, 17, 12, {8, 7, 6, 8, 6, 8}), 0, 0},
        {"none strong enough to give the interval", train(100, 1785, 17, 12, {10, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}), 0, 0},
        {"its interval, not twice it", train(100, 900, 34, 12, {10, 7, 6, 8}), 34, 900},
        {"at the window's start, five of six", train(3, 5000, 6, 20, {10, 7, 0, 8, 6, 9}), 5, 5000},
        {"two only", train(1000, 4000, 2, 20, {13, 6}), 0, 0},
    };
    for (Case& c : cases) {
        std::sort(c.pulses.begin(), c.pulses.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
        radarWeakTrain_t t{};
        const bool got = radarWeakTrain(c.pulses.data(), int32_t(c.pulses.size()), 31250, 175, 7145, work, &t);
        EXPECT_EQ(got ? t.count : 0, c.count) << c.what;
        if (got && c.count)
            EXPECT_NEAR(t.period / 16.0, c.period, 0.5) << c.what;
    }
    // The pulses' frames move by one either way; a pulse beside the channel counts, one two
    // channels off does not; the train's interval is the radar's, not half of it.
    std::vector<radarWeakPulse_t> p = {{100, 12, 13 * 16}, {1886, 13, 7 * 16}, {3670, 12, 6 * 16},
                                       {5455, 11, 8 * 16}, {7240, 14, 6 * 16}, {9025, 12, 9 * 16}};
    radarWeakTrain_t t{};
    ASSERT_TRUE(radarWeakTrain(p.data(), int32_t(p.size()), 10240, 175, 7145, work, &t));
    EXPECT_EQ(t.count, 5);
    EXPECT_EQ(t.slots, 6);
    EXPECT_NEAR(t.period / 16.0, 1785, 1);
    EXPECT_EQ(t.first, 100);
}

TEST(RadarWeak, APartnerProposesAnIntervalOnlyFromWithinReachOfItsAnchor)
{
    // A train at one interval in a 31,250-frame window, one strong pulse (the anchor) and one a
    // little over the partner's level at `offset` frames from it, all others too weak to propose
    // an interval: a train is found only when that partner lies one or two intervals of 175 to
    // 7145 frames away, on either side.
    constexpr int32_t kFrames = 31250, kMin = 175, kMax = 7145;
    struct Case {
        int32_t anchor, period, offset;
        bool found;
    } cases[] = {
        {100, kMax, 2 * kMax, true},       {100, kMax, 2 * kMax + 1, false},
        {30000, kMax, -2 * kMax, true},    {30000, kMax, -2 * kMax - 1, false},
        {1000, kMin, kMin, true},          {1000, kMin, kMin - 1, false},
        {1000, kMin, -kMin, true},         {1000, kMin, -kMin + 1, false},
        {5000, 1785, 2 * 1785, true},      {5000, 1785, 1785, true},
    };
    radarWeakWork_t work;  // one for all: windows of different pulses one after another
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << k.period << ", partner at " << k.offset);
        std::vector<radarWeakPulse_t> p;
        const int32_t partner = k.anchor + k.offset;
        int positions = 0;
        for (int32_t f = k.anchor % k.period; f < kFrames; f += k.period) {
            positions++;
            if (std::abs(f - partner) > 1)
                p.push_back({f, 12, static_cast<int16_t>(f == k.anchor ? 13 * 16 : 5 * 16)});
        }
        p.push_back({partner, 13, 7 * 16});
        std::sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
        radarWeakTrain_t t{};
        const bool got = radarWeakTrain(p.data(), int32_t(p.size()), kFrames, kMin, kMax, work, &t);
        ASSERT_EQ(got, k.found);
        if (got) {
            EXPECT_EQ(t.count, positions);
            EXPECT_NEAR(t.period / 16.0, k.period, 0.5);
        }
    }
}

}  // namespace
