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
#include <deque>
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
                       uint64_t startTick = 0, uint32_t chanKhz = 0)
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
    p->chanKhz = chanKhz;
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
    const Demodulated dm = demodulate(bluetooth(lap, carrierMhz), 3, 200, estKhz - carrierMhz * 1000, rateKhz, 0, bt->ChanKhz);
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

// 10 dB over the noise in its band, a Bluetooth packet's access code comes back often enough to
// name its sender within seconds: the demodulator hears the packet's own channel, not the whole
// decimated band (through that, fewer than one packet in a hundred gives its access code).
TEST_F(KfhChain, AccessCodesTenDbOverTheNoiseComeBack)
{
    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* bt = &kinds[0];
    for (const uint32_t rate : {20000u, 40000u}) {
        int sent = 0, named = 0, wrong = 0;
        for (uint64_t k = 1; k <= 300; k++) {
            // Carriers within the dwell's span, estimated up to 40 kHz off as the detector does.
            platform::SceneEmitter e = bluetooth(uint32_t(k * 2654435761u) & 0xFFFFFF, 2432 + double(k % 16));
            e.powerDbm = -96;
            const Demodulated dm = demodulate(e, k, 200, double(int(k % 5) - 2) * 20, rate, k * 5000 * 40, bt->ChanKhz);
            const Chain c = correlate(dm, bt);
            sent++;
            if (c.corr < bt->CorrThresh)
                continue;
            kfhTagData_t t{};
            t.Status = KFH_STATUS_NONE;
            kfhDecodeBt(bt, dm.samples(), dm.n(), dm.dc(), c.peak, &t);
            if (t.Status > 1)
                continue;
            named++;
            wrong += btLapOf(t.Bits) != e.lap;
        }
        EXPECT_GE(named, sent / 20) << rate;  // 32 and 43 of 300 here; through the whole band none
        EXPECT_EQ(wrong, 0) << rate;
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

#include "sensor/pwa/kfh/src/kfh.h"

namespace {

// Rendered packets taken through the chain and then classified, in the order they are sent.
class KfhChainClassify : public KfhChain {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.kfh = kfhKind(kfhCreate());
        return k;
    }
    // Demodulates the first `us` of a packet at 20 Msample/s and correlates it as the chain does
    // (the search needs about 140 us); a packet whose sync passes is given to the classifier as a
    // pulse sent at `tick`, with the access-code errors its slice shows. Returns its correlation.
    Chain classify(const platform::SceneEmitter& e, uint64_t k, double us, uint64_t tick, int16_t* status = nullptr)
    {
        const kfhKind_t* xbox = kfhKindOf(kfhCtx(), 35);
        const uint32_t rate = 20000;
        const Demodulated dm = demodulate(e, k, us, double(int(k % 5) - 2) * 30, rate, k * 5000 * 40);
        Chain c = correlate(dm, xbox);
        if (c.corr < xbox->CorrThresh)
            return c;
        pulses.emplace_back();
        pdPulse_t& p = pulses.back();
        p.Tstmp = tick;
        p.CF = static_cast<int32_t>(e.frequencyHz / 1e3);
        p.BW = 850;
        p.Dur = static_cast<uint32_t>(e.periodS * e.duty * 40e6);
        p.PwrAvg = p.PwrPk = -90 * 128;
        auto* tag = static_cast<smc2plistTag_t*>(smc0pool_alloc(&engine().plist.pool_L2_TAGS, 0));
        EXPECT_NE(tag, nullptr);
        if (!tag)
            return c;
        tag->Key = KFH_TAG_CORR_DONE;
        kfhTagData_t* t = kfhTag(tag);
        t->TmplId = 35;
        t->Status = KFH_STATUS_NONE;
        kfhDecodeXbox(kfhKindOf(kfhCtx(), 1), dm.samples(), dm.n(), dm.dc(), t);
        t->SyncPol = c.pol;
        t->SyncAt = static_cast<int16_t>(c.peak);  // the window starts with the packet
        smc2plist_TagAdd(engine(), &p, tag);
        if (status)
            *status = t->Status;
        kfhClassify(kfhKindOf(kfhCtx(), 35)->List, &p);
        return c;
    }
    std::vector<class_inst_t*> upControllers()
    {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == 35 && i->State == class_inst_Up)
                v.push_back(i);
        return v;
    }
    static constexpr uint64_t kT0 = 10 * 40000000ull;
    std::deque<pdPulse_t> pulses;  // tags point at their pulses
};

platform::SceneEmitter controller(double powerDbm)
{
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Controller;
    e.modulation = platform::SceneEmitter::Modulation::Fsk;
    e.bandwidthHz = 850e3;
    e.powerDbm = powerDbm;
    e.periodS = 5000e-6;
    e.duty = 350.0 / 5000;
    e.offsetS = 20e-6;
    return e;
}

// Bluetooth packets 10 dB over the noise in their band, on the controller's channels and as long
// as its packets: now and then one's data correlates with the controller's sync, its access code
// too damaged to tell it apart. They make no controller; a controller that starts among them
// still comes Up.
TEST_F(KfhChainClassify, BluetoothPacketsTenDbOverTheNoiseMakeNoController)
{
    int fooled[2] = {};  // passes the access-code test did not refuse, by polarity
    uint64_t k = 1;
    for (; k <= 1600; k++) {
        platform::SceneEmitter e = bluetooth(uint32_t(k * 2654435761u) & 0xFFFFFF, 2420 + 2 * double(k % 20));
        e.powerDbm = -96;
        e.periodS = 5000e-6;
        e.duty = 375.0 / 5000;
        int16_t status = 0;
        const Chain c = classify(e, k, 160, kT0 + k * 5000 * 40, &status);
        if (c.corr >= kfhKindOf(kfhCtx(), 35)->CorrThresh && status >= 10)
            fooled[c.pol > 0]++;
    }
    EXPECT_GE(std::max(fooled[0], fooled[1]), 7) << "as many of one polarity as bring a controller up";
    EXPECT_TRUE(upControllers().empty());
    platform::SceneEmitter pad = controller(-80);
    // Its channels inside the 20 MHz the packets are rendered in: each packet must reach the
    // classifier for seven to bring it up.
    for (uint64_t n = 0; n < 7; n++, k++) {
        pad.frequencyHz = (2432 + 4 * double(k % 5)) * 1e6;
        const Chain c = classify(pad, k, 160, kT0 + k * 5000 * 40);
        EXPECT_GE(c.corr, kfhKindOf(kfhCtx(), 35)->CorrThresh) << "controller packet " << n;
    }
    EXPECT_EQ(upControllers().size(), 1u);
}

}  // namespace

