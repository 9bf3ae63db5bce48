// The video test on rendered samples: program 4 (mix, decimate, FM-discriminate, per-line
// offsets) followed by the line-period test finds NTSC and PAL senders, narrow and wide, and
// nothing else.

#include "sensor/pwa/gc/src/gc_video.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Signal {
    platform::SceneEmitter::Kind kind = platform::SceneEmitter::Kind::Video;
    platform::SceneEmitter::Modulation mod = platform::SceneEmitter::Modulation::Fm;
    double linePeriodUs = 64.0;
    double offsetKhz = 0;    // carrier minus the pulse's estimated centre
    double powerDbm = -50;
    bool present = true;
    double bandwidthKhz = 6000;  // occupied width: wider senders swing further
};

// Renders 2.5 ms of a 40 Msample/s dwell (the window the classifier takes) and runs the test.
int videoTest(const Signal& s, uint32_t rateKhz = 40000, int32_t* lines = nullptr)
{
    platform::Scene scene;
    scene.seed = 11;
    scene.noiseDbmPerHz = -166;
    const double centre = 2440e6, est = 2446e6;
    if (s.present) {
        platform::SceneEmitter e;
        e.kind = s.kind;
        e.modulation = s.mod;
        e.frequencyHz = est + s.offsetKhz * 1e3;
        e.bandwidthHz = s.bandwidthKhz * 1e3;
        e.powerDbm = s.powerDbm;
        e.linePeriodS = s.linePeriodUs * 1e-6;
        scene.emitters.push_back(e);
    }
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = centre;
    d.spanHz = rateKhz * 1e3;
    const uint32_t n = rateKhz * 5 / 2;  // 2.5 ms
    const std::vector<platform::IqSample> iq = r.renderIq(d, rateKhz * 5, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;

    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
    dspm_call_t call{};
    gcVideoParams_t* p = gcVideoParams(&call);
    p->offset = static_cast<int32_t>((est - centre) / 1e3);
    p->rate = rateKhz;
    call.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
    call.slot[1].flags = call.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(gcVideoPre(&call), 0);
    std::vector<uint32_t> out1(call.slot[1].count + 1), out2(call.slot[2].count + 1);
    gcVideoHost(&call, in.data(), out2.data(), out1.data());
    std::vector<int16_t> scratch(0x7F000);
    const int32_t ns = p->lines * p->lineLen;
    if (lines)
        *lines = p->lines;
    EXPECT_EQ(videoLineTest(p, reinterpret_cast<int16_t*>(out2.data()), ns, reinterpret_cast<const int16_t*>(out1.data()), scratch), 0);
    return p->result;
}

TEST(VideoTest, FindsTheLinePeriodOfRenderedSenders)
{
    struct Case {
        const char* what;
        Signal s;
        uint32_t rate;
        int result;
    } cases[] = {
        {"NTSC", {.linePeriodUs = 63.5556}, 40000, 1},
        // A PAL line smears the NTSC comb by 0.7 %, but at this level scale its sync bottom stays
        // flat: the NTSC search, which runs first, already accepts it. Either way it is video.
        {"PAL", {.linePeriodUs = 64.0}, 40000, 1},
        {"PAL, 200 kHz off the estimate", {.linePeriodUs = 64.0, .offsetKhz = 200}, 40000, 1},
        {"NTSC at 20 Msample/s", {.linePeriodUs = 63.5556}, 20000, 1},
        // Wider senders swing their carrier past the 5 Msample/s capture's +-2.5 MHz: sync tips
        // at -3 MHz (18 MHz wide), -4 MHz (20) and -5 MHz (22), white as far above; the
        // blanking level (-0.4 of the swing) stays within the capture up to about 24 MHz, but
        // the colour burst on the back porch swings 0.3 of the swing under blanking, out of the
        // capture beyond about 22 MHz.
        {"PAL 18 MHz wide at 20 Msample/s", {.linePeriodUs = 64.0, .bandwidthKhz = 18000}, 20000, 1},
        {"NTSC 20 MHz wide", {.linePeriodUs = 63.5556, .bandwidthKhz = 20000}, 40000, 1},
        {"NTSC 20 MHz wide at 20 Msample/s", {.linePeriodUs = 63.5556, .bandwidthKhz = 20000}, 20000, 1},
        {"NTSC 22 MHz wide", {.linePeriodUs = 63.5556, .bandwidthKhz = 22000}, 40000, 1},
        {"PAL 22 MHz wide", {.linePeriodUs = 64.0, .bandwidthKhz = 22000}, 40000, 1},
        {"a 20 MHz wide sender's line well short of both standards", {.linePeriodUs = 58.0, .bandwidthKhz = 20000}, 40000, -1},
        // The comb tolerates a line within about 2 us of either standard's (a window's drift
        // leaves a flat enough tip), wherever in its line the capture starts; these are beyond.
        {"a line well short of both standards", {.linePeriodUs = 58.0}, 40000, -1},
        {"a line well beyond both standards", {.linePeriodUs = 70.0}, 40000, -1},
        {"an unmodulated carrier", {.kind = platform::SceneEmitter::Kind::Tone, .mod = platform::SceneEmitter::Modulation::Cw}, 40000, -1},
        {"band-limited noise", {.kind = platform::SceneEmitter::Kind::Burst, .mod = platform::SceneEmitter::Modulation::Noise}, 40000, -1},
        {"noise floor only", {.present = false}, 40000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoTest(c.s, c.rate), c.result) << c.what;
}

TEST(VideoTest, ProgramSizesFollowTheRate)
{
    dspm_call_t call{};
    gcVideoParams_t* p = gcVideoParams(&call);
    dspm_blk_t blk{nullptr, 0, dspm_blk_HOST};
    p->rate = 40000;
    call.slot[0] = dspm_slot_t{&blk, nullptr, 0, 500000, 16, dspm_slot_IN, 0, 0};
    call.slot[1].flags = call.slot[2].flags = dspm_slot_OUT;
    ASSERT_EQ(gcVideoPre(&call), 0);
    EXPECT_EQ(call.slot[0].count, 400000 - 16);  // held to 10 ms
    EXPECT_EQ(p->dec, 8u);
    EXPECT_EQ(p->ntscLen, 159);                  // 63.57 us at 2.5 Msample/s
    EXPECT_EQ(p->palLen, 160);
    EXPECT_EQ(p->lineLen * p->lines, call.slot[2].count);
    EXPECT_LE(call.slot[2].count, p->m);
    // Decimation 3 (12..16 MHz) has no program.
    p->rate = 14000;
    call.slot[0].count = 20000;
    EXPECT_EQ(gcVideoPre(&call), -17);
    // No output buffers.
    p->rate = 20000;
    call.slot[1].flags = 0;
    EXPECT_EQ(gcVideoPre(&call), -16);
}

TEST(VideoTest, ShortCapturesAndTightScratchGiveNoResult)
{
    gcVideoParams_t p{};
    p.a = 5000;
    p.ntscQ16 = 2500 * 4166;
    p.palQ16 = 2500 * 4194;
    p.ntscLen = 159;
    p.palLen = 160;
    p.k = 2;
    p.lines = 3;
    p.lineLen = 795;
    // Fewer samples than one 20-line window: neither standard is searched.
    std::vector<int16_t> s(3000, 0), off(6, 0), scratch(0x7F000);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (i % 159) < 12 ? -8000 : 8000;
    EXPECT_EQ(videoLineTest(&p, s.data(), int32_t(s.size()), off.data(), scratch), 0);
    EXPECT_EQ(p.result, -1);
    std::vector<int16_t> tiny(2 * (3 * 160 + 3000) - 2);
    EXPECT_EQ(videoLineTest(&p, s.data(), int32_t(s.size()), off.data(), tiny), -1);
}

TEST(VideoTest, UpwardSyncTipsPassOnlyTheInvertedTest)
{
    // Level samples of NTSC lines at 2.5 Msample/s with the sync as a rise, not a dip.
    gcVideoParams_t p{};
    p.a = 5000;
    p.ntscQ16 = 2500 * 4166;
    p.palQ16 = 2500 * 4194;
    p.ntscLen = 159;
    p.palLen = 160;
    p.k = 2;
    const int32_t ns = 40 * 160;
    p.lineLen = 800;
    p.lines = ns / p.lineLen;
    std::vector<int16_t> s(ns), off(2 * p.lines), scratch(0x7F000);
    for (int32_t i = 0; i < ns; i++) {
        const int32_t at = static_cast<int32_t>((int64_t(i) << 16) % p.ntscQ16 >> 16);  // place in its line
        s[i] = at < 12 ? 12000 : (at < 26 ? 6000 : 2000);
    }
    for (int32_t l = 0; l < p.lines; l++) {
        off[2 * l] = 2000;
        off[2 * l + 1] = 12000;
    }
    std::vector<int16_t> copy = s;
    std::vector<int32_t> comb(3 * 161);
    // The direct search alone finds no dip.
    EXPECT_EQ(videoLineSearch(2500, copy.data(), ns, p.ntscQ16, p.k, comb.data()), 0);
    ASSERT_EQ(videoLineTest(&p, s.data(), ns, off.data(), scratch), 0);
    EXPECT_EQ(p.result, 1);
}

}  // namespace

TEST(GcVideoFill, WritesTheCaptureBlockFromTheFilterAndLines)
{
    dspm_call_t call{};
    gcVideoParams_t* p = gcVideoParams(&call);
    p->offset = 0;
    p->rate = 32000;
    p->taps = 16;
    p->dec = 8;
    p->ntsc5 = 1000;  // lines of 500 samples
    p->lines = 12;
    uint16_t w[64] = {};
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(gcVideoFill(&call, w, work), 28);
    const struct {
        int word;
        uint16_t value;
    } want[] = {{0, 0x8010}, {1, 0}, {3, 38}, {4, 6}, {5, 5}, {12, 19}, {14, 2 * 8 + 512 * 16 + 2048}, {17, 499}, {18, 499}, {22, 11}, {27, 0}};
    for (const auto& k : want)
        EXPECT_EQ(w[k.word], k.value) << "word " << k.word;
    EXPECT_EQ(work[0], 0);
    EXPECT_EQ(work[1], 44);
}
