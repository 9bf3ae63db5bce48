// IEEE 802.15.4 reception on rendered O-QPSK frames: programs 1, 11 and 12 bring the frame and its
// source address back whatever the carrier's offset, the chips' timing and the sample rate; other
// signals and noise find no frame. The programs' buffer rules and parameter blocks.

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_zigbee.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct ZbOutcome {
    bool found = false;
    int status = 1;
    int16_t addrLen = 0;
    uint32_t addr[2] = {};
};

// Renders the window a pulse of the scene's first emitter gives (from `lateUs` after its start,
// for its on-time) and runs the chain on it for a pulse estimated at `estKhz`.
ZbOutcome runZb(const std::string& sceneText, double estKhz, uint32_t rateKhz = 20000, double lateUs = 2)
{
    const platform::Scene scene = platform::SceneParser::parse(sceneText, "zb.scene");
    const platform::SceneEmitter& e = scene.emitters.front();
    const platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = rateKhz * 1e3;
    const double fs = rateKhz * 1e3;
    const uint32_t first = static_cast<uint32_t>((e.offsetS + lateUs * 1e-6) * fs);
    const uint32_t n = static_cast<uint32_t>((e.duty * e.periodS - lateUs * 1e-6 + 25e-6) * fs);
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;

    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = static_cast<int32_t>(estKhz - 2440000);
    p->rate = rateKhz;
    p->dec = rateKhz / 2000;
    p->g2 = 128;
    p->g4 = 1920;
    rx.slot[0] = dspm_slot_t{&inBlk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhFskRxPre(&rx), 0);
    std::vector<uint32_t> out1(size_t(rx.slot[1].count)), out2(size_t(rx.slot[2].count));
    kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    dspm_blk_t o2{reinterpret_cast<uint8_t*>(out2.data()), uint32_t(out2.size() * 4), dspm_blk_HOST};

    dspm_call_t cc{};
    kfhZbCorrParams_t* cp = kfhZbCorrParams(&cc);
    cp->searchStart = 60;
    cp->searchLen = static_cast<uint32_t>(std::min(2 * rx.slot[1].count - 80, 200));
    cc.slot[0] = dspm_slot_t{&o2, nullptr, 80, rx.slot[2].count - 80, 16, dspm_slot_IN, 0, 0};
    cc.slot[1] = dspm_slot_t{&o1, nullptr, 0, rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhZbCorrPre(&cc), 0);
    EXPECT_EQ(cc.slot[2].count, ZB_RES_WORDS);
    std::vector<uint32_t> res(ZB_RES_WORDS);
    kfhZbCorrHost(&cc, out2.data() + 80, res.data(), nullptr);
    ZbOutcome o;
    const auto* w = reinterpret_cast<const int32_t*>(res.data());
    o.found = (w[ZB_RES_FOUND] & 1) != 0;
    if (!o.found)
        return o;

    const int32_t at = w[ZB_RES_PEAK] + 81;
    dspm_call_t zc{};
    kfhZbRxParams_t* zp = kfhZbRxParams(&zc);
    zp->w1 = w[ZB_RES_W1];
    zp->w2 = w[ZB_RES_W2];
    zp->w3 = w[ZB_RES_W3];
    zp->amp = w[ZB_RES_AMP];
    zc.slot[0] = dspm_slot_t{&o2, nullptr, at, rx.slot[2].count - at, 16, dspm_slot_IN, 0, 0};
    zc.slot[1] = cc.slot[1];
    zc.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhZbRxPre(&zc), 0);
    std::vector<uint32_t> chips(size_t(zc.slot[2].count));
    kfhZbRxHost(&zc, out2.data() + at, chips.data(), nullptr);
    uint8_t sym[300];
    const int ns = zigbeeSymbols(reinterpret_cast<const int16_t*>(chips.data()), 2 * zc.slot[2].count, sym, 300);
    const zigbeeFrame_t f = zigbeeFrame(sym, ns);
    o.status = f.status;
    o.addrLen = f.addrLen;
    o.addr[0] = f.addr[0];
    o.addr[1] = f.addr[1];
    return o;
}

std::string zbScene(const std::string& emitter) { return "seed 11\nnoise -166\n" + emitter + "\n"; }

