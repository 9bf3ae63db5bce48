// The Wi-Fi programs on rendered samples: the preamble detector and the offset estimator find
// 802.11 packets at 40, 20, 10 and 5 MHz and 802.11b packets, their channel centre and an
// inverted spectrum, and name nothing in noise, a Bluetooth packet or a carrier.

#include "sensor/pwa/wifi/src/wifi.h"
#include "sensor/pwa/wifi/src/wifi_chan.h"
#include "sensor/pwa/wifi/src/wifi_dsp.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int type = 0;
    int quality = 0;
    uint32_t flags = 0;
    int64_t centreKhz = 0;  // B
    int64_t wideKhz = 0;  // the 40 MHz channel the packet's data fills, 0 none
};

// A scene of one emitter, on from 50 us into every 1 ms for 400 us.
platform::Scene sceneOf(platform::SceneEmitter::Kind kind, platform::SceneEmitter::Modulation mod, double mhz, double bwHz,
                        double dbm = -50)
{
    platform::Scene scene;
    scene.seed = 11;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = kind;
    e.modulation = mod;
    e.frequencyHz = mhz * 1e6;
    e.bandwidthHz = bwHz;
    e.powerDbm = dbm;
    e.duty = 0.4;
    e.periodS = 1e-3;
    e.offsetS = 50e-6;
    e.contentionWindow = 0;  // packets at fixed times: the tests cut their windows around them
    e.lap = 0x123456;
    scene.emitters.push_back(e);
    return scene;
}

// The card's samples as the call manager hands them to a host routine: the 10-bit samples
// scaled back to 16 bits, I low, Q high.
std::vector<uint32_t> samples(const platform::Scene& scene, double centreMhz, uint32_t rateKhz, uint32_t first, uint32_t n,
                              bool inverted = false)
{
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = centreMhz * 1e6;
    d.spanHz = rateKhz * 1e3;
    d.agcStepDb = r.agcStepDb(d);
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++) {
        const int16_t i = int16_t(iq[k].i / 64 * 64), q = int16_t(iq[k].q / 64 * 64);
        in[k] = uint16_t(i) | uint32_t(uint16_t(inverted ? int16_t(-q) : q)) << 16;
    }
    return in;
}

