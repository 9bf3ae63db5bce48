// The daemon as a client sees it: a radar of the scene on a DFS channel comes Up over NSI as a
// device of template 33 with the DFS-band bit, and a scene of 802.11 and a microwave oven alone
// brings none while it still names the access points, nor does a carrier swept in 2.4 GHz.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace {

using classDaemon::classifyBand;
using TlvRecord = classDaemon::Event;

class RadarDaemonTest : public ClassDaemonFixture {
protected:
    // Starts the daemon on the scene, sets 20 MHz channels 52 to 64 and monitors 5280-5320 MHz
    // at the sample rate (kHz) in dwells of the given length.
    void monitor(const std::string& scene, uint32_t rateKhz = 40000, uint32_t dwellUs = 25000)
    {
        ASSERT_TRUE(start(scene));
        ASSERT_TRUE(daemon.send(0x2025, L2MonitorClient::setChannels(5260000, 20000, 4, 20000, -90, -60)));
        ASSERT_FALSE(daemon.next(0x2125).empty());
        ASSERT_TRUE(ClassDaemonFixture::monitor(classifyBand(31, 5300000, 40000, dwellUs, rateKhz)));
    }
    // The first Up of template 33 within the time, or an empty record.
    TlvRecord radarUp(int seconds)
    {
        return waitEvent([](const TlvRecord& e) { return e.tmpl == 33 && e.code == 0; }, seconds, 2000);
    }
    // A radar of the scene comes Up as a DFS device with the DFS-band bit, naming the channel
    // of the bit in the channel bitmap (channels 52, 56, 60 and 64 as bits 0x01 to 0x08).
    void expectRadarUp(const std::string& scene, uint8_t channelBit, uint32_t rateKhz = 40000, uint32_t dwellUs = 25000)
    {
        monitor(scene, rateKhz, dwellUs);
        const TlvRecord up = radarUp(90);
        ASSERT_EQ(up.tmpl, 33u) << "no radar came up";
        ASSERT_TRUE(up.tlv.count(21));
        EXPECT_EQ(up.tlv.at(21), (Bytes{0x10, 0x01}));
        ASSERT_TRUE(up.tlv.count(7));
        EXPECT_TRUE(up.tlv.at(7)[0] & channelBit);
    }
};

TEST_F(RadarDaemonTest, ARadarOnADfsChannelComesUpWithTheDfsBandBit)
{
    expectRadarUp("seed 5\nnoise -166\nemitter radar name=dfs freq=5300 power=-55 pw=1 period=1000 offset=130\n", 0x04);
}

// Radars as a sensor meets them: a few decibels over the noise of a 40 MHz dwell at the
// antenna, with constant or staggered intervals.
TEST_F(RadarDaemonTest, AWeakRadarComesUp)
{
    expectRadarUp("seed 7\nnoise -166\nemitter radar name=faint freq=5301 power=-66 pw=1 period=1100 offset=60\n", 0x04);
}

// Four or five pulses a dwell, the level hardly moving: named from its strong pulses in one snapshot.
TEST_F(RadarDaemonTest, ARadarOfFewPulsesADwellComesUp)
{
    expectRadarUp("seed 6\nnoise -166\nemitter radar name=slow freq=5306 bw=200 power=-88 pw=5 period=5000 offset=2100\n", 0x04);
}

TEST_F(RadarDaemonTest, AStaggeredRadarComesUp)
{
    expectRadarUp("seed 8\nnoise -166\nemitter radar name=stagger freq=5282 power=-64 pw=2 pri=1000,1250,1400 offset=40\n",
                  0x02);
}

TEST_F(RadarDaemonTest, AWeakLongPulseChirpRadarComesUp)
{
    // Pairs of 80 us pulses chirping 15 MHz, 1.5 ms apart, every 30 ms.
    expectRadarUp("seed 9\nnoise -166\nemitter radar name=chirp freq=5300 power=-67 pw=80 sweep=15 pri=1500,28500 offset=400\n",
                  0x04);
}

TEST_F(RadarDaemonTest, WifiAndAnOvenAloneAreNoRadar)
{
    monitor("seed 5\nnoise -166\n"
            "emitter wifi name=ap52 freq=5260 bw=18000 power=-50 duty=30 period=1024\n"
            "emitter wifi name=ap60 freq=5300 bw=18000 power=-58 duty=5 period=2048 offset=300\n"
            "emitter microwave name=oven freq=5320 bw=12000 power=-45 duty=50 period=20000\n");
    const auto anAccessPoint = [](const std::set<uint32_t>& ups) {
        return ups.count(29) || ups.count(30) || ups.count(31) || ups.count(32);
    };
    const std::set<uint32_t> seen = upsWithin(30, anAccessPoint);
    EXPECT_FALSE(seen.count(33)) << "a radar false alarm";
    EXPECT_TRUE(anAccessPoint(seen)) << "no access point came up: " << ::testing::PrintToString(seen);
}

