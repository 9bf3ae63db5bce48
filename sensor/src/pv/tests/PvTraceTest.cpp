// The trace work of both paths on instances built by hand: trigger alignment and fill, the
// result records, levels, the window, DC removal, spur smoothing and a PvF sweep of a tone.

#include "sensor/src/pv/pelmo2.h"

#include "sensor/src/dsp/dsplops.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/tests/KernelFixture.h"
#include "sensor/src/smc/smc2_demux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Sent {
    uint32_t conn;
    std::vector<uint8_t> data;
};
std::vector<Sent> sent;

bool capture(void*, uint32_t conn, const uint8_t* r, uint32_t len)
{
    sent.push_back({conn, std::vector<uint8_t>(r, r + len)});
    return true;
}

int16_t be16(const std::vector<uint8_t>& d, size_t at) { return static_cast<int16_t>(d[at] << 8 | d[at + 1]); }

class PvTrace : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        startLog();
        sent.clear();
        pelmo2Env_t env;
        env.send = capture;
        ctx = pelmo2Create(env, 0x20000);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        for (pelmo2Slot_t& s : ctx->slots)
            if (s.inst)
                pelmo2InstClose(s.inst);
        pelmo2Destroy(ctx);
        KernelTest::TearDown();
    }
    pelmo2Inst_t* make(int kind, uint16_t points)
    {
        int slot = -1;
        EXPECT_EQ(1, pelmo2SlotAlloc(ctx, 7, &slot));
        pelmo2Inst_t* i = ctx->slots[slot].inst;
        EXPECT_EQ(1, pelmo2InstInit(ctx, i, kind));
        i->points = points;
        i->state = 2;
        i->videoAlpha = 0x7FFF;
        i->oneMinusAlpha = 0;
        i->rate = 40000;
        i->ditherMask = 0;
        return i;
    }
    pelmo2Ctx_t* ctx = nullptr;
};

// A PvT instance whose capture holds P magnitudes (set by the test) and triggers on video.
pelmo2Inst_t* pvtWithCapture(pelmo2Inst_t* i, int P, int32_t delay)
{
    i->frame = 200;
    i->pointsPerDwell = static_cast<uint32_t>(P);
    i->capturePts = P;
    i->trigDelayPts = delay;
    i->videoTrigType = 1;
    i->videoTrigState = 2;
    i->trigMode = 1;
    i->videoTrigLevel = -600;  // -60 dBm; the threshold is then a Q31 magnitude of -60 dBFS
    return i;
}

TEST_F(PvTrace, PvtTriggerAlignsTheTraceAndFillsBeforeIt)
{
    const int N = 100, P = 300;
    pelmo2Inst_t* i = pvtWithCapture(make(2, N), P, 0);
    const int32_t high = 0x10000000, low = 100;  // far above and far below the threshold
    // All above, delay 0: the first N points.
    for (int j = 0; j < P; ++j)
        i->rec[j].mag = high + j;
    ASSERT_TRUE(pelmo2PvtTrigger(i));
    EXPECT_EQ(high + 0, i->rec[0].mag);
    EXPECT_EQ(high + N - 1, i->rec[N - 1].mag);
    EXPECT_EQ(0, i->preTrigCount);
    // All above, delay -10: ten filled points, then the capture from its start.
    for (int j = 0; j < P; ++j)
        i->rec[j].mag = high + j;
    i->trigDelayPts = -10;
    i->preTrigFill = i->preTrigCount = 0;
    ASSERT_TRUE(pelmo2PvtTrigger(i));
    EXPECT_EQ(1, i->preTrigFill);
    EXPECT_EQ(10, i->preTrigCount);
    EXPECT_EQ(high + 0, i->rec[10].mag);
    EXPECT_EQ(high + N - 11, i->rec[N - 1].mag);
    // A crossing at 12 with delay 5: the trace starts at point 17, the stamp 17 frames later.
    for (int j = 0; j < P; ++j)
        i->rec[j].mag = j >= 12 ? high + j : low;
    i->trigDelayPts = 5;
    i->preTrigFill = i->preTrigCount = 0;
    i->traceTime = 1000;
    ASSERT_TRUE(pelmo2PvtTrigger(i));
    EXPECT_EQ(high + 17, i->rec[0].mag);
    EXPECT_EQ(1000u + 17 * 200, i->traceTime);  // 200 samples a point at 40 MHz: 200 ticks
    // No rising crossing: not usable.
    for (int j = 0; j < P; ++j)
        i->rec[j].mag = low;
    EXPECT_FALSE(pelmo2PvtTrigger(i));
}