// Both programs through their host routines for a pulse estimated at pulseKhz / bwKhz.
Outcome analyse(std::vector<uint32_t>& in, double centreMhz, uint32_t rateKhz, int32_t pulseKhz, int32_t bwKhz, int32_t stopLoKhz = 0,
                int32_t stopHiKhz = 0)
{
    const int32_t dwellKhz = static_cast<int32_t>(centreMhz * 1000);
    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
    dspm_call_t det{};
    pwaWiFiParams_t* p = wifiParams(&det);
    p->rate = rateKhz;
    p->dec = rateKhz == 40000 ? 1 : 2;
    p->searchLen = 580;
    p->offsetKhz = wifiAnalysisOffset(pulseKhz - dwellKhz, bwKhz, rateKhz);
    p->F = static_cast<int32_t>(wifiRoundDiv(int64_t(p->offsetKhz) * (p->dec == 1 ? 32768 : 65536), 40000));
    p->stopLoKhz = stopHiKhz > stopLoKhz ? stopLoKhz - dwellKhz : 0;
    p->stopHiKhz = stopHiKhz > stopLoKhz ? stopHiKhz - dwellKhz : 0;
    det.slot[0] = dspm_slot_t{&inBlk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
    std::vector<uint32_t> words(8);
    wifiDetectHost(&det, in.data(), words.data(), nullptr);
    const int16_t* w = reinterpret_cast<const int16_t*>(words.data());
    Outcome o;
    o.type = w[0];
    o.quality = w[1];
    if (w[7])
        o.wideKhz = dwellKhz + wifiRoundDiv(int64_t(p->F) * rateKhz, 32768) + w[8];
    if (!wifiTypeOf(o.type) || o.quality < 128)
        return o;
    dspm_call_t off{};
    pwaWiFiParams_t* q = wifiParams(&off);
    *q = *p;
    q->type = w[0];
    q->e = w[2];
    q->refine = w[3];
    q->ltfAt = w[5];
    wifiOffsetSetup(q);
    off.slot[0] = det.slot[0];
    off.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(wifiOffsetPre(&off), 0);
    std::vector<uint32_t> entries(off.slot[2].count);
    wifiOffsetHost(&off, in.data(), entries.data(), nullptr);
    const wifiType_t* t = wifiTypeOf(q->type);
    const wifiOffsetResult_t r = wifiOffsetEval(reinterpret_cast<const int16_t*>(entries.data()), q->nWords / 4, q->type, q->step,
                                                q->startWord, q->const2, rateKhz, bwKhz);
    o.flags = r.flags;
    o.centreKhz = dwellKhz + wifiRoundDiv(int64_t(q->F) * rateKhz + int64_t(t->Width) * r.p, 32768);
    return o;
}

using K = platform::SceneEmitter::Kind;
using M = platform::SceneEmitter::Modulation;

TEST(WifiDsp, FindsTheChannelAndWidthOfRenderedPackets)
{
    struct Case {
        const char* what;
        double apMhz, bwHz, dwellMhz;
        uint32_t rate;
        int32_t pulseKhz, pulseBw;  // the pulse detector's estimate
        int type;
        uint32_t channel;  // matched centre
    } cases[] = {
        {"20 MHz at the dwell centre", 2437, 18e6, 2437, 20000, 2437000, 18000, 2, 2437000},
        {"20 MHz, centre estimate 1.2 MHz off", 2437, 18e6, 2437, 20000, 2438200, 16000, 2, 2437000},
        {"20 MHz off centre at full rate", 2412, 18e6, 2422, 40000, 2412100, 18000, 2, 2412000},
        {"20 MHz at full rate, above", 5180, 18e6, 5170, 40000, 5179800, 18000, 2, 5180000},
        {"40 MHz at the dwell centre", 5190, 36e6, 5190, 40000, 5190000, 36000, 1, 5190000},
        {"40 MHz, dwell 6 MHz off", 5230, 36e6, 5236, 40000, 5232000, 30000, 1, 5230000},
        {"40 MHz on 2.4 GHz", 2422, 36e6, 2422, 40000, 2421500, 36000, 1, 2422000},
        {"40 MHz, the pulse of its lower half", 5190, 36e6, 5185.5, 40000, 5181719, 19531, 1, 5190000},
        {"20 MHz, 6 MHz off a 20 Msample/s dwell", 2412, 18e6, 2406, 20000, 2410500, 12000, 2, 2412000},
        {"20 MHz, 6 MHz below a 20 Msample/s dwell", 2462, 18e6, 2468, 20000, 2463500, 12000, 2, 2462000},
        {"40 MHz, the pulse of its upper half", 5190, 36e6, 5192.5, 40000, 5198281, 19531, 1, 5190000},
        {"10 MHz at the dwell centre", 4940, 9e6, 4940, 20000, 4940000, 9000, 4, 4940000},
        {"10 MHz off centre at full rate", 4940, 9e6, 4947, 40000, 4940300, 8500, 4, 4940000},
        {"5 MHz, 1.5 MHz off the dwell centre", 4942.5, 4.5e6, 4941, 20000, 4942400, 4500, 5, 4942500},
        {"5 MHz off centre at full rate", 4947.5, 4.5e6, 4940, 40000, 4947400, 4200, 5, 4947500},
    };
    for (const Case& c : cases) {
        const platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, c.apMhz, c.bwHz);
        // 3 us before the packet to 80 us after it, as the add hook asks.
        const uint32_t perUs = c.rate / 1000;
        std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, 47 * perUs, 83 * perUs);
        const Outcome o = analyse(in, c.dwellMhz, c.rate, c.pulseKhz, c.pulseBw);
        EXPECT_EQ(o.type, c.type) << c.what;
        EXPECT_GE(o.quality, 128) << c.what;
        EXPECT_EQ(o.flags, 0u) << c.what;
        const wifiType_t* t = wifiTypeOf(c.type);
        EXPECT_EQ(class_WifiChanMatch(uint32_t(o.centreKhz), t->Tol, t->Mask), c.channel) << c.what << " B=" << o.centreKhz;
    }
}

