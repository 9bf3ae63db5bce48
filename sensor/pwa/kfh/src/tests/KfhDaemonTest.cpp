// The daemon as a client sees it: the FSK and hopping devices of a scene come Up over NSI as
// device events of their kinds, with the network addresses their packets carry.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

namespace {

using classDaemon::classifyBand;
using TlvRecord = classDaemon::Event;

class KfhDaemonTest : public ClassDaemonFixture {
protected:
    // Starts the daemon on a scene and monitors a band with classification (20 Msample/s: 78 kHz
    // bins, fine enough for the detector to measure a 1 Mbit/s GFSK packet's width).
    void startOn(const std::string& scene, uint32_t centreKhz, uint32_t spanKhz)
    {
        ASSERT_TRUE(ClassDaemonFixture::startOn(scene, classifyBand(21, centreKhz, spanKhz, 20000)));
    }
    // Waits for the first event of a template with a code (0 Up, 1 Update, 2 Down), of the
    // instance `instId` when non-zero; an empty record when none came in time.
    TlvRecord waitEvent(uint32_t tmpl, uint8_t code, int seconds, uint32_t instId = 0)
    {
        return ClassDaemonFixture::waitEvent(
            [&](const TlvRecord& e) { return e.tmpl == tmpl && e.code == code && (instId == 0 || e.instId == instId); }, seconds);
    }
    TlvRecord waitUp(uint32_t tmpl, int seconds) { return waitEvent(tmpl, 0, seconds); }
};

TEST_F(KfhDaemonTest, AZigbeeSensorComesUpWithItsShortAddress)
{
    // A one-position monitor revisits every 50 ms with a jitter that does not add up; a sensor sending
    // every 50 ms exactly could stay between dwells for good, so this one sends every 61 ms (2 ms frames).
    startOn("seed 7\nnoise -166\n"
            "emitter zigbee name=sensor freq=2425 bw=1400 power=-62 duty=3.2787 period=61000 offset=7000 addr=4f21\n",
            2425000, 20000);
    const TlvRecord up = waitUp(28, 60);
    ASSERT_EQ(up.tmpl, 28u) << "no ZigBee device came up";
    ASSERT_TRUE(up.tlv.count(8));
    EXPECT_EQ(up.tlv.at(8), (Bytes{0x21, 0x4F}));  // the short address as sent, low byte first
}

// A hopper sending in every slot (both slot phases of its 1.25 ms grid, as the two sides of a link
// do) is one device: one transmitter comes Up, and no second one joins it.
TEST_F(KfhDaemonTest, ABluetoothHopperComesUpWithItsAddressAsOneDevice)
{
    ASSERT_NO_FATAL_FAILURE(startOn("seed 7\nnoise -166\n"
                                    "emitter bluetooth name=phone freq=2402 bw=400 power=-55 duty=60 period=625 hops=2402:1:79 lap=9e8b33\n",
                                    2441000, 84000));
    std::set<uint32_t> transmitters;
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        Bytes m = daemon.next(0x221E, 2000);
        for (const TlvRecord& e : classDaemon::events(m)) {
            if (e.tmpl != 1 || e.code != 0)
                continue;
            if (transmitters.empty())
                end = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // then watch for a second
            transmitters.insert(e.instId);
            ASSERT_TRUE(e.tlv.count(8));
            EXPECT_EQ(e.tlv.at(8), (Bytes{0x9E, 0x8B, 0x33}));
        }
    }
    EXPECT_EQ(transmitters.size(), 1u) << "no Bluetooth device came up, or it came up as several";
}

// A base, a handset whose base is out of reach (its answering slots, the portable part's S-field
// half a frame after where its base's would be, are all the card receives), and a base only 10 dB
// over the noise in its 1728 kHz channel on a monitor of the whole band (its slots then fall in
// few dwells, so most must be read). Each comes up with the identity its slots' A-fields carry as
// its network address (in its Up, or in an Update once an identity field has been read).
struct DectCase {
    const char* name;
    const char* seed;
    const char* keys;
    uint32_t centreKhz, spanKhz;
};

class DectDaemonTest : public KfhDaemonTest, public ::testing::WithParamInterface<DectCase> {};

TEST_P(DectDaemonTest, ADectDeviceComesUpWithItsIdentity)
{
    startOn(std::string(GetParam().seed) + "\nnoise -166\nemitter dect name=base duty=7.29 period=10000 addr=0123456789 " +
                GetParam().keys + "\n",
            GetParam().centreKhz, GetParam().spanKhz);
    const TlvRecord up = waitUp(26, 60);
    ASSERT_EQ(up.tmpl, 26u) << "no DECT device came up";
    const TlvRecord named =
        up.tlv.count(8) ? up
                        : ClassDaemonFixture::waitEvent([&](const TlvRecord& e) { return e.instId == up.instId && e.tlv.count(8); }, 30);
    ASSERT_TRUE(named.tlv.count(8)) << "no network address";
    EXPECT_EQ(named.tlv.at(8), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89}));
}

INSTANTIATE_TEST_SUITE_P(Links, DectDaemonTest,
                         ::testing::Values(DectCase{"Base", "seed 9", "freq=2458 bw=500 power=-60 offset=1200", 2458000, 20000},
                                           DectCase{"HandsetHeardAlone", "seed 9", "freq=2458 bw=500 power=-60 offset=6200 link=up", 2458000,
                                                    20000},
                                           DectCase{"BaseTenDbOverItsNoise", "seed 4510", "freq=2422.5 bw=1728 power=-93.5 offset=1300", 2441000,
                                                    84000}),
                         [](const ::testing::TestParamInfo<DectCase>& i) { return std::string(i.param.name); });

