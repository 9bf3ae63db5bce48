// DECT-like slots through programs 1, 2 and 3: a rendered base's slot passes the correlation with
// the fixed part's polarity, and its A-field comes back from the resampled samples with a good
// R-CRC, whatever the carrier's offset; other packets do not. Program 3's buffers and block.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_dect.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/kfh_tag.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/DectWaveform.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct DectOutcome {
    int16_t corr = 0;  // best normalised correlation, Q15
    int16_t pol = 0;
    int16_t status = KFH_STATUS_NONE;
    uint32_t afield[2] = {};
};

// Renders the window a pulse of the scene's first emitter gives (from `lateUs` after its start)
// and runs the chain for a pulse estimated at `estKhz`, with every reference.
DectOutcome runDect(const std::string& sceneText, double estKhz, uint32_t rateKhz = 20000, double lateUs = 1)
{
    const platform::Scene scene = platform::SceneParser::parse(sceneText, "dect.scene");
    const platform::SceneEmitter& e = scene.emitters.front();
    const platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = rateKhz * 1e3;
    const double fs = rateKhz * 1e3;
    const uint32_t first = static_cast<uint32_t>((e.offsetS + lateUs * 1e-6) * fs);
    const uint32_t n = static_cast<uint32_t>(400e-6 * fs);  // the kind's longest window
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;

    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* K = &kinds[1];
    EXPECT_EQ(K->Template, 26u);

    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = static_cast<int32_t>(estKhz - 2440000);
    p->rate = rateKhz;
    p->dec = rateKhz / 2000;
    p->g2 = 128;
    p->g4 = 1920;
    p->chanKhz = K->ChanKhz;
    rx.slot[0] = dspm_slot_t{&inBlk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhFskRxPre(&rx), 0);
    std::vector<uint32_t> out1(size_t(rx.slot[1].count)), out2(size_t(rx.slot[2].count));
    kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    const int16_t* s = reinterpret_cast<const int16_t*>(out1.data());
    const int32_t nS = 2 * rx.slot[1].count;

    DectOutcome best;
    for (int ref = 0; ref < K->nRefs; ref++) {
        dspm_call_t cc{};
        kfhCorrParams_t* cp = kfhCorrParams(&cc);
        cp->ref = K->Refs[ref];
        cp->refLen = K->RefLen;
        cp->mode = 1;
        cp->searchStart = K->SearchStart;
        cp->searchLen = std::min<uint32_t>(K->SearchLen, uint32_t(nS) - K->RefLen);
        cc.slot[0] = dspm_slot_t{&o1, nullptr, 0, rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
        cc.slot[2].flags = dspm_slot_OUT;
        EXPECT_EQ(kfhCorrPre(&cc), 0);
        std::vector<uint32_t> corr(size_t(cc.slot[2].count) + 1);
        kfhCorrHost(&cc, out1.data(), corr.data(), nullptr);
        const int16_t* o = reinterpret_cast<const int16_t*>(corr.data());
        const int S = static_cast<int>(cp->searchLen);
        if (!o[2 * S])
            continue;
        const int j = o[2 * S + 1];
        const int16_t v = kfhCorrPeak(o, S, j);
        const int16_t av = v < 0 ? static_cast<int16_t>(-v) : v;
        const int16_t val = av >= cp->norm ? int16_t(0x7FFF) : kfhDiv15(av, static_cast<int16_t>(cp->norm));
        if (val < best.corr)
            continue;
        best.corr = val;
        best.pol = o[2 * S + 2] < 1 ? -1 : 1;
        if (val < K->CorrThresh)
            continue;
        // Program 3 on the demodulated samples, then the A-field.
        dspm_call_t rc{};
        kfhResampParams_t* rp = kfhResampParams(&rc);
        rp->rateIn = 2000;
        rp->rateOut = 1152;
        rp->syncPos = (j + static_cast<int32_t>(cp->searchStart)) * 1152 / 2000;
        rc.slot[0] = cc.slot[0];
        rc.slot[2].flags = dspm_slot_OUT;
        EXPECT_EQ(kfhResampPre(&rc), 0);
        std::vector<uint32_t> rs(size_t(rc.slot[2].count));
        kfhResampHost(&rc, out1.data(), rs.data(), nullptr);
        kfhTagData_t t{};
        t.Status = KFH_STATUS_NONE;
        kfhDecodeDect(K, reinterpret_cast<const int16_t*>(rs.data()), 2 * rc.slot[2].count, s[nS - 1], rp->syncPos, &t);
        best.status = t.Status;
        best.afield[0] = t.AField[0];
        best.afield[1] = t.AField[1];
    }
    return best;
}

std::string dectScene(const std::string& emitter) { return "seed 21\nnoise -166\n" + emitter + "\n"; }

// The decoding steps log to the daemon's module log.
class KfhDect : public ClassFixture {};

TEST_F(KfhDect, TheAFieldComesBackFromARenderedSlot)
{
    // The identity 01 23 45 67 89, each byte least significant bit first.
    const uint64_t nt = platform::DectWaveform::aField(platform::DectWaveform::kIdentityHeader, 0x80C4A2E691);
    struct Case {
        const char* emitter;
        double estKhz;
        uint32_t rateKhz;
        double lateUs;
    } cases[] = {
        {"emitter dect freq=2440 bw=500 power=-60 duty=7.29 period=10000 offset=500 addr=0123456789", 2440000, 20000, 1},
        {"emitter dect freq=2431 bw=500 power=-60 duty=7.29 period=10000 offset=500.3 addr=0123456789", 2431060, 20000, 2},
        {"emitter dect freq=2448 bw=500 power=-70 duty=7.29 period=10000 offset=500 addr=0123456789", 2447925, 20000, 0},
        {"emitter dect freq=2445 bw=500 power=-60 duty=7.29 period=10000 offset=500 addr=0123456789", 2445040, 40000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emitter);
        const DectOutcome o = runDect(dectScene(c.emitter), c.estKhz, c.rateKhz, c.lateUs);
        EXPECT_GE(o.corr, 29491);
        EXPECT_EQ(o.pol, 1);  // a fixed part's sync word
        EXPECT_EQ(o.status, 1);
        // Three slots in four carry the identity; the others system information.
        if (o.afield[0] >> 24 == platform::DectWaveform::kIdentityHeader) {
            EXPECT_EQ(o.afield[0], uint32_t(nt >> 32));
            EXPECT_EQ(o.afield[1], uint32_t(nt));
        }
    }
}

TEST_F(KfhDect, ASlotTenDbOverTheNoiseInItsChannelGivesItsAField)
{
    // 10 dB over the noise in 1728 kHz, read from a centre estimate up to 80 kHz off: the noise
    // the decimated band holds beyond the slot's width would break most syncs and A-fields.
    for (uint32_t rateKhz : {20000u, 40000u})
        for (double errKhz : {0.0, 80.0, -80.0}) {
            SCOPED_TRACE(testing::Message() << rateKhz << " kHz, centre off by " << errKhz << " kHz");
            int synced = 0, read = 0;
            for (int k = 0; k < 20; k++) {
                const std::string scene = "seed " + std::to_string(100 + k) +
                                          "\nnoise -166\nemitter dect freq=2440 bw=1728 power=-93.5 duty=7.29 period=10000 offset=500\n";
                const DectOutcome o = runDect(scene, 2440000 + errKhz, rateKhz);
                synced += o.corr >= 29491;
                read += o.status == 1;
            }
            EXPECT_GE(synced, 19);
            EXPECT_GE(read, 18);
        }
}

TEST_F(KfhDect, OtherPacketsAndNoiseGiveNoAField)
{
    for (const char* emitter : {"emitter bluetooth freq=2440 bw=500 power=-55 duty=50 period=5000 offset=500 lap=9e8b33",
                                "emitter zigbee freq=2440 bw=1400 power=-60 duty=4 period=50000 offset=500 addr=4f21",
                                "emitter dect freq=2440 bw=500 power=-200 duty=7.29 period=10000 offset=500"}) {
        SCOPED_TRACE(emitter);
        const DectOutcome o = runDect(dectScene(emitter), 2440000);
        EXPECT_NE(o.status, 1);
    }
}

TEST_F(KfhDect, ResamplingChecksItsBuffersAndFillsItsBlock)
{
    uint32_t data[100] = {};
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(data), sizeof data, dspm_blk_HOST};
    dspm_call_t c{};
    kfhResampParams(&c)->rateIn = 2000;
    kfhResampParams(&c)->rateOut = 1152;
    c.slot[0] = dspm_slot_t{&blk, nullptr, 0, 100, 16, dspm_slot_IN, 0, 0};
    EXPECT_EQ(kfhResampPre(&c), -1);  // output 2 not to be allocated
    c.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhResampPre(&c), 0);
    EXPECT_EQ(c.slot[2].count, 57);  // 1152 x 200 / 2000 = 115.2: 114 samples in pairs
    uint16_t w[16] = {};
    uint8_t work[2] = {};
    ASSERT_EQ(kfhResampFill(&c, w, work), 10);
    const uint16_t words[] = {8703, 8450, 113, 16575, 2049, 15873, 28444, 0, 0x3FFF, 3454};
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(w[k], words[k]) << k;
    EXPECT_EQ(work[1], 16);
    // A ramp resamples onto itself at the new rate.
    auto* x = reinterpret_cast<int16_t*>(data);
    for (int k = 0; k < 200; k++)
        x[k] = static_cast<int16_t>(100 * k);
    std::vector<uint32_t> out(57);
    kfhResampHost(&c, data, out.data(), nullptr);
    const auto* y = reinterpret_cast<const int16_t*>(out.data());
    for (int k = 0; k < 114; k++)
        EXPECT_NEAR(y[k], 100.0 * k * 2000 / 1152, 1.0) << k;
}

}  // namespace