TEST(WifiDsp, APacketCutByTheBandsEdgeIsNamedByItsOwnWidthOrNotAtAll)
{
    // The pulse detector's estimate is the part of the channel the band passes (90 % of the rate).
    struct Case {
        const char* what;
        double apMhz, bwHz, dwellMhz;
        uint32_t rate;
        int type;  // 0: no detection
    } cases[] = {
        {"20 MHz, 5 MHz of it in the band", 5620, 18e6, 5607, 20000, 0},
        {"20 MHz, 6 MHz of it in the band, above", 5620, 18e6, 5632, 20000, 0},
        {"20 MHz, 4 MHz of it at full rate", 5620, 18e6, 5643, 40000, 0},
        {"20 MHz, 5 MHz of it at full rate, above", 5620, 18e6, 5642, 40000, 0},
        {"20 MHz, 8 MHz of it in the band", 5620, 18e6, 5610, 20000, 2},
        {"20 MHz, 9 MHz of it in the band, above", 5620, 18e6, 5629, 20000, 2},
        {"20 MHz, 7 MHz of it at full rate", 5620, 18e6, 5640, 40000, 2},
        {"10 MHz, 4 MHz of it in the band", 4940, 9e6, 4930, 20000, 4},
        {"10 MHz, 3 MHz of it at full rate, above", 4940, 9e6, 4960, 40000, 4},
    };
    for (const Case& c : cases) {
        const double edge = 0.45 * c.rate / 1000;
        const double lo = std::max(c.apMhz - c.bwHz / 2e6, c.dwellMhz - edge), hi = std::min(c.apMhz + c.bwHz / 2e6, c.dwellMhz + edge);
        const uint32_t perUs = c.rate / 1000;
        std::vector<uint32_t> in = samples(sceneOf(K::Wifi, M::Ofdm, c.apMhz, c.bwHz), c.dwellMhz, c.rate, 47 * perUs, 83 * perUs);
        const Outcome o = analyse(in, c.dwellMhz, c.rate, int32_t((lo + hi) / 2 * 1000), int32_t((hi - lo) * 1000));
        if (c.type == 0) {
            EXPECT_TRUE(o.type == 0 || o.quality < 128) << c.what << ": type " << o.type;
            continue;
        }
        EXPECT_EQ(o.type, c.type) << c.what;
        EXPECT_EQ(o.flags, 0u) << c.what;
        EXPECT_NEAR(double(o.centreKhz), c.apMhz * 1000, wifiTypeOf(c.type)->Tol) << c.what;
    }
}

TEST(WifiDsp, AFortyMegahertzPacketSeenByOneHalfShowsItsDataAcrossTheChannelsCentre)
{
    // Packets from 50 us into every 1 ms; a second sender (bw 0: none) on for all of its packets'
    // data, its preamble before the window.
    struct Case {
        const char* what;
        double apMhz, bwHz, otherMhz, otherBwHz, otherDbm, dwellMhz;
        uint32_t rate;
        double wideMhz;  // the 40 MHz channel the 20 MHz result's data fills, 0 none
        K otherKind = K::Wifi;
        M otherMod = M::Ofdm;
    } cases[] = {
        {"40 MHz, the dwell over its lower half", 5270, 36e6, 0, 0, 0, 5263, 20000, 5270},
        {"40 MHz, the dwell over its upper half", 5270, 36e6, 0, 0, 0, 5277, 20000, 5270},
        {"40 MHz, its centre at the band's edge", 5270, 36e6, 0, 0, 0, 5261, 20000, 0},
        {"40 MHz, its centre 5 MHz below the dwell's", 5510, 36e6, 0, 0, 0, 5515, 20000, 5510},
        {"40 MHz, its centre 5 MHz above the dwell's", 5510, 36e6, 0, 0, 0, 5505, 20000, 5510},
        {"40 MHz at full rate, most of its upper half cut", 5270, 36e6, 0, 0, 0, 5254, 40000, 5270},
        {"20 MHz alone", 5260, 18e6, 0, 0, 0, 5263, 20000, 0},
        {"20 MHz beside a 20 MHz neighbour", 5260, 18e6, 5280, 18e6, -50, 5263, 20000, 0},
        {"20 MHz beside a 20 MHz neighbour, above", 5280, 18e6, 5260, 18e6, -50, 5277, 20000, 0},
        {"20 MHz under a packet on the channel between", 2412, 18e6, 2422, 18e6, -53, 2415, 20000, 0},
        {"20 MHz under a packet 5 MHz above its neighbour's", 2412, 18e6, 2427, 18e6, -53, 2415, 20000, 0},
        {"20 MHz under a Bluetooth packet", 2437, 18e6, 2447, 1e6, -60, 2440, 40000, 0},
        // Its edge lights one side of the point 10 MHz away, the packet the other, 2-4 MHz
        // beyond it: the dark between them is no 40 MHz channel's centre.
        {"20 MHz and a Bluetooth packet 3 MHz above the point", 2437, 18e6, 2450, 1e6, -60, 2434, 40000, 0, K::Bluetooth, M::Fsk},
        {"20 MHz and a Bluetooth packet 2.5 MHz below the point", 2437, 18e6, 2424.5, 1e6, -60, 2421, 40000, 0, K::Bluetooth, M::Fsk},
        {"20 MHz and a Bluetooth packet 3 MHz below the point", 2437, 18e6, 2424, 1e6, -60, 2431, 20000, 0, K::Bluetooth, M::Fsk},
    };
    for (const Case& c : cases) {
        platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, c.apMhz, c.bwHz);
        if (c.otherBwHz > 0) {
            platform::SceneEmitter e = scene.emitters.front();
            e.kind = c.otherKind;
            e.modulation = c.otherMod;
            e.frequencyHz = c.otherMhz * 1e6;
            e.bandwidthHz = c.otherBwHz;
            e.powerDbm = c.otherDbm;
            e.offsetS = 20e-6;
            e.duty = 0.45;
            scene.emitters.push_back(e);
        }
        const uint32_t perUs = c.rate / 1000;
        std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, 47 * perUs, 83 * perUs);
        const double edge = 0.45 * c.rate / 1000;
        const double lo = std::max(c.apMhz - c.bwHz / 2e6, c.dwellMhz - edge), hi = std::min(c.apMhz + c.bwHz / 2e6, c.dwellMhz + edge);
        const Outcome o = analyse(in, c.dwellMhz, c.rate, int32_t((lo + hi) / 2 * 1000), int32_t((hi - lo) * 1000));
        ASSERT_EQ(o.type, 2) << c.what;
        if (c.wideMhz == 0)
            EXPECT_EQ(o.wideKhz, 0) << c.what;
        else
            EXPECT_NEAR(double(o.wideKhz), c.wideMhz * 1000, 100) << c.what;
    }
}

