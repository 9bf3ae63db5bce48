// The daemon as a client sees it: a microwave oven, a continuous carrier, an analog video sender
// and a periodic beacon of the scene come up over NSI as device events of their kinds (the
// beacon through the GPFF classifier, with its period).

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

namespace {

using GcDaemonTest = ClassDaemonFixture;

// A strong oven comes from the detector as a chirp; one 10 dB over the noise in its band, under
// the chirp search's power, as the few plain pulses where its carrier lingers.
struct Oven {
    const char* name;
    const char* scene;
};

class OvenDaemonTest : public GcDaemonTest, public ::testing::WithParamInterface<Oven> {};

TEST_P(OvenDaemonTest, AMicrowaveOvenComesUp)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor(GetParam().scene, 2450000, 8, &cf)) << "no oven came up";
    EXPECT_NEAR(cf, 2452000, 6000);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, OvenDaemonTest,
    ::testing::Values(Oven{"Strong", "seed 3\nnoise -166\nemitter microwave name=oven freq=2452 bw=12000 power=-45 duty=45 period=16667\n"},
                      Oven{"TenDecibelsOverTheNoise",
                           "seed 4510\nnoise -166\nemitter microwave name=oven freq=2452 bw=12000 power=-85 duty=50 period=20000\n"}),
    [](const ::testing::TestParamInfo<Oven>& i) { return std::string(i.param.name); });

// An oven's bursts, one per mains cycle, keep their phase from dwell to dwell: its fourth whole
// burst on that grid makes it up. Monitored on one position, each sweep of the band is one dwell,
// and a 20 ms dwell holds at most one whole burst: eight detections would take eight dwells (and
// the event of the eighth may overtake its sweep).
TEST_F(GcDaemonTest, AnOvenComesUpFromItsBurstsOnTheMainsGridBeforeEightDwellsSawIt)
{
    ASSERT_TRUE(startOn("seed 5\nnoise -166\nemitter microwave name=oven freq=2452 bw=12000 power=-50 duty=50 period=20000\n",
                        classDaemon::classifyBand(23, 2450000)));
    ASSERT_TRUE(daemon.send(0x2013, L2MonitorClient::hwFft(23, 24, 2450000, 20000, 4, 1)));
    ASSERT_FALSE(daemon.next(0x2113).empty());
    int sweeps = 0;
    bool up = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto upIn = [](const Bytes& m) {
        for (const classDaemon::Event& e : classDaemon::events(m))
            if (e.tmpl == 8 && e.code == 0)
                return true;
        return false;
    };
    while (!up && std::chrono::steady_clock::now() < end) {
        // Sweeps and events in the order the daemon sent them: the events that came before a
        // sweep are kept while it is waited for.
        const Bytes s = daemon.next(0x2213, 200);
        for (const Bytes& m : daemon.kept(0x221E))
            up = up || upIn(m);
        if (!up && !s.empty())
            sweeps++;
        up = up || upIn(daemon.next(0x221E, 1));
    }
    ASSERT_TRUE(up) << "no oven came up";
    EXPECT_LT(sweeps, 7);
}

// An oven beside an FM video sender and nothing else: the oven's carrier sweeps inside the
// sender's band, 2 dB over it. Once the sender is known, the pulse detector folds the pieces in
// its band into one pulse of the sender's; the oven's narrow pieces must stay out of it (as out
// of the sender's own collapse), or its bursts are never analysed after the sender came up.
TEST_F(GcDaemonTest, AnOvenInsideAKnownVideoSendersBandComesUpBesideIt)
{
    ASSERT_TRUE(startOn("seed 4611\nnoise -166\nemitter video name=sender freq=2454 bw=16000 power=-52 mod=fm\n"
                        "emitter microwave name=oven freq=2450 bw=12000 power=-50 duty=50 period=16667 offset=3000\n",
                        classDaemon::classifyBand(23, 2450000)));
    std::set<uint32_t> seen;
    waitEvent(
        [&](const classDaemon::Event& e) {
            if (e.code <= 1)
                seen.insert(e.tmpl);
            return seen.count(27) && seen.count(8);
        },
        90);
    EXPECT_TRUE(seen.count(27)) << "the sender is no video";
    EXPECT_TRUE(seen.count(8)) << "no oven came up";
}

// An oven under a continuous 16 MHz noise-like sender 3 dB over it: the oven's carrier stands
// well over the sender in each bin it crosses, so its pieces are not the sender's and its sweep
// is analysed beside the sender's waveform.
TEST_F(GcDaemonTest, AnOvenUnderAContinuousWideSenderComesUpBesideIt)
{
    uint32_t cf = 0;
    std::vector<uint32_t> seen;
    EXPECT_TRUE(waitFor("seed 77\nnoise -166\nemitter microwave name=oven freq=2450 bw=12000 power=-50 duty=50 period=16667 offset=3000\n"
                        "emitter burst name=wide freq=2454 bw=16000 power=-47 duty=100\n",
                        classDaemon::classifyBand(23, 2450000, 40000, 20000, 40000), 8, &cf, nullptr, &seen))
        << "no oven came up; " << seen.size() << " other events";
    EXPECT_NEAR(cf, 2450000, 6000);
}

