// The daemon as a client sees it: an 802.11 access point of the scene comes Up over NSI as a
// network on its channel, at 20 MHz from 20 Msample/s dwells and at 40 MHz from 40 Msample/s
// dwells (whose packets mostly lie further into the dwell than 65,536 samples) and from 20
// Msample/s dwells over one of its halves, also when every dwell is centred on the channel; 10
// and 5 MHz OFDM channels and 802.11b likewise.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WifiDaemonTest = ClassDaemonFixture;

struct Case {
    const char* name;
    const char* scene;
    uint32_t centreKhz, spanKhz, rateKhz;
    uint32_t tmpl, cf, bw;
};

class WifiDaemonUp : public WifiDaemonTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WifiDaemonUp, AnAccessPointComesUpOnItsChannel)
{
    const Case& c = GetParam();
    ASSERT_TRUE(startOn(c.scene, classDaemon::classifyBand(22, c.centreKhz, c.spanKhz, 20000, c.rateKhz)));
    bool up = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!up && std::chrono::steady_clock::now() < end) {
        for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, 5000))) {
            if (e.code != 0)
                continue;
            // A 10 or 5 MHz network's frames, fixed off its channel, can also be named a periodic
            // device when the machine is so loaded that the Wi-Fi analysis of every frame is shed
            // until the periodic search has them (it leaves the frames of a known network's channel
            // alone).
            if (!(e.tmpl == 18 && c.bw < 20000))
                EXPECT_EQ(e.tmpl, c.tmpl) << "only the access point's network may come up";
            if (e.tmpl != c.tmpl)
                continue;
            up = true;
            EXPECT_EQ(e.cfKhz, c.cf);
            EXPECT_EQ(e.bwKhz, c.bw);
        }
    }
    EXPECT_TRUE(up) << "no 802.11 network came up";
}

// Its pulses stand well over the noise, but its preamble is weaker than the detection threshold
// (about -88 dBm at 20 Msample/s): no network, though a stronger twin comes up.
class WifiDaemonThreshold : public WifiDaemonTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WifiDaemonThreshold, OnlyAnAccessPointOverTheDetectionThresholdIsReported)
{
    const std::string power = GetParam();
    const bool strong = power == "-80";
    const std::string scene =
        "seed 15\nnoise -186\nemitter wifi name=faint freq=2437 bw=18000 power=" + power + " duty=30 period=2048 offset=300 ssid=Faint channel=6\n";
    ASSERT_TRUE(startOn(scene, classDaemon::classifyBand(22, 2437000, 0, 20000, 20000)));
    // The strong twin comes up within about 10 s; the faint one is given 20.
    const classDaemon::Event e = waitEvent([](const classDaemon::Event& e) { return e.code == 0 && e.tmpl == 29; }, strong ? 120 : 20, 2000);
    EXPECT_EQ(e.tmpl == 29, strong);
}

// A video sender covers the upper half of an access point's channel, from its centre up. Once
// the sender is known, the frames reaching out of its band are still the access point's own: its
// network comes up on its channel, once, and stays up beside the sender; no other network comes up.
TEST_F(WifiDaemonTest, AnAccessPointHalfUnderAVideoSenderComesUpOnce)
{
    const std::string scene =
        "seed 5\nnoise -166\n"
        "emitter wifi name=ap freq=2462 bw=18000 power=-63 duty=12 period=4096 offset=900 ssid=Lab channel=11\n"
        "emitter video name=camera freq=2470 bw=16000 power=-55 mod=fm\n";
    // Demand-driven, as the console monitors: the sweep's positions cut the sender's 16 MHz at a
    // window edge, so only the dwells the video test demands see it whole.
    Bytes band = classDaemon::classifyBand(22, 2441000, 84000, 20000, 20000);
    band[29] |= 0x10;
    ASSERT_TRUE(startOn(scene, band));
    bool camera = false, downs = false;
    int networks = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, 2000))) {
            const bool network = e.tmpl >= 29 && e.tmpl <= 32;
            // A slow daemon brings the sender Up as a waveform before its line tests name it video.
            camera = camera || (e.code <= 1 && e.tmpl == 27);
            downs = downs || (network && e.code == 2);
            if (!network || e.code != 0)
                continue;
            EXPECT_EQ(e.tmpl, 29u);
            EXPECT_EQ(e.cfKhz, 2462000u);
            networks++;
        }
        // Both up: 15 s more show whether the sender, once known, swallows the frames (the
        // network then goes down) or another network follows.
        if (camera && networks && end - std::chrono::steady_clock::now() > std::chrono::seconds(15))
            end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    }
    EXPECT_TRUE(camera) << "the video sender never came up";
    EXPECT_EQ(networks, 1) << "the access point's network came up this many times";
    EXPECT_FALSE(downs) << "the access point's network went down beside the sender";
}

INSTANTIATE_TEST_SUITE_P(Powers, WifiDaemonThreshold, ::testing::Values("-96", "-80"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param[1] == '9' ? "Faint" : "Strong"); });

INSTANTIATE_TEST_SUITE_P(
    Widths, WifiDaemonUp,
    ::testing::Values(
        Case{"Twenty", "seed 9\nnoise -166\n"
             "emitter wifi name=ap freq=2437 bw=18000 power=-50 duty=30 period=2048 offset=300 ssid=Test channel=6\n",
             2441000, 84000, 20000, 29, 2437000, 20000},
        Case{"Forty", "seed 10\nnoise -166\n"
             "emitter wifi name=wide freq=5190 bw=36000 power=-55 duty=30 period=2048 offset=500 ssid=Wide channel=38\n",
             5190000, 16000, 40000, 32, 5190000, 40000},
        // A 40 MHz channel from fixed 20 Msample/s positions that pass one half of it each: its
        // halves are no networks of their own.
        Case{"FortyFromItsLowerHalf", "seed 16\nnoise -166\n"
             "emitter wifi name=wide freq=5270 bw=36000 power=-62 duty=15 period=3072 offset=700 ssid=Wide channel=54\n",
             5263000, 0, 20000, 32, 5270000, 40000},
        Case{"FortyFromItsUpperHalf", "seed 17\nnoise -166\n"
             "emitter wifi name=wide freq=5270 bw=36000 power=-62 duty=15 period=3072 offset=700 ssid=Wide channel=54\n",
             5277000, 0, 20000, 32, 5270000, 40000},
        // A fixed 20 Msample/s position: every dwell is centred on the access point's channel.
        Case{"OnTheDwellCentre", "seed 11\nnoise -166\n"
             "emitter wifi name=ap freq=2462 bw=18000 power=-60 duty=20 period=4096 offset=900 ssid=Centre channel=11\n",
             2462000, 0, 20000, 29, 2462000, 20000},
        // 10 and 5 MHz channels at 4.9 GHz (fixed positions a little off their channels).
        Case{"Ten", "seed 12\nnoise -166\n"
             "emitter wifi name=half freq=4940 bw=9000 power=-55 duty=30 period=2048 offset=300 ssid=Half\n",
             4937000, 0, 20000, 29, 4940000, 10000},
        Case{"Five", "seed 13\nnoise -166\n"
             "emitter wifi name=quarter freq=4942.5 bw=4500 power=-55 duty=30 period=2048 offset=300 ssid=Quarter\n",
             4944000, 0, 40000, 29, 4942500, 5000},
        // 802.11b on a swept band.
        Case{"Dsss", "seed 14\nnoise -166\n"
             "emitter wifi name=b freq=2437 mod=dsss power=-50 duty=30 period=2048 offset=300 ssid=Bee channel=6\n",
             2441000, 84000, 20000, 29, 2437000, 20000}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
