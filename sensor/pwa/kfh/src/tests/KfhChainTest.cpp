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

#include <algorithm>
#include <vector>

namespace {

struct Chain {
    int16_t corr = 0;      // normalised correlation peak, Q15
    int32_t peak = 0;      // its sample index
    int16_t pol = 0;
    int16_t status = KFH_STATUS_NONE;
    uint32_t lap = 0;
};

// One packet of an emitter rendered at a sample rate from its start, demodulated by program 1 for
// a pulse estimated `estErrKhz` off the packet's carrier.
struct Demodulated {
    std::vector<uint32_t> out1;
    int32_t count = 0;  // output-1 pairs

    const int16_t* samples() const { return reinterpret_cast<const int16_t*>(out1.data()); }
    int32_t n() const { return 2 * count - 2; }  // the DC estimate's pair closes them
    int16_t dc() const { return samples()[2 * count - 1]; }
};

Demodulated demodulate(const platform::SceneEmitter& emitter, uint64_t seed, double us, double estErrKhz, uint32_t rateKhz,
                       uint64_t startTick = 0)
{
    platform::Scene scene;
    scene.seed = seed;
    scene.noiseDbmPerHz = -166;
    scene.emitters.push_back(emitter);
    platform::SceneRenderer r(scene);
    // The pulse lies on the hop of the period rendered.
    const double t = startTick / 40e6 + emitter.offsetS + 10e-6;
    const double estKhz = scene.frequencyAt(emitter, t) / 1e3 + estErrKhz;
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = rateKhz * 1e3;
    d.startTick = startTick;
    d.agcStepDb = r.agcStepDb(d);
    const uint32_t n = static_cast<uint32_t>(rateKhz * us / 1000);
    const std::vector<platform::IqSample> iq = r.renderIq(d, static_cast<uint32_t>(emitter.offsetS * rateKhz * 1000), n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        // The card's 10-bit samples, scaled back to 16 bits.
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
    Demodulated dm;
    dm.count = rx.slot[1].count;
    dm.out1.resize(size_t(dm.count));
    std::vector<uint32_t> out2(size_t(rx.slot[2].count));
    kfhFskRxHost(&rx, in.data(), out2.data(), dm.out1.data());
    return dm;
}

// Program 2 with a kind's reference over its search window, and the peak as the completion
// refines it.
Chain correlate(const Demodulated& dm, const kfhKind_t* K)
{
    dspm_blk_t o1Blk{reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(dm.out1.data())), uint32_t(dm.out1.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhCorrParams_t* cp = kfhCorrParams(&cc);
    cp->ref = K->Refs[0];
    cp->refLen = K->RefLen;
    cp->mode = K->Template == 35 ? 1 : 2;
    cp->searchStart = K->SearchStart;
    cp->searchLen = std::min<uint32_t>(K->SearchLen, uint32_t(2 * dm.count) - K->RefLen);
    cc.slot[0] = dspm_slot_t{&o1Blk, nullptr, 0, dm.count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhCorrPre(&cc), 0);
    std::vector<uint32_t> corr(cc.slot[2].count + 1);
    kfhCorrHost(&cc, const_cast<uint32_t*>(dm.out1.data()), corr.data(), nullptr);

    const int16_t* o = reinterpret_cast<const int16_t*>(corr.data());
    const int S = static_cast<int>(cp->searchLen);
    Chain c;
    if (!o[2 * S])
        return c;
    const int j = o[2 * S + 1];
    int16_t v = kfhCorrPeak(o, S, j);
    v = v < 0 ? int16_t(-v) : v;
    c.corr = v >= cp->norm ? int16_t(0x7FFF) : kfhDiv15(v, static_cast<int16_t>(cp->norm));
    c.peak = j + static_cast<int32_t>(cp->searchStart);
    c.pol = o[2 * S + 2] < 1 ? -1 : 1;
    return c;
}

platform::SceneEmitter bluetooth(uint32_t lap, double carrierMhz)
{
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
    return e;
}

// Renders 200 us from a Bluetooth packet's start and runs the chain for a pulse estimated at
// `estKhz`.
Chain runChain(uint32_t lap, double carrierMhz, double estKhz, uint32_t rateKhz = 20000)
{
    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* bt = &kinds[0];
    const Demodulated dm = demodulate(bluetooth(lap, carrierMhz), 3, 200, estKhz - carrierMhz * 1000, rateKhz);
    Chain c = correlate(dm, bt);
    if (c.corr == 0)
        return c;
    kfhTagData_t t{};
    t.Status = KFH_STATUS_NONE;
    kfhDecodeBt(bt, dm.samples(), dm.n(), dm.dc(), c.peak, &t);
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

namespace {

// Bluetooth packets against the game controller's sync: about one in fifty holds a stretch that
// correlates with it at 0.8 or more, with either polarity. Every one of them opens with its
// access code; a controller's packet correlates fully, positively, and holds no access code.
TEST_F(KfhChain, ABluetoothPacketThatLooksLikeAControllersSyncOpensWithItsAccessCode)
{
    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* bt = &kinds[0];
    const kfhKind_t* xbox = &kinds[4];
    auto packet = [&](const platform::SceneEmitter& e, uint64_t k, double us, Chain* c) {
        const uint32_t rate = k % 2 ? 20000 : 40000;
        const double estErrKhz = double(int(k % 7) - 3) * 30;
        const Demodulated dm = demodulate(e, k, us, estErrKhz, rate, k * 5000 * 40);
        *c = correlate(dm, xbox);
        kfhTagData_t t{};
        t.Status = KFH_STATUS_NONE;
        kfhDecodeXbox(bt, dm.samples(), dm.n(), dm.dc(), &t);
        return t.Status;
    };
    int passes = 0, negative = 0;
    for (uint64_t k = 1; k <= 600; k++) {
        platform::SceneEmitter e = bluetooth(uint32_t(k * 2654435761u) & 0xFFFFFF, 2430 + 2 * double(k % 8));
        e.periodS = 5000e-6;
        e.duty = 312.5 / 5000;
        Chain c;
        const int16_t errors = packet(e, k, 340, &c);
        if (c.corr < xbox->CorrThresh)
            continue;
        passes++;
        negative += c.pol < 0;
        EXPECT_LT(errors, 10) << "packet " << k;
    }
    EXPECT_GE(passes, 8) << negative;  // the stretches exist
    EXPECT_GE(negative, 2);
    for (uint64_t k = 1; k <= 40; k++) {
        platform::SceneEmitter e;
        e.kind = platform::SceneEmitter::Kind::Controller;
        e.modulation = platform::SceneEmitter::Modulation::Fsk;
        e.frequencyHz = (2430 + 2 * double(k % 8)) * 1e6;
        e.bandwidthHz = 850e3;
        e.powerDbm = -60;
        e.periodS = 5000e-6;
        e.duty = 350.0 / 5000;
        e.offsetS = 20e-6;
        Chain c;
        const int16_t errors = packet(e, k, 375, &c);
        EXPECT_GE(c.corr, 29491) << "controller packet " << k;
        EXPECT_EQ(c.pol, 1) << "controller packet " << k;
        EXPECT_GE(errors, 10) << "controller packet " << k;
    }
}

}  // namespace