TEST_F(GcDaemonTest, AContinuousCarrierComesUpAsAWaveform)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 4\nnoise -166\nemitter tone name=cw freq=2443 power=-50\n", 2440000, 25, &cf)) << "no waveform came up";
    EXPECT_NEAR(cf, 2443000, 300);
}

TEST_F(GcDaemonTest, AnAnalogVideoSenderBecomesVideo)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 5\nnoise -166\nemitter video name=camera freq=2441 bw=6000 power=-50 mod=fm line=63.5556\n", 2440000, 27, &cf))
        << "no video sender came up";
    EXPECT_NEAR(cf, 2441000, 1500);
}

// A PAL sender's frames (625 lines, 40 ms) open each field with its field sync: broad pulses half
// a line apart among equalizing pulses, then blank lines. Dwells start anywhere in the frame, so
// many of the line test's captures (up to 10 ms) hold a vertical interval; the line period is
// found across it.
TEST_F(GcDaemonTest, APalSenderWhoseCapturesHoldItsFieldSyncBecomesVideo)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 6\nnoise -166\nemitter video name=pal-camera freq=2437 bw=6000 power=-50 mod=fm line=64\n", 2440000, 27, &cf))
        << "no video sender came up";
    EXPECT_NEAR(cf, 2437000, 1500);
}

// The sweep's positions cut this sender at a window edge in every dwell (2.4 GHz in six positions
// of 20 MHz sampling): only demanded dwells that put a window edge beyond it see it whole, so
// only they can test its line period.
TEST_F(GcDaemonTest, AVideoSenderCutByEveryPositionBecomesVideoThroughDemandedDwells)
{
    Bytes band = L2MonitorClient::monitorBand(23, 2441000, 84000, 20000, 100000, 2000000);
    band[29] = 0x80 | 0x10;  // classification on, demand-driven
    band[14] = 20000 >> 8;
    band[15] = 20000 & 0xFF;
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 8\nnoise -166\nemitter video name=camera freq=2414 bw=6000 power=-55 mod=fm line=64\n", band, 27, &cf))
        << "no video sender came up";
    EXPECT_NEAR(cf, 2414000, 1500);
}

// A sender on a 16 MHz channel (occupied width, as channel plans give it) swings its carrier
// over a few MHz only: the sweep's 16 MHz detection windows see that whole, so its line period
// is tested and it becomes VIDEO, reported with the width it was measured at. A 22 MHz sender
// swings +-5 MHz, past the line test's +-2.5 MHz capture, and is video all the same.
struct WideVideo {
    const char* name;
    uint32_t channelKhz, minKhz, maxKhz;  // its channel; the carrier's visited width as reported
};

class WideVideoDaemonTest : public GcDaemonTest, public ::testing::WithParamInterface<WideVideo> {};

TEST_P(WideVideoDaemonTest, AWideSenderOnTheSweepBecomesVideo)
{
    Bytes band = L2MonitorClient::monitorBand(23, 2441000, 84000, 20000, 100000, 2000000);
    band[29] = 0x80 | 0x10;  // classification on, demand-driven
    band[14] = 20000 >> 8;
    band[15] = 20000 & 0xFF;
    std::vector<uint32_t> seen;
    const classDaemon::Event e = [&] {
        if (::testing::AssertionResult r = startOn("seed 9\nnoise -166\nemitter video name=camera freq=2432 bw=" +
                                                       std::to_string(GetParam().channelKhz) + " power=-55 mod=fm\n",
                                                   band);
            !r) {
            ADD_FAILURE() << r.message();
            return classDaemon::Event{};
        }
        return waitEvent(
            [&](const classDaemon::Event& x) {
                seen.push_back(x.tmpl);
                return x.tmpl == 27 && x.code <= 1;
            },
            90);
    }();
    ASSERT_EQ(e.tmpl, 27u) << "no video sender came up; templates seen: " << ::testing::PrintToString(seen);
    EXPECT_NEAR(e.cfKhz, 2432000, 1500);
    EXPECT_GT(e.bwKhz, GetParam().minKhz);
    EXPECT_LT(e.bwKhz, GetParam().maxKhz) << "the width its carrier visits, not its channel";
}

INSTANTIATE_TEST_SUITE_P(Widths, WideVideoDaemonTest,
                         ::testing::Values(WideVideo{"Sixteen", 16000, 2000, 8000}, WideVideo{"TwentyTwo", 22000, 6000, 16000}),
                         [](const ::testing::TestParamInfo<WideVideo>& i) { return std::string(i.param.name) + "Megahertz"; });

TEST_F(GcDaemonTest, APeriodicBeaconComesUpAsGpffWithItsPeriod)
{
    uint32_t cf = 0, period = 0;
    EXPECT_TRUE(waitFor("seed 6\nnoise -166\nemitter burst name=beacon freq=2436 bw=1000 power=-55 duty=16 period=2500\n", 2440000, 18,
                        &cf, &period))
        << "no periodic transmitter came up";
    EXPECT_NEAR(cf, 2436000, 500);
    EXPECT_EQ(period, 2500u);
}

}  // namespace