// A carrier sweeping across the dwell shows as a short pulse at each crossing, at the sweep's
// period: a constant-interval train, but no radar. In 2.4 GHz, with 2.4 GHz channels in the map
// (as the console's plan has them), the jammer comes up and no radar does.
TEST_F(RadarDaemonTest, ASweptCarrierIn24GhzIsAJammerAndNoRadar)
{
    ASSERT_TRUE(start("seed 12\nnoise -166\nemitter jammer name=sweeper freq=2440 power=-50 sweep=70 period=150\n"));
    Bytes channels = L2MonitorClient::setChannels(2412000, 5000, 13, 22000, -90, -60);
    ASSERT_TRUE(daemon.send(0x2025, channels));
    ASSERT_FALSE(daemon.next(0x2125).empty());
    ASSERT_TRUE(ClassDaemonFixture::monitor(classifyBand(31, 2440000, 80000, 25000, 20000)));
    const std::set<uint32_t> seen = upsWithin(20, [](const std::set<uint32_t>& ups) { return ups.count(19) != 0; });
    EXPECT_FALSE(seen.count(33)) << "a radar false alarm";
    EXPECT_TRUE(seen.count(19)) << "no jammer came up: " << ::testing::PrintToString(seen);
}

// Common radar patterns, alone or under an access point on the same channel: each comes Up, at
// both sample rates a console monitors with, also in dwells too short to hold a whole train.
struct Pattern {
    const char* name;
    const char* radar;  // the emitter's fields after the name
    bool ap;            // a busy access point on the radar's channel
    uint8_t channelBit;
    uint32_t dwellUs = 25000;
};

void PrintTo(const Pattern& p, std::ostream* os) { *os << p.name; }

class RadarPatternTest : public RadarDaemonTest, public ::testing::WithParamInterface<std::tuple<Pattern, uint32_t>> {};

TEST_P(RadarPatternTest, ComesUp)
{
    const auto& [c, rateKhz] = GetParam();
    std::string scene = std::string("seed 11\nnoise -166\nemitter radar name=r ") + c.radar + "\n";
    if (c.ap)
        scene += "emitter wifi name=ap freq=5300 bw=18000 power=-50 duty=30 period=1024\n";
    expectRadarUp(scene, c.channelBit, rateKhz, c.dwellUs);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RadarPatternTest,
    ::testing::Combine(
        ::testing::Values(Pattern{"OneUsEvery1428", "freq=5300 power=-52 pw=1 period=1428 offset=90", false, 0x04},
                          Pattern{"TwoUsEvery938", "freq=5300 power=-57 pw=2 period=938 offset=20", false, 0x04},
                          Pattern{"OneUsEvery150Weak", "freq=5300 power=-70 pw=1 period=150 offset=7", false, 0x04},
                          Pattern{"StaggeredUnderAnAp", "freq=5300 power=-60 pw=2 pri=800,1000,1200 offset=3", true, 0x04},
                          Pattern{"FiveUsEvery3000", "freq=5300 power=-48 pw=5 period=3000 offset=500", false, 0x04},
                          Pattern{"OneUsEvery1428UnderAnAp", "freq=5300 power=-52 pw=1 period=1428 offset=90", true, 0x04},
                          Pattern{"FiveUsEvery3000UnderAnAp", "freq=5300 power=-48 pw=5 period=3000 offset=500", true, 0x04},
                          Pattern{"TwoUsEvery938WeakUnderAnAp", "freq=5300 power=-70 pw=2 period=938 offset=20", true, 0x04},
                          Pattern{"ChirpedPairsUnderAnAp", "freq=5300 power=-60 pw=60 sweep=10 pri=1500,28500 offset=200", true, 0x04},
                          Pattern{"ChirpedPairs", "freq=5300 power=-60 pw=60 sweep=10 pri=1500,28500 offset=200", false, 0x04},
                          // The far ends of the table: the fewest and weakest pulses, hidden in part.
                          Pattern{"OneUsEvery3000WeakUnderAnAp", "freq=5300 power=-70 pw=1 period=3000 offset=250", true, 0x04},
                          Pattern{"StaggeredWeak", "freq=5300 power=-70 pw=1 pri=1000,1500,2000 offset=30", false, 0x04},
                          Pattern{"Chirped100UsPairsWeakUnderAnAp", "freq=5300 power=-70 pw=100 sweep=20 pri=1800,28200 offset=900", true, 0x04},
                          Pattern{"FiveUsEvery3000UnderAnApIn10msDwells", "freq=5300 power=-48 pw=5 period=3000 offset=500", true, 0x04,
                                  10000},
                          Pattern{"StaggeredUnderAnApIn10msDwells", "freq=5300 power=-60 pw=2 pri=800,1000,1200 offset=3", true, 0x04,
                                  10000}),
        ::testing::Values(20000u, 40000u)),
    [](const ::testing::TestParamInfo<std::tuple<Pattern, uint32_t>>& i) {
        return std::string(std::get<0>(i.param).name) + "At" + std::to_string(std::get<1>(i.param) / 1000);
    });

}  // namespace