// The FSK receive block from what the pre hook set: level shifts held to their ranges, the gain
// shifted by them, and the taps' words grown when the decimation reaches the taps.
TEST(KfhFskRxFill, WritesTheReceiveBlock)
{
    struct Case {
        uint32_t dec, taps;
        uint8_t work0, work1;
        uint16_t w7, w15;
    } const cases[] = {
        {4, 8, 8, 16, 18, 2 * (512 * 8 + 1024 + 4)},
        {20, 20, 21, 44, 43, 2 * (512 * 20 + 1024 + 20) + 512},  // one more than the taps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dec);
        dspm_call_t call{};
        kfhFskRxParams_t* p = kfhFskRxParams(&call);
        p->offset = 1000;
        p->rate = 40000;
        p->dec = c.dec;
        p->taps = c.taps;
        p->lvl1 = -20;  // e = -d - 0, held at 0
        p->lvl2 = -40;  // d = 25 / 6 = 4
        p->f = 1000;
        p->g2 = 128;
        p->k1 = 6;
        p->mant = 0x4000;
        p->gain = 0x00012345;
        p->e = 5;
        uint16_t w[64] = {};
        uint8_t work[2] = {};
        ASSERT_EQ(kfhFskRxFill(&call, w, work), 31);
        const uint16_t want[31] = {0x8010, uint16_t(-819), 997, uint16_t(4 * c.taps + 6), uint16_t(c.dec - 2), uint16_t(c.taps - 2),
                                   12, c.w7, 8702, 16639, 16574, 16510, 5, 3534, 15, c.w15, 15362, 16129, 128, 128, 6,
                                   0x4000, 164, 2, 0x0123, 0x4500, 997, 16, 0, 0, 0};
        for (int k = 0; k < 31; k++)
            EXPECT_EQ(w[k], want[k]) << "word " << k;
        EXPECT_EQ(work[0], c.work0);
        EXPECT_EQ(work[1], c.work1);
    }
}

TEST(KfhCorrFill, WritesTheCorrelationBlock)
{
    dspm_call_t call{};
    kfhCorrParams_t* p = kfhCorrParams(&call);
    p->refLen = 64;
    p->mode = 2;
    p->k = 7;
    p->searchLen = 100;
    p->searchStart = 5;
    call.slot[0].count = 500;
    uint16_t w[64] = {};
    uint8_t work[2] = {};
    ASSERT_EQ(kfhCorrFill(&call, w, work), 13);
    const uint16_t want[13] = {61, 2, 6, 999, 16574, 8703, 99, 1407, 256 * 64 + 2 + 1024, 15874, 0, 4095, 5};
    for (int k = 0; k < 13; k++)
        EXPECT_EQ(w[k], want[k]) << "word " << k;
    EXPECT_EQ(work[0], 0);
    EXPECT_EQ(work[1], 72);
}
