// The FSK receive and correlation programs on a rendered GFSK packet: the access code comes
// back from the signal, whatever the carrier's offset from the pulse's estimated centre.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/kfh_tag.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Chain {
    int16_t corr = 0;      // normalised correlation peak, Q15
    int32_t peak = 0;      // its sample index
    int16_t pol = 0;
    int16_t status = KFH_STATUS_NONE;
    uint32_t lap = 0;
};

// Renders 400 us of a dwell at 20 Msample/s holding one packet of the emitter, then runs the
// chain for a pulse estimated at `estKhz`.
Chain runChain(uint32_t lap, double carrierMhz, double estKhz, uint32_t rateKhz = 20000)
{
    platform::Scene scene;
    scene.seed = 3;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Bluetooth;
    e.modulation = platform::SceneEmitter::Modulation::Fsk;
    e.frequencyHz = carrierMhz * 1e6;
    e.bandwidthHz = 1e6;
    e.powerDbm = -55;
    e.duty = 0.6;
    e.periodS = 625e-6;
    e.offsetS = 20e-6;
    e.lap = lap;
    e.hopsHz = {carrierMhz * 1e6 + 2e6, carrierMhz * 1e6 - 3e6, carrierMhz * 1e6 + 5e6};
    scene.emitters.push_back(e);
    platform::SceneRenderer r(scene);
    // The pulse lies on the hop of the period rendered.
    estKhz += (scene.frequencyAt(e, 30e-6) - e.frequencyHz) / 1e3;
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = rateKhz * 1e3;
    d.agcStepDb = r.agcStepDb(d);
    const uint32_t n = rateKhz / 5;  // the 200 us window from the packet's start
    const std::vector<platform::IqSample> iq = r.renderIq(d, rateKhz / 50, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        // The card's 10-bit samples, scaled back to 16 bits.
        in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;

    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* bt = &kinds[0];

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
    std::vector<uint32_t> out1(rx.slot[1].count), out2(rx.slot[2].count);
    kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());

    dspm_blk_t o1Blk{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhCorrParams_t* cp = kfhCorrParams(&cc);
    cp->ref = bt->Refs[0];
    cp->refLen = bt->RefLen;
    cp->mode = 2;
    cp->searchStart = bt->SearchStart;
    cp->searchLen = bt->SearchLen;
    cc.slot[0] = dspm_slot_t{&o1Blk, nullptr, 0, rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhCorrPre(&cc), 0);
    std::vector<uint32_t> corr(cc.slot[2].count + 1);
    kfhCorrHost(&cc, out1.data(), corr.data(), nullptr);

    const int16_t* o = reinterpret_cast<const int16_t*>(corr.data());
    const int S = static_cast<int>(cp->searchLen);
    Chain c;
    if (!o[2 * S])
        return c;
    const int j = o[2 * S + 1];
    const int16_t v = kfhCorrPeak(o, S, j);
    c.corr = v >= cp->norm ? int16_t(0x7FFF) : kfhDiv15(v, static_cast<int16_t>(cp->norm));
    c.peak = j + static_cast<int32_t>(cp->searchStart);
    c.pol = o[2 * S + 2] < 1 ? -1 : 1;
    const int16_t* s = reinterpret_cast<const int16_t*>(out1.data());
    const int32_t nS = 2 * rx.slot[1].count;
    kfhTagData_t t{};
    t.Status = KFH_STATUS_NONE;
    kfhDecodeBt(bt, s, nS - 2, s[nS - 1], c.peak, &t);
    c.status = t.Status;
    c.lap = btLapOf(t.Bits);
    return c;
}

// The decoding steps log to the daemon's module log.
class KfhChain : public ClassFixture {};

TEST_F(KfhChain, TheAccessCodeComesBackFromARenderedPacket)
{
    struct Case {
        uint32_t lap;
        double carrierMhz;
        double estKhz;  // the pulse detector's centre estimate
        int16_t pol;
        uint32_t rateKhz;
    } cases[] = {
        {0x9E8B33, 2441.0, 2441000, -1, 20000},  // LAP bit 23 set: the Barker sequence inverts
        {0x123456, 2436.0, 2436000, 1, 20000},
        {0x123456, 2436.0, 2436070, 1, 20000},    // 70 kHz estimation error
        {0x5A5A5A, 2444.0, 2443940, 1, 20000},
        {0x9E8B33, 2431.0, 2431050, -1, 40000},  // 40 Msample/s, decimated by 20
        {0x5A5A5A, 2455.0, 2455000, 1, 40000},
    };
    for (const Case& c : cases) {
        const Chain r = runChain(c.lap, c.carrierMhz, c.estKhz, c.rateKhz);
        EXPECT_GE(r.corr, 29491) << std::hex << c.lap;
        EXPECT_NEAR(r.peak, 122, 6) << std::hex << c.lap;
        EXPECT_EQ(r.pol, c.pol) << std::hex << c.lap;
        EXPECT_LE(r.status, 1) << std::hex << c.lap;
        EXPECT_EQ(r.lap, c.lap) << std::hex << c.lap;
    }
}

}  // namespace