TEST(WifiDsp, AStrongerContinuousSenderOverlappingThePacketIsLeftOut)
{
    // A -63 dBm access point whose top 5 MHz a -50 dBm video sender (2466-2482 MHz) overlaps.
    platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, 2462, 18e6, -63);
    platform::SceneEmitter video = scene.emitters.front();
    video.kind = K::Video;
    video.modulation = M::Fm;
    video.frequencyHz = 2474e6;
    video.bandwidthHz = 16e6;
    video.powerDbm = -50;
    video.duty = 1;
    video.offsetS = 0;
    scene.emitters.push_back(video);
    // Its carrier swings over 2472-2476 MHz: a 20 Msample/s dwell at 2462 or 2459 MHz does not
    // pass it at all.
    struct Case {
        double dwellMhz;
        uint32_t rate;
        bool drowned;  // found only with the sender's band left out
    } cases[] = {{2462, 20000, false}, {2459, 20000, false}, {2465, 20000, true}, {2462, 40000, true}, {2470, 40000, true}};
    for (const Case& c : cases) {
        const uint32_t perUs = c.rate / 1000;
        std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, 47 * perUs, 83 * perUs);
        // The pulse detector's estimate: the part of the channel beside the sender.
        const double lo = std::max(2453.0, c.dwellMhz - 0.45 * perUs);
        const Outcome drowned = analyse(in, c.dwellMhz, c.rate, int32_t((lo + 2466) / 2 * 1000), int32_t((2466 - lo) * 1000));
        const bool found = drowned.type == 2 && drowned.quality >= 128 && drowned.flags < 2 && std::llabs(drowned.centreKhz - 2462000) <= 275;
        EXPECT_EQ(found, !c.drowned) << c.dwellMhz << " at " << c.rate;
        const Outcome o = analyse(in, c.dwellMhz, c.rate, int32_t((lo + 2466) / 2 * 1000), int32_t((2466 - lo) * 1000), 2465000, 2483000);
        EXPECT_EQ(o.type, 2) << c.dwellMhz << " at " << c.rate;
        EXPECT_EQ(o.flags, 0u) << c.dwellMhz << " at " << c.rate;
        EXPECT_NEAR(double(o.centreKhz), 2462000, 275) << c.dwellMhz << " at " << c.rate;
    }
}

