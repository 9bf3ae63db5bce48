// The daemon as a client sees it: a fixed-wireless access point sending two-tone FSK frames on a
// 2.5 ms grid comes up over NSI as a Canopy device, and its frames are never named a periodic
// device, nor are the bursts in which one tone dominates; a noise-like beacon on the same grid is
// no Canopy.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CanopyDaemonTest = ClassDaemonFixture;

TEST_F(CanopyDaemonTest, AFrameGridTwoToneSenderComesUpAsCanopy)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 11\nnoise -166\nemitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500\n", 2440000,
                        34, &cf))
        << "no Canopy transmitter came up";
    EXPECT_NEAR(cf, 2437000, 1500);
}

TEST_F(CanopyDaemonTest, FramesOfAnAccessPointAndItsSubscriberAreCanopyAndNeverAPeriodicDevice)
{
    // The two share the channel, the subscriber a millisecond into each frame: consecutive bursts
    // are never a grid step apart, so confirmation takes a while, and the frames are strictly periodic.
    const std::string scene = "seed 12\nnoise -166\n"
                              "emitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500\n"
                              "emitter canopy name=sm freq=2437 bw=10000 power=-60 duty=12 period=2500 offset=1000\n";
    uint32_t cf = 0;
    std::vector<uint32_t> seen;
    ASSERT_TRUE(waitFor(scene, 2440000, 34, &cf, nullptr, &seen)) << "no Canopy transmitter came up";
    EXPECT_NEAR(cf, 2437000, 1500);
    for (uint32_t t : seen)
        EXPECT_NE(t, 18u) << "a periodic device before the Canopy one";
    // Ten seconds more: still no periodic device on the frames.
    const classDaemon::Event after = waitEvent([](const classDaemon::Event& e) { return e.tmpl == 18; }, 10, 1000);
    EXPECT_NE(after.tmpl, 18u) << "a periodic device at " << after.cfKhz << " kHz after the Canopy one";
}

TEST_F(CanopyDaemonTest, ASenderOfMostlyOnePeakBurstsIsCanopyAndThoseBurstsNeverAPeriodicDevice)
{
    // Three bursts in five show one dominant tone: only the others confirm the sender, and once
    // it is up it takes the one-peak bursts too (a sender of those alone comes up as periodic
    // devices on its tones).
    const std::string scene = "seed 13\nnoise -166\nemitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500 onepeak=60\n";
    uint32_t cf = 0;
    std::vector<uint32_t> seen;
    ASSERT_TRUE(waitFor(scene, 2440000, 34, &cf, nullptr, &seen)) << "no Canopy transmitter came up";
    EXPECT_NEAR(cf, 2437000, 1500);
    for (uint32_t t : seen)
        EXPECT_NE(t, 18u) << "a periodic device before the Canopy one";
    const classDaemon::Event after = waitEvent([](const classDaemon::Event& e) { return e.tmpl == 18; }, 10, 1000);
    EXPECT_NE(after.tmpl, 18u) << "a periodic device at " << after.cfKhz << " kHz after the Canopy one";
}

TEST_F(CanopyDaemonTest, ANoiseLikeBeaconOnTheFrameGridIsNoCanopy)
{
    // The beacon comes up as a periodic transmitter; nothing before it was named Canopy or WiMAX.
    uint32_t cf = 0, period = 0;
    std::vector<uint32_t> seen;
    EXPECT_TRUE(waitFor("seed 14\nnoise -166\nemitter burst name=beacon freq=2436 bw=1000 power=-55 duty=16 period=2500\n", 2440000, 18,
                        &cf, &period, &seen))
        << "the beacon did not come up";
    for (uint32_t t : seen)
        EXPECT_TRUE(t != 34 && t != 36 && t != 37) << "named as template " << t;
}

}  // namespace