TEST(KfhZigbee, FramesAndTheirSourceComeBackFromRenderedSamples)
{
    struct Case {
        const char* emitter;
        double estKhz;  // the pulse detector's centre estimate
        uint32_t rateKhz;
        double lateUs;
        int16_t addrLen;
        uint32_t addr0, addr1;
    } cases[] = {
        {"emitter zigbee freq=2433 bw=1400 power=-60 duty=4 period=50000 offset=300 addr=4f21", 2433000, 20000, 2, 16, 0x4F21, 0},
        // Centre estimates 70 and 95 kHz off; chips half a sample and a quarter chip off the grid.
        {"emitter zigbee freq=2430 bw=1400 power=-60 duty=4 period=50000 offset=300.25 addr=4f21", 2430070, 20000, 1, 16, 0x4F21, 0},
        {"emitter zigbee freq=2445 bw=1400 power=-65 duty=3 period=50000 offset=200.1 addr=0102030405060708", 2444905, 20000, 3,
         64, 0x05060708, 0x01020304},
        // The longest frame (127 bytes) and 40 Msample/s.
        {"emitter zigbee freq=2435 bw=1400 power=-60 duty=10 period=50000 offset=100 addr=beef", 2435040, 20000, 2, 16, 0xBEEF, 0},
        {"emitter zigbee freq=2450 bw=1400 power=-60 duty=4 period=50000 offset=300 addr=1234", 2450030, 40000, 2, 16, 0x1234, 0},
        // Carriers 175 kHz above and 250 kHz below the estimate (40 ppm each side and the
        // detector's bin-wide estimate): the offset must hold over the whole frame.
        {"emitter zigbee freq=2433 bw=1400 power=-64 duty=4 period=50000 offset=7000 addr=4f21", 2432825, 20000, 2, 16, 0x4F21, 0},
        {"emitter zigbee freq=2433 bw=1400 power=-64 duty=4 period=50000 offset=57000 addr=4f21", 2432825, 20000, 2, 16, 0x4F21, 0},
        {"emitter zigbee freq=2446 bw=1400 power=-64 duty=6 period=50000 offset=300 addr=0102030405060708", 2446250, 20000, 2,
         64, 0x05060708, 0x01020304},
        // A weak frame, about one step of the card's 10-bit samples.
        {"emitter zigbee freq=2437 bw=1400 power=-74 duty=4 period=50000 offset=300 addr=77aa", 2437020, 20000, 2, 16, 0x77AA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emitter);
        const ZbOutcome o = runZb(zbScene(c.emitter), c.estKhz, c.rateKhz, c.lateUs);
        EXPECT_TRUE(o.found);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.addrLen, c.addrLen);
        EXPECT_EQ(o.addr[0], c.addr0);
        EXPECT_EQ(o.addr[1], c.addr1);
    }
}

TEST(KfhZigbee, OtherSignalsAndNoiseGiveNoFrame)
{
    // A noise-like burst of the same width, a Bluetooth-like GFSK packet and the noise floor alone.
    for (const char* emitter : {"emitter zigbee freq=2441 bw=1400 power=-60 duty=4 period=50000 offset=300 mod=noise",
                                "emitter bluetooth freq=2441 bw=1000 power=-55 duty=50 period=5000 offset=300 lap=9e8b33",
                                "emitter zigbee freq=2441 bw=1400 power=-200 duty=4 period=50000 offset=300"}) {
        SCOPED_TRACE(emitter);
        const ZbOutcome o = runZb(zbScene(emitter), 2441000);
        EXPECT_NE(o.status, 0);
    }
}

TEST(KfhZigbee, ProgramsCheckTheirBuffersAndFillTheirBlocks)
{
    uint32_t data[400] = {};
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(data), sizeof data, dspm_blk_HOST};
    dspm_call_t c{};
    c.slot[0] = dspm_slot_t{&blk, nullptr, 0, 359, 16, dspm_slot_IN, 0, 0};
    c.slot[1] = dspm_slot_t{&blk, nullptr, 0, 10, 16, dspm_slot_IN, 0, 0};
    c.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhZbCorrPre(&c), -1);  // fewer than 360 samples
    c.slot[0].count = 360;
    c.slot[1].data = nullptr;
    EXPECT_EQ(kfhZbCorrPre(&c), -1);  // output 1 not supplied
    c.slot[1].data = &blk;
    c.slot[2].flags = 0;
    EXPECT_EQ(kfhZbCorrPre(&c), -1);  // output 2 not to be allocated
    c.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhZbCorrPre(&c), 0);
    EXPECT_EQ(c.slot[2].count, 8);
    EXPECT_EQ(kfhZbCorrParams(&c)->taps, 80u);
    uint16_t w[64] = {};
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(kfhZbCorrFill(&c, w, work), 36);
    const uint16_t corrWords[] = {127,  12416,  62,   158, 8576, 8448, 111,    0,      0x8010, 1374, 15,    7, 37378,
                                  8208, 0x8000, 4667, 37,  22,   39,   64,     0x003F, 0x003F, 225,  24416, 0, 2032};
    for (size_t k = 0; k < 26; k++)
        EXPECT_EQ(w[k], corrWords[k]) << k;
    for (size_t k = 26; k < 36; k++)
        EXPECT_EQ(w[k], 0) << k;

    dspm_call_t z{};
    z.slot[0] = dspm_slot_t{&blk, nullptr, 0, 21, 16, dspm_slot_IN, 0, 0};
    z.slot[1] = c.slot[1];
    z.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhZbRxPre(&z), -2);  // 21 / 2 - 10 leaves nothing
    z.slot[0].count = 301;
    EXPECT_EQ(kfhZbRxPre(&z), 0);
    EXPECT_EQ(z.slot[2].count, 140);
    kfhZbRxParams(&z)->w1 = -5;
    kfhZbRxParams(&z)->w2 = 1234;
    kfhZbRxParams(&z)->w3 = 16384;
    ASSERT_EQ(kfhZbRxFill(&z, w, work), 12);
    const uint16_t rxWords[] = {8448, 8452, 0x8010, 3454, 16575, 139, 0xFFFB, 1234, 3076, 15874, 3277, 16384};
    for (size_t k = 0; k < 12; k++)
        EXPECT_EQ(w[k], rxWords[k]) << k;
}

}  // namespace