TEST(WifiDsp, FindsTheChannelOfRendered80211bPackets)
{
    struct Case {
        const char* what;
        double apMhz, dwellMhz;
        uint32_t rate;
        int32_t pulseKhz;
        uint32_t channel;
    } cases[] = {
        {"at the dwell centre", 2437, 2437, 20000, 2437000, 2437000},
        {"5 MHz off a 20 Msample/s dwell", 2412, 2417, 20000, 2412300, 2412000},
        {"off centre at full rate", 2462, 2452, 40000, 2461800, 2462000},
    };
    for (const Case& c : cases) {
        const platform::Scene scene = sceneOf(K::Wifi, M::Dsss, c.apMhz, 0);
        const uint32_t perUs = c.rate / 1000;
        std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, 47 * perUs, 83 * perUs);
        const Outcome o = analyse(in, c.dwellMhz, c.rate, c.pulseKhz, 16000);
        EXPECT_EQ(o.type, 3) << c.what;
        EXPECT_EQ(o.flags, 0u) << c.what;
        const wifiType_t* t = wifiTypeOf(3);
        EXPECT_EQ(class_WifiChanMatch(uint32_t(o.centreKhz), t->Tol, t->Mask), c.channel) << c.what << " B=" << o.centreKhz;
    }
    // 20 MHz OFDM is not taken for 802.11b, nor 802.11b for OFDM.
    for (uint32_t rate : {20000u, 40000u}) {
        std::vector<uint32_t> in = samples(sceneOf(K::Wifi, M::Ofdm, 2437, 18e6), 2437, rate, 47 * (rate / 1000), 83 * (rate / 1000));
        EXPECT_EQ(analyse(in, 2437, rate, 2437000, 18000).type, 2) << rate;
    }
}

TEST(WifiDsp, APreambleWeakerThanTheThresholdWordIsNoDetection)
{
    struct Case {
        M mod;
        double bwHz;
        int type;
    } cases[] = {{M::Ofdm, 18e6, 2}, {M::Ofdm, 9e6, 4}, {M::Dsss, 0, 3}};
    for (const Case& c : cases) {
        std::vector<uint32_t> in = samples(sceneOf(K::Wifi, c.mod, 2437, c.bwHz), 2437, 20000, 47 * 20, 83 * 20);
        wifiDetectIn_t di{20e6, -4e6, 580};
        wifiDetectOut_t r;
        wifiDetect(in.data(), int32_t(in.size()), di, &r);
        ASSERT_EQ(r.type, c.type);
        // The packet's power (its level is the preamble's RMS amplitude) against the threshold.
        const double power = double(r.level) * r.level;
        di.threshold = 0.5 * power;
        wifiDetect(in.data(), int32_t(in.size()), di, &r);
        EXPECT_EQ(r.type, c.type) << c.type;
        di.threshold = 2 * power;
        wifiDetect(in.data(), int32_t(in.size()), di, &r);
        EXPECT_EQ(r.type, 0) << c.type;
        EXPECT_LT(r.quality, 128) << c.type;
    }
}

TEST(WifiDsp, APreambleBeyondTheOffsetSearchIsLeftToItsOwnPulse)
{
    // A pulse the detector placed beside a packet (a 40 Msample/s dwell holds two 20 MHz
    // channels): the centres the estimator tries lie within about 10 MHz of the pulse, so a
    // channel further off is no detection of this pulse; the packet's own pulse still names it.
    struct Case {
        const char* what;
        double apMhz, dwellMhz;
        uint32_t rate;
        int32_t besideKhz, besideBw;  // the pulse beside the packet
        int32_t ownKhz, ownBw;        // the packet's own pulse
    } cases[] = {
        {"narrow pulse 19 MHz below, 40 Msample/s", 5180, 5168, 40000, 5161125, 1406, 5179800, 17000},
        {"pulse 19 MHz above, 40 Msample/s", 2412, 2422, 40000, 2431000, 2000, 2412300, 16000},
        {"pulse 16 MHz above, 40 Msample/s", 5200, 5200, 40000, 5216000, 3000, 5200500, 18000},
    };
    for (const Case& c : cases) {
        const platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, c.apMhz, 18e6, -60);
        const uint32_t perUs = c.rate / 1000;
        for (int packet = 0; packet < 4; packet++) {
            const std::string what = std::string(c.what) + ", packet " + std::to_string(packet);
            std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, (packet * 1000 + 47) * perUs, 83 * perUs);
            const Outcome beside = analyse(in, c.dwellMhz, c.rate, c.besideKhz, c.besideBw);
            EXPECT_TRUE(beside.type == 0 || beside.quality < 128) << what << ": type " << beside.type << " B=" << beside.centreKhz;
            const Outcome own = analyse(in, c.dwellMhz, c.rate, c.ownKhz, c.ownBw);
            EXPECT_EQ(own.type, 2) << what;
            EXPECT_EQ(own.flags, 0u) << what;
            EXPECT_NEAR(double(own.centreKhz), c.apMhz * 1000, 275) << what;
        }
    }
}