TEST_F(PvTrace, PvtRecordFillsTheLevelsBeforeTheTrigger)
{
    pelmo2Inst_t* i = make(2, 20);
    i->streamId = 31;
    i->conn = 0x101;
    for (int k = 0; k < 20; ++k)
        i->combTrace[k] = -400;
    i->preTrigFill = 1;
    i->preTrigCount = 10;
    i->traceTime = 0x0102030405060708ull;
    i->settling = 0x7FFF;
    ASSERT_TRUE(pelmo2PvtSend(i));
    ASSERT_EQ(1u, sent.size());
    const std::vector<uint8_t>& r = sent[0].data;
    ASSERT_EQ(18u + 40, r.size());
    EXPECT_EQ(0x2221, static_cast<uint16_t>(be16(r, 2)));
    EXPECT_EQ(0x01, r[8]);
    EXPECT_EQ(0x08, r[15]);
    EXPECT_EQ(18, r[16]);
    EXPECT_EQ(100, r[17]);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(0x7FFF, be16(r, 18 + 2 * k));
    for (int k = 10; k < 20; ++k)
        EXPECT_EQ(-5120, be16(r, 18 + 2 * k));
    // Held: nothing is sent.
    i->state = 1;
    EXPECT_FALSE(pelmo2PvtSend(i));
    EXPECT_EQ(1u, sent.size());
}

TEST_F(PvTrace, LevelConversions)
{
    EXPECT_EQ(-5120, pelmo2TenthsTo128(-400));
    EXPECT_EQ(-32768, pelmo2TenthsTo128(-2560));
    EXPECT_EQ(-32768, pelmo2TenthsTo128(-9000));
    EXPECT_EQ(32767, pelmo2TenthsTo128(2560));
    EXPECT_EQ(13, pelmo2TenthsTo128(1));    // 12.8 rounds to 13
    EXPECT_EQ(-13, pelmo2TenthsTo128(-1));  // halves away from zero
    EXPECT_EQ(170, pelmo2ToTenths(2176, 7));
    EXPECT_EQ(30, pelmo2ToTenths(24, 3));
    EXPECT_EQ(0, pelmo2ToTenths(12345, 16));
}

TEST_F(PvTrace, WindowsAndTheirGain)
{
    pelmo2Inst_t* i = make(1, 64);
    i->fftSize = 64;
    pelmo2SetWindow(i, 0);
    EXPECT_EQ(16384, i->winGainMant);
    EXPECT_EQ(1, i->winGainExp);
    EXPECT_EQ(0x7FFF, i->window[5]);
    pelmo2SetWindow(i, 2);
    EXPECT_EQ(dspl_ToQ15(0.08), i->window[0]);  // Hamming's ends
    EXPECT_NEAR(i->winGainMant / 32768.0 * 2, 64.0 / (0.54 * 63 + 0.08), 0.01);
    pelmo2SetWindow(i, 1);
    EXPECT_EQ(32767, i->window[32]);  // the triangle's top, saturated
}

TEST_F(PvTrace, DcRemoval)
{
    std::vector<int16_t> iq = {0, 5, 0, 5, 0, 5, 0, 5};
    pelmo2PvfDcRemove(iq.data(), 4, 2);
    EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0}), iq);
    iq = {-1, 0, -1, 0, -2, 0, 0, 0};  // in-phase mean -1
    pelmo2PvfDcRemove(iq.data(), 4, 2);
    EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0, -1, 0, 1, 0}), iq);
}

TEST_F(PvTrace, SpursBelowMinusNinetyAreSmoothedOthersLeft)
{
    static const smc1regSpur_t spurs[2] = {{2437100, 0}, {2437500, 0}};
    smc1reg_t radio{};
    radio.Spurs = spurs;
    radio.nSpurs = 2;
    pelmo2Inst_t* i = make(1, 11);
    i->radio = &radio;
    i->rbwHz = 100000;
    i->rbwKhz = 100;
    i->firstHz = 2437000000;
    i->lastHz = i->firstHz + 10 * 100000LL;
    for (int k = 0; k < 11; ++k)
        i->combTrace[k] = -1000;
    i->combTrace[1] = -950;  // a spur at -95 dBm
    i->combTrace[5] = -850;  // one at -85 dBm
    pelmo2SpurSmooth(i);
    EXPECT_EQ(-1000, i->combTrace[1]);
    EXPECT_EQ(-850, i->combTrace[5]);
}

TEST_F(PvTrace, DitherStaysWithinItsMask)
{
    pelmo2Inst_t* i = make(1, 8);
    i->ditherMask = 0x3F;
    std::vector<int16_t> iq(2000, 0);
    pelmo2Dither(i, iq.data(), 1000);
    int lo = 0, hi = 0;
    for (int16_t v : iq) {
        lo = std::min<int>(lo, v);
        hi = std::max<int>(hi, v);
    }
    EXPECT_GE(lo, -32);
    EXPECT_LE(hi, 31);
    EXPECT_LT(lo, -20);
    EXPECT_GT(hi, 20);
}

