#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/dwell/hals_st_stages.h"

#include "platform/card/EmitterSpectrum.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/hal/tests/ChipFixture.h"

#include "sensor/src/dwell/tests/DwellTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using chipfixture::ChipFixture;
using chipfixture::Fatal;
using platform::Scene;
using platform::SceneDwell;
using platform::SceneParser;
using platform::SceneRenderer;

namespace {

using dwelltest::HostCopy;

// The host copy handed out in two pieces, so a record spans them; the third pull frees.
uint32_t pullPieces(void* d, const uint8_t** out) {
    auto* c = static_cast<HostCopy*>(d);
    size_t half = (c->bytes.size() / 2) & ~size_t{3};
    int n = c->pulls++;
    if (n == 0) {
        *out = c->bytes.data();
        return static_cast<uint32_t>(half);
    }
    if (n == 1) {
        *out = c->bytes.data() + half;
        return static_cast<uint32_t>(c->bytes.size() - half);
    }
    return 0;
}

std::vector<uint8_t> toBytes(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

constexpr double kBinWidth = 20e6 / 256;
constexpr int32_t kLevelShift = 155;  // the noise floor a few units over zero, -40 dBm under full scale

class StatisticsTest : public ChipFixture {
protected:
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the test
    void TearDown() override {
        processing.reset();
        ChipFixture::TearDown();
    }
    void SetUp() override {
        ChipFixture::SetUp();
        dwellIf_t ifs;
        ifs.st.pull = pullPieces;
        processing = dwell_Create(ifs);
        dwell.Sched = &sched;
        dwell.SaLevel = kLevelShift * 32;
        dwell.StData = &copy;
        dwell.Tstamp = 1234;
    }

    // Renders a 10 ms dwell at 2437 MHz and processes it.
    int run(const std::string& sceneText, uint32_t fftsPerRecord = 512, bool agc = false) {
        Scene scene = SceneParser::parse(sceneText, "test.scene");
        SceneRenderer r(scene);
        SceneDwell d;
        d.levelShift = kLevelShift;
        d.agc = agc;
        d.fftsPerRecord = fftsPerRecord;
        uint32_t n = 0;
        copy.bytes = toBytes(r.renderStatistics(d, &n));
        copy.pulls = 0;
        dwell.statNumFFT = n;
        return hals1st_Process(*hal, processing->st, &dwell);
    }

    static double binHz(int b) { return 2437e6 + (b - 128) * kBinWidth; }

    HostCopy copy;
    dwelltest::ScheduleBins bins;
    halsStSched_t& sched = bins.sched;
    halsStResult_t* const result = bins.result;
    uint8_t* const activity = bins.activity;
    uint8_t* const occ0 = bins.occ0;
    uint8_t* const occ1 = bins.occ1;
    uint8_t* const occ2 = bins.occ2;
    uint8_t* const peaks = bins.peaks;
    halsStDwell_t dwell{};
};

TEST_F(StatisticsTest, ToneBurstAndNoiseFloorComeBackAsTheScenesLevels) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "seed 9\nnoise -166\n"
                  "emitter tone freq=%.6f power=-50\n"
                  "emitter burst freq=%.6f bw=1000 power=-60 duty=30 period=1000 offset=130\n",
                  binHz(100) / 1e6, binHz(170) / 1e6);
    int led = run(text);
    const double noiseDbm = -166 + 10 * std::log10(kBinWidth);

    EXPECT_NEAR(result[100].Level / 128.0, -50.0, 1.0);
    EXPECT_NEAR(result[170].Duty / 256.0, 30.0, 2.0);
    EXPECT_NEAR(result[171].Duty / 256.0, 30.0, 2.0);
    EXPECT_NEAR(processing->st.hals1st_Noise[0] / 128.0, noiseDbm, 1.0);
    EXPECT_NEAR(result[220].Level / 128.0, noiseDbm, 1.0);
    EXPECT_EQ(result[220].Duty, 0);
    EXPECT_GE(result[100].MaxLevel, result[100].Level);
    EXPECT_EQ(result[100].Duty, 25600);  // the tone is on in every FFT
    // The tone is a peak; the quiet bin is not.
    EXPECT_EQ(peaks[100] & 1, 1);
    EXPECT_EQ(peaks[220] & 1, 0);
    // Activity: the tone's and the burst's bins, each counted once in the bitmaps.
    EXPECT_EQ(activity[100], 8);
    EXPECT_TRUE(occ0[100 / 8] & (1 << (100 % 8)));
    EXPECT_TRUE(occ1[100 / 64] & (1 << ((100 / 8) % 8)));
    EXPECT_GT(sched.ActiveBins, 10);
    EXPECT_EQ(led, 257);  // a bin active throughout
    EXPECT_EQ(hal->wrap.ledActivity.load(), 255);
    EXPECT_EQ(sched.FirstTstamp, 1234u);
    EXPECT_NEAR(dwell.WholeLevel / 128.0, -70, 10);  // the burst's power over 244 bins, roughly
}