TEST(WifiDsp, ACarrierBesideAnotherSendersDataIsNoPreamble)
{
    // A narrow pulse (a carrier, or an FSK run) while an access point a few MHz away sends data:
    // the carrier repeats every 0.8 us and the data lights every tone, yet no tone but the
    // carrier's repeats.
    // Where the carrier is 10 dB under the access point, a window that holds the access point's
    // own preamble still names its channel.
    struct Case {
        double carrierMhz, carrierDbm, dwellMhz;
        uint32_t rate;
        bool ownFound;
    } cases[] = {{2433, -50, 2434, 20000, false},   {2433, -60, 2434, 20000, true}, {2432.5, -55, 2428, 40000, false},
                 {2432.5, -60, 2428, 40000, true}, {2441.2, -50, 2440, 20000, false}};
    for (const Case& c : cases) {
        platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, 2437, 18e6, -50);

        platform::SceneEmitter tone = scene.emitters.front();
        tone.kind = K::Tone;
        tone.modulation = M::Cw;
        tone.frequencyHz = c.carrierMhz * 1e6;
        tone.bandwidthHz = 0;
        tone.powerDbm = c.carrierDbm;
        tone.duty = 1;
        tone.periodS = 0;
        scene.emitters.push_back(tone);
        const uint32_t perUs = c.rate / 1000;
        const std::string what = std::to_string(c.carrierMhz) + " MHz at " + std::to_string(c.carrierDbm) + " dBm, " + std::to_string(c.rate);
        for (uint32_t intoUs : {150u, 260u, 330u}) {
            std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, (1000 + intoUs) * perUs, 83 * perUs);
            const Outcome o = analyse(in, c.dwellMhz, c.rate, int32_t(c.carrierMhz * 1000), 391);
            EXPECT_TRUE(o.type == 0 || o.quality < 128) << what << ", " << intoUs << " us into the packet: type " << o.type;
        }
        if (!c.ownFound)
            continue;
        std::vector<uint32_t> in = samples(scene, c.dwellMhz, c.rate, 1047 * perUs, 83 * perUs);
        const Outcome own = analyse(in, c.dwellMhz, c.rate, 2437000, 17000);
        EXPECT_EQ(own.type, 2) << what;
        EXPECT_NEAR(double(own.centreKhz), 2437000, 275) << what;
    }
    // A GFSK sender between two access points on channels 1 and 6, both sending data: the
    // 40 MHz channel between them has every tone lit, and the sender's runs repeat.
    struct Window {
        double gfskMhz, gfskDbm;
        uint32_t intoUs;
    } windows[] = {{2424.6, -45, 219}, {2424.6, -45, 282}, {2424.6, -45, 303}, {2424.6, -45, 373},
                   {2426, -45, 170},   {2426, -45, 205},   {2427.5, -50, 205},  {2427.5, -50, 219}};
    for (const Window& w : windows) {
        platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, 2437, 18e6, -50);
        platform::SceneEmitter ap = scene.emitters.front();
        ap.frequencyHz = 2412e6;
        ap.powerDbm = -45;
        ap.offsetS += 20e-6;
        scene.emitters.push_back(ap);
        platform::SceneEmitter gfsk = scene.emitters.front();
        gfsk.kind = K::Bluetooth;
        gfsk.modulation = M::Fsk;
        gfsk.frequencyHz = w.gfskMhz * 1e6;
        gfsk.bandwidthHz = 1e6;
        gfsk.powerDbm = w.gfskDbm;
        gfsk.duty = 1;
        gfsk.periodS = 0;
        scene.emitters.push_back(gfsk);
        std::vector<uint32_t> in = samples(scene, 2434, 40000, (1000 + w.intoUs) * 40, 83 * 40);
        const Outcome o = analyse(in, 2434, 40000, int32_t(w.gfskMhz * 1000), 4500);
        EXPECT_TRUE(o.type == 0 || o.quality < 128) << w.gfskMhz << " MHz, " << w.intoUs << " us: type " << o.type;
    }
}