// A phone 1.5 MHz below a busy access point's channel: the range its Up and its Update a minute
// later report stays in its 1728 kHz channel (the access point's skirts once widened a few of its
// slots' edges, and the reported range with them, by megahertz).
TEST_F(KfhDaemonTest, ADectPhoneBesideAnAccessPointIsReportedInItsChannel)
{
    startOn("seed 12\nnoise -166\n"
            "emitter wifi name=ap freq=2437 bw=18000 power=-48 duty=35 period=2048 ssid=Near bssid=02:4b:00:00:03:06 channel=6\n"
            "emitter dect name=phone freq=2425.5 bw=1728 power=-66 duty=7.29 period=10000 offset=2100 addr=1122334455\n",
            2441000, 84000);
    constexpr uint32_t kPhoneKhz = 2425500;
    uint32_t upId = 0;
    auto upAt = std::chrono::steady_clock::time_point::max();
    bool updated = false;  // a minute's slots in the range
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!updated && std::chrono::steady_clock::now() < end)
        for (const TlvRecord& e : classDaemon::events(daemon.next(0x221E, 5000))) {
            if (e.tmpl != 26 || !e.tlv.count(20))
                continue;
            const uint32_t lo = l2Get32(e.tlv.at(20), 0), hi = l2Get32(e.tlv.at(20), 4);
            SCOPED_TRACE(::testing::Message() << "event " << int(e.code) << " of " << e.instId << ": " << lo << "-" << hi);
            EXPECT_LE(lo, hi);
            EXPECT_NEAR(double(lo / 2 + hi / 2), double(kPhoneKhz), 864.0);
            if (e.code == 0 && upId == 0) {
                upId = e.instId;
                upAt = std::chrono::steady_clock::now();
            }
            updated = updated || (e.code == 1 && e.instId == upId && std::chrono::steady_clock::now() - upAt > std::chrono::seconds(50));
        }
    ASSERT_NE(upId, 0u) << "the phone did not come up with a range";
    EXPECT_TRUE(updated) << "no Update of its range a minute on";
}

// A station sending at 1 or 2 Mbit/s (4GFSK bodies, read from a centre estimate that can be off
// by about the inner levels' 72 kHz). Its frames fill its on-time: 1 ms at 1 Mbit/s, 0.8 ms at 2
// (the classifier reads at most 1 ms of a pulse, less its filter's edges).
class KfhFhDaemonTest : public KfhDaemonTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KfhFhDaemonTest, AFrequencyHoppingStationComesUpWithItsMacAddress)
{
    startOn(std::string("seed 5\nnoise -166\n"
                        "emitter fh name=station freq=2441 bw=500 power=-58 period=20000 hops=2432:1:20 addr=02:11:22:33:44:55 ") +
                GetParam() + "\n",
            2441000, 20000);
    const TlvRecord up = waitUp(10, 60);
    ASSERT_EQ(up.tmpl, 10u) << "no 802.11 FH device came up";
    ASSERT_TRUE(up.tlv.count(8));
    EXPECT_EQ(up.tlv.at(8), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

INSTANTIATE_TEST_SUITE_P(Rates, KfhFhDaemonTest, ::testing::Values("duty=5", "duty=4 rate=2"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.index == 0 ? "OneMbit" : "TwoMbit");
                         });

TEST_F(KfhDaemonTest, AGameControllerComesUp)
{
    startOn("seed 13\nnoise -166\n"
            "emitter controller name=pad freq=2440 bw=850 power=-58 duty=8 period=4000 hops=2432:2:9\n",
            2441000, 20000);
    const TlvRecord up = waitUp(35, 60);
    EXPECT_EQ(up.tmpl, 35u) << "no game controller came up";
}

// A device that stops: Up, the engine's Update a minute later while it stays, then Down once its
// time-outs have passed, all for one instance and in that order. It sends for 96 s, so its Update
// is due while it stays even when a loaded machine brings it Up half a minute late.
TEST_F(KfhDaemonTest, ADeviceThatStopsGoesDownAfterItsUpdates)
{
    startOn("seed 7\nnoise -166\n"
            "emitter bluetooth name=phone freq=2402 bw=400 power=-55 duty=60 period=625 hops=2431:1:20 lap=9e8b33 stop=96\n",
            2441000, 20000);
    std::vector<TlvRecord> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < end && (seen.empty() || seen.back().code != 2)) {
        Bytes m = daemon.next(0x221E, 5000);
        for (const TlvRecord& e : classDaemon::events(m))
            if (e.tmpl == 1 && (seen.empty() ? e.code == 0 : e.instId == seen.front().instId))
                seen.push_back(e);
    }
    ASSERT_FALSE(seen.empty()) << "no Bluetooth device came up";
    ASSERT_GE(seen.size(), 3u) << "no Update or no Down";
    EXPECT_EQ(seen.front().code, 0);
    for (size_t k = 1; k + 1 < seen.size(); k++)
        EXPECT_EQ(seen[k].code, 1) << k;
    EXPECT_EQ(seen.back().code, 2);
}

}  // namespace