TEST_F(StatisticsTest, AStrongBurstOverFullScaleReadsRightOnceTheAgcLowersTheGain) {
    // -30 dBm over 1 MHz is about -41 dBm a bin when on, over the -44.75 dBm full scale of this
    // shift; on half the time its bins average 3 dB less. Each bin's share is the burst's rendered
    // spectrum's, not a flat one; the central bins are taken together, as one bin's level is one draw.
    char text[256];
    std::snprintf(text, sizeof text, "seed 5\nnoise -166\nemitter burst freq=%.6f bw=1000 power=-30 duty=50 period=1000\n",
                  binHz(150) / 1e6);
    const std::shared_ptr<const platform::EmitterSpectrum> spectrum = platform::EmitterSpectrum::of(SceneParser::parse(text, "burst.scene").emitters[0], 20e6);
    ASSERT_TRUE(spectrum);
    auto offWant = [&] {  // the central bins' mean level less what they should read
        double off = 0;
        for (int b = 147; b <= 153; ++b)
            off += result[b].Level / 128.0 - (-30 - 3.0 + 10 * std::log10(spectrum->share((b - 150.5) * kBinWidth, (b - 149.5) * kBinWidth)));
        return off / 7;
    };
    run(text, 512, false);
    EXPECT_LT(offWant(), -3.0);  // clipped FFTs without the AGC
    run(text, 512, true);
    EXPECT_NEAR(offWant(), 0.0, 0.5);
    EXPECT_NEAR(result[220].Level / 128.0, -166 + 10 * std::log10(kBinWidth), 1.0);  // the floor stays right
}

TEST_F(StatisticsTest, RecordSizesAndCentreBinsDoNotChangeTheResult) {
    const std::string text = "seed 3\nnoise -166\nemitter tone freq=2437 power=-50\n";
    run(text, 8);
    halsStResult_t small[256];
    std::memcpy(small, result, sizeof small);
    run(text, 2047);
    for (int b : {60, 126, 130, 200})
        EXPECT_NEAR(small[b].Level, result[b].Level, 40) << b;
    // Without the centre-bin flag the tone at the centre is interpolated away.
    EXPECT_NEAR(result[128].Level, (result[126].Level + result[130].Level) / 2, 64);
    processing->st.debugFlags = 0x01;
    run(text);
    EXPECT_NEAR(result[128].Level / 128.0, -50, 1.0);
}

TEST_F(StatisticsTest, QuietBinsCountDownAndLeaveTheBitmaps) {
    char text[256];
    std::snprintf(text, sizeof text, "noise -166\nemitter tone freq=%.6f power=-60\n", binHz(40) / 1e6);
    run(text);
    ASSERT_EQ(sched.ActiveBins, 1);
    for (int i = 0; i < 7; ++i) {
        run("noise -166\n");
        EXPECT_EQ(sched.ActiveBins, 1) << i;
    }
    run("noise -166\n");
    EXPECT_EQ(sched.ActiveBins, 0);
    EXPECT_EQ(occ0[5], 0);
    EXPECT_EQ(occ1[0], 0);
    EXPECT_EQ(occ2[0], 0);
}

TEST_F(StatisticsTest, AgcDeathIsLoggedAndFlagged) {
    hal->wrap.ledWarning = 0;
    dwell.CF = 2437000;
    dwell.nEvents = 3;
    copy.bytes.clear();
    copy.pulls = 0;
    dwell.statNumFFT = 0;
    processing->st.hals1st_Noise[0] = 77;
    EXPECT_EQ(hals1st_Process(*hal, processing->st, &dwell), 0);
    EXPECT_EQ(hal->wrap.ledWarning & 1, 1);
    EXPECT_EQ(processing->st.hals1st_Noise[0], 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "*** AGC Death: CF=2437000 Events=3");
}