TEST(WifiDsp, AnInvertedSpectrumIsFoundInTheSecondHalf)
{
    const platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, 2442, 18e6);
    // The receiver's I and Q swapped: the transmitter at +5 MHz shows at -5 MHz, inverted.
    std::vector<uint32_t> in = samples(scene, 2437, 40000, 47 * 40, 83 * 40, true);
    const Outcome o = analyse(in, 2437, 40000, 2432000, 18000);
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.flags, 1u);
    EXPECT_NEAR(double(o.centreKhz), 2432000, 275);
}

TEST(WifiDsp, APacketFarIntoAFortyMegahertzDwellIsAnalysedWhereItLies)
{
    // The window starts 3 s... 2 ms into the dwell: 80,000 samples, past 65,536.
    const platform::Scene scene = sceneOf(K::Wifi, M::Ofdm, 2437, 18e6);
    std::vector<uint32_t> in = samples(scene, 2437, 40000, 2047 * 40, 83 * 40);
    const Outcome o = analyse(in, 2437, 40000, 2437000, 18000);
    EXPECT_EQ(o.type, 2);
    EXPECT_NEAR(double(o.centreKhz), 2437000, 275);
}

TEST(WifiDsp, NamesNothingInNoiseACarrierOrABluetoothPacket)
{
    struct Case {
        const char* what;
        platform::Scene scene;
    } cases[] = {
        {"noise", sceneOf(K::Tone, M::Cw, 2437, 0, -200)},
        {"carrier", sceneOf(K::Tone, M::Cw, 2439.3, 0, -40)},
        {"GFSK packet", sceneOf(K::Bluetooth, M::Fsk, 2440, 1e6, -40)},
        {"wideband noise burst", sceneOf(K::Microwave, M::Noise, 2437, 16e6, -45)},
    };
    for (const Case& c : cases)
        for (uint32_t rate : {20000u, 40000u}) {
            std::vector<uint32_t> in = samples(c.scene, 2437, rate, 47 * (rate / 1000), 83 * (rate / 1000));
            const Outcome o = analyse(in, 2437, rate, 2438000, 10000);
            EXPECT_TRUE(o.type == 0 || o.quality < 128 || o.flags >= 2) << c.what << " at " << rate << " type " << o.type;
        }
}

TEST(WifiDsp, ShortOrEmptyInputGivesNoDetection)
{
    for (uint32_t n : {0u, 10u, 200u}) {
        std::vector<uint32_t> in(n, 0x00400040);
        wifiDetectOut_t r;
        wifiDetect(in.data(), int32_t(n), wifiDetectIn_t{40e6, 0, 1160}, &r);
        EXPECT_EQ(r.type, 0) << n;
        std::vector<int16_t> en(8, 7);
        wifiOffset(in.data(), int32_t(n), wifiOffsetIn_t{40e6, 0, 2, 20000, 2048, -16384, 1, 100, 1}, en.data());
        for (int16_t v : en)
            EXPECT_EQ(v, 0) << n;
    }
}

// The short-field scan beside the correlation worked out exactly at every position.
wifiShortFieldPeak_t exactPeak(const std::vector<std::complex<double>>& x, int32_t L, int32_t W, int32_t last)
{
    std::vector<double> rho(size_t(last) + 1);
    std::vector<std::complex<double>> acc(rho.size());
    std::vector<double> pow(rho.size());
    std::complex<double> P = 0;
    double E1 = 0, E2 = 0;
    for (int32_t i = 0; i < W; i++) {
        P += x[i + L] * std::conj(x[i]);
        E1 += std::norm(x[i]);
        E2 += std::norm(x[i + L]);
    }
    double best = 0;
    for (int32_t m = 0;; m++) {
        const double den = std::sqrt(E1 * E2);
        rho[m] = den > 0 ? std::abs(P) / den : 0;
        acc[m] = P;
        pow[m] = E1 / W;
        best = std::max(best, rho[m]);
        if (m == last)
            break;
        P += x[m + W + L] * std::conj(x[m + W]) - x[m + L] * std::conj(x[m]);
        E1 = std::max(E1 + (std::norm(x[m + W]) - std::norm(x[m])), 0.0);
        E2 = std::max(E2 + (std::norm(x[m + W + L]) - std::norm(x[m + L])), 0.0);
    }
    int32_t at = 0;
    while (rho[at] < 0.9 * best)
        at++;
    return {at, best, acc[at], pow[at]};
}