// One PvF dwell covering the whole trace: a tone shows at its point, at its level.
TEST_F(PvTrace, PvfSweepOfAToneGivesItsPointAndLevel)
{
    pelmo2Inst_t* i = make(1, 128);
    i->fftSize = 256;
    i->fftLog2 = 8;
    ASSERT_EQ(1, pelmo2AllocFftMemory(i, 256));
    pelmo2SetWindow(i, 2);
    i->rbwHz = 156250;  // 40 MHz / 256
    i->rbwKhz = 156;
    i->dispCentre = 2437000;
    i->firstHz = 2437000000LL - 156250LL * 63;
    i->lastHz = 2437000000LL + 156250LL * 64;
    i->dwellsPerSweep = 1;
    i->rxBins = i->stepBins = 214;
    i->imageWidth = 13;
    i->streamId = 7;
    // A tone of amplitude 0.1 full scale, 20 bins above the centre.
    std::vector<int16_t> iq(512);
    for (int k = 0; k < 256; ++k) {
        const double ph = 2 * M_PI * 20 * k / 256.0;
        iq[2 * k] = static_cast<int16_t>(std::lround(3277 * std::cos(ph)));
        iq[2 * k + 1] = static_cast<int16_t>(std::lround(3277 * std::sin(ph)));
    }
    for (int sweep = 0; sweep < 2; ++sweep) {
        std::vector<int16_t> copy = iq;
        pelmo2PvfProcess(i, copy.data(), 2437000, 0, 100 + sweep, 3);
    }
    ASSERT_EQ(1u, sent.size());  // the second sweep is the first one sent
    const std::vector<uint8_t>& r = sent[0].data;
    ASSERT_EQ(18u + 256, r.size());
    int best = 0;
    for (int k = 1; k < 128; ++k)
        if (be16(r, 18 + 2 * k) > be16(r, 18 + 2 * best))
            best = k;
    EXPECT_EQ(63 + 20, best);
    EXPECT_NEAR(be16(r, 18 + 2 * best) / 128.0, -20.0, 0.5);  // 0.1 of full scale: -20 dBFS, RSSI0 and gain 0
    EXPECT_LT(be16(r, 18 + 2 * 10) / 128.0, -60.0);
}

TEST(PvtResolutionFilter, ATonePassesAtItsLevelAndOneBeyondTheCutoffIsCut)
{
    // 40 MS/s, every bandwidth a stream may ask for: a tone at a tenth of the cutoff keeps its
    // power within 0.1 dB, a small one (a few steps) included; one at four times the cutoff
    // loses what a second-order Butterworth takes (24 dB).
    constexpr double kRate = 40e6;
    const uint32_t n = 60000;
    std::vector<int16_t> in(2 * n), out(2 * n);
    for (const uint32_t cutoff : {25000u, 50000u, 100000u, 250000u, 1000000u, 5000000u, 10000000u}) {
        pelmo2VideoFilter_t f{};
        ASSERT_EQ(1, pelmo2DesignVideoFilter(uint32_t(kRate), cutoff, 2, &f)) << cutoff;
        for (const double amplitude : {20000.0, 200.0}) {
            for (const double ratio : {0.1, 4.0}) {
                if (ratio * cutoff > kRate / 8)
                    continue;  // near half the rate the bilinear design no longer follows the analogue one
                const double w = 2 * M_PI * cutoff * ratio / kRate;
                for (uint32_t k = 0; k < n; ++k) {
                    in[2 * k] = static_cast<int16_t>(std::lround(amplitude * std::cos(w * k)));
                    in[2 * k + 1] = static_cast<int16_t>(std::lround(amplitude * std::sin(w * k)));
                }
                pelmo2IirFilterIQ(out.data(), in.data(), n, &f);
                // Power over the second half, once the filter has settled.
                double pin = 0, pout = 0;
                for (uint32_t k = n / 2; k < n; ++k) {
                    pin += double(in[2 * k]) * in[2 * k] + double(in[2 * k + 1]) * in[2 * k + 1];
                    pout += double(out[2 * k]) * out[2 * k] + double(out[2 * k + 1]) * out[2 * k + 1];
                }
                const double gainDb = 10 * std::log10(pout / pin);
                const double wantDb = -10 * std::log10(1 + std::pow(ratio, 4));
                EXPECT_NEAR(gainDb, wantDb, ratio < 1 ? 0.1 : 1.0)
                    << cutoff << " Hz, amplitude " << amplitude << ", " << ratio << " x cutoff";
            }
        }
    }
}

}  // namespace