TEST_F(StatisticsTest, InconsistentRecordsStopTheDaemon) {
    Scene scene = SceneParser::parse("noise -166\n", "s");
    SceneRenderer r(scene);
    SceneDwell d;
    d.levelShift = kLevelShift;
    uint32_t n = 0;
    std::vector<uint32_t> words = r.renderStatistics(d, &n);

    // FFT counter differs from the records' total.
    copy = {toBytes(words), 0};
    dwell.statNumFFT = n + 1;
    EXPECT_THROW(hals1st_Process(*hal, processing->st, &dwell), Fatal);

    // A bin's duty above its record's nFFT (bin 0's duty is the first 11 bits of word 2).
    std::vector<uint32_t> bad = words;
    bad[2] |= 0xFFE00000u;
    copy = {toBytes(bad), 0};
    dwell.statNumFFT = n;
    try {
        hals1st_Process(*hal, processing->st, &dwell);
        ADD_FAILURE();
    } catch (const Fatal& f) {
        EXPECT_STREQ(f.what(), "Duty <= nFFT");
    }

    // A truncated record.
    bad = words;
    bad.pop_back();
    copy = {toBytes(bad), 0};
    EXPECT_THROW(hals1st_Process(*hal, processing->st, &dwell), Fatal);
}

// The same faults in a dwell during which buffer 0 overran are the records the chip lost: the
// dwell reads nothing and the daemon goes on.
TEST_F(StatisticsTest, RecordsLostToAnOverrunLeaveTheDwellUnmeasured) {
    Scene scene = SceneParser::parse("noise -166\n", "s");
    SceneRenderer r(scene);
    SceneDwell d;
    d.levelShift = kLevelShift;
    uint32_t n = 0;
    const std::vector<uint32_t> words = r.renderStatistics(d, &n);
    std::vector<uint32_t> cut = words;
    cut.pop_back();
    const std::vector<uint32_t> firstRecord(words.begin(), words.begin() + hals1st_RecordWords(0));
    struct Case {
        const char* what;
        std::vector<uint32_t> words; // what the host copy holds
    };
    const Case cases[] = {{"a record cut short", cut}, {"whole records missing", firstRecord}};
    copy = {toBytes(words), 0};
    dwell.statNumFFT = n;
    hals1st_Process(*hal, processing->st, &dwell);
    const std::vector<int32_t> measured(processing->st.hals1st_Agc, processing->st.hals1st_Agc + 3);
    ASSERT_NE(measured, std::vector<int32_t>(3, 0));
    for (const Case& c : cases) {
        hals0st_Setup(*hal, &dwell);
        hal->buf.overruns[0]++;
        copy = {toBytes(c.words), 0};
        dwell.statNumFFT = n;
        processing->st.hals1st_Noise[0] = 77;
        EXPECT_EQ(hals1st_Process(*hal, processing->st, &dwell), 0) << c.what;
        EXPECT_EQ(std::vector<int32_t>(processing->st.hals1st_Agc, processing->st.hals1st_Agc + 3),
                  std::vector<int32_t>(3, 0)) << c.what;
        EXPECT_EQ(processing->st.hals1st_Noise[0], 0) << c.what;
    }
    // A whole set in a dwell during which another dwell's records were lost is measured.
    hals0st_Setup(*hal, &dwell);
    hal->buf.overruns[0]++;
    copy = {toBytes(words), 0};
    dwell.statNumFFT = n;
    EXPECT_NO_THROW(hals1st_Process(*hal, processing->st, &dwell));
    EXPECT_EQ(std::vector<int32_t>(processing->st.hals1st_Agc, processing->st.hals1st_Agc + 3), measured);
}

TEST_F(StatisticsTest, SetupProgramsShiftAndControlAndEndReadsTheCounter) {
    sched.LevelOffset = 16;
    dwell.SaLevel = 4960;  // (16 + 4960) / 32 = 155.5 -> 156
    hals0st_Setup(*hal, &dwell);
    EXPECT_EQ(card->read32(0x944), (156u & 0x3FF) | 0x3000);
    EXPECT_EQ(card->read32(0x940), 0x80480001u);
    dwell.Flags = hals_st_flag_SumMode;
    dwell.SaLevel = -20000;  // below -512 levels: clamped
    hals0st_Setup(*hal, &dwell);
    EXPECT_EQ(card->read32(0x944), (static_cast<uint32_t>(-512) & 0x3FF) | 0x3000 | 0x10000);

    card->write32(0x950, 781);
    bool kept = false;
    processing->st.env.collect = [](halCtx_t&, halsStDwell_t* d, bool keep) { *static_cast<bool*>(d->StData) = keep; };
    dwell.StData = &kept;
    dwell.Flags = 0x04;
    hals0st_End(*hal, processing->st, &dwell, 1);
    EXPECT_EQ(dwell.statNumFFT, 781u);
    EXPECT_TRUE(kept);
    EXPECT_EQ(card->read32(0x940) & 1, 0u);
    hals0st_End(*hal, processing->st, &dwell, 0);
    EXPECT_FALSE(kept);
    EXPECT_EQ(dwell.Flags & 0x04, 0u);

    dwell.SaLevel = 511 * 32 + 16;
    sched.LevelOffset = 0;
    EXPECT_THROW(hals0st_Setup(*hal, &dwell), Fatal);
}

}  // namespace