TEST(WifiDsp, TheShortFieldScanFindsThePositionAndCorrelationTheExactValuesGive)
{
    struct Case {
        const char* what;
        platform::Scene scene;
        uint32_t silentFirst;  // samples zeroed at the start: no power to correlate
    } cases[] = {
        {"20 MHz packet", sceneOf(K::Wifi, M::Ofdm, 2437, 18e6), 0},
        {"40 MHz packet", sceneOf(K::Wifi, M::Ofdm, 2442, 36e6), 0},
        {"carrier: every position alike", sceneOf(K::Tone, M::Cw, 2439.3, 0, -40), 0},
        {"noise", sceneOf(K::Tone, M::Cw, 2437, 0, -200), 0},
        {"GFSK packet after silence", sceneOf(K::Bluetooth, M::Fsk, 2440, 1e6, -40), 700},
        {"silence", sceneOf(K::Tone, M::Cw, 2437, 0, -200), 100000},
    };
    for (const Case& c : cases)
        for (uint32_t rate : {20000u, 40000u}) {
            const std::vector<uint32_t> in = samples(c.scene, 2437, rate, 47 * (rate / 1000), 83 * (rate / 1000));
            std::vector<std::complex<double>> x(in.size());
            for (size_t k = 0; k < in.size(); k++)
                if (k >= c.silentFirst)
                    x[k] = {double(int16_t(in[k] & 0xFFFF)), double(int16_t(in[k] >> 16))};
            for (int slow : {1, 2, 4}) {
                const int32_t L = int32_t(rate / 1000 * 4 / 5) * slow, W = 4 * L;
                const int32_t last = std::min<int32_t>(1160, int32_t(x.size()) - W - L);
                const wifiShortFieldPeak_t got = wifiShortFieldPeak(x, L, W, last), want = exactPeak(x, L, W, last);
                EXPECT_EQ(got.at, want.at) << c.what << " at " << rate << " slow " << slow;
                EXPECT_EQ(got.best, want.best) << c.what << " at " << rate << " slow " << slow;
                EXPECT_EQ(got.acc, want.acc) << c.what << " at " << rate << " slow " << slow;
                EXPECT_EQ(got.power, want.power) << c.what << " at " << rate << " slow " << slow;
            }
        }
}

TEST(WifiDsp, TheStrongestQuarterMeanIsTheSumOfTheFullySortedTopQuarter)
{
    // Partial ordering must give the same bits as sorting everything and summing the top quarter
    // from the largest down: sizes around the quarter's steps and the empty case, values with
    // ties (equal powers of silent bins) and spread over many decades.
    auto reference = [](std::vector<double> v) {
        std::sort(v.begin(), v.end(), std::greater<>());
        const size_t top = std::max<size_t>(v.size() / 4, 1);
        double sum = 0;
        for (size_t i = 0; i < top && i < v.size(); i++)
            sum += v[i];
        return sum / double(top);
    };
    uint64_t state = 0x51DE;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 52, 53, 56, 57, 114, 115, 128})
        for (int spread : {0, 1, 2}) {
            std::vector<double> v(n);
            for (double& x : v) {
                const uint64_t r = next();
                x = spread == 0 ? double(r % 4)                                  // few values, many ties
                    : spread == 1 ? double(r % 1000003) * 1e-3                   // a single decade or so
                                  : std::ldexp(double(r % 65536), int(r % 60) - 30);  // many decades
            }
            std::vector<double> work = v;
            EXPECT_EQ(wifiStrongestQuarterMean(work), reference(v)) << n << " " << spread;
            std::sort(work.begin(), work.end());
            std::sort(v.begin(), v.end());
            EXPECT_EQ(work, v) << "the values are only reordered: " << n << " " << spread;
        }
}

}  // namespace
