// The daemon as a client sees it: a fixed-wireless access point sending two-tone FSK frames on a
// 2.5 ms grid comes up over NSI as a Canopy device, and its frames are never named a periodic
// device, nor are the bursts in which one tone dominates (an up sender keeps itself up on them,
// and asks for demanded dwells from them); a noise-like beacon on the same grid is no Canopy.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class CanopyDaemonTest : public ClassDaemonFixture {
protected:
    // The scene's sender comes up as Canopy at 2437 MHz with no periodic device before it, nor in ten
    // seconds after it.
    void expectCanopyAndNoPeriodicDevice(const std::string& scene)
    {
        uint32_t cf = 0;
        std::vector<uint32_t> seen;
        ASSERT_TRUE(waitFor(scene, 2440000, 34, &cf, nullptr, &seen)) << "no Canopy transmitter came up";
        EXPECT_NEAR(cf, 2437000, 1500);
        for (uint32_t t : seen)
            EXPECT_NE(t, 18u) << "a periodic device before the Canopy one";
        const classDaemon::Event after = waitEvent([](const classDaemon::Event& e) { return e.tmpl == 18; }, 10, 1000);
        EXPECT_NE(after.tmpl, 18u) << "a periodic device at " << after.cfKhz << " kHz after the Canopy one";
    }
};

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
    expectCanopyAndNoPeriodicDevice(scene);
}

TEST_F(CanopyDaemonTest, ASenderOfMostlyOnePeakBurstsIsCanopyAndThoseBurstsNeverAPeriodicDevice)
{
    // Three bursts in five show one dominant tone: only the others confirm the sender, and once
    // it is up it takes the one-peak bursts too (a sender of those alone comes up as periodic
    // devices on its tones).
    const std::string scene = "seed 13\nnoise -166\nemitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500 onepeak=60\n";
    expectCanopyAndNoPeriodicDevice(scene);
}

TEST_F(CanopyDaemonTest, AnUpSenderWhoseBurstsAllTurnOnePeakStaysUpOnThem)
{
    // The two-tone frames stop at 20 s of card time; from then on the channel carries only bursts
    // of the one-peak form, which alone never confirm a sender. Only taking them keeps the sender
    // up (without them it ages down within a few seconds) and keeps them from being named periodic
    // devices. The marker, a wide beacon that stops at 30 s, tells by its Down that the card's
    // clock has gone well past the frames' end.
    const std::string scene = "seed 15\nnoise -166\n"
                              "emitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500 stop=20\n"
                              "emitter canopy name=narrow freq=2437 bw=10000 power=-50 duty=20 period=2500 offset=1250 onepeak=100\n"
                              "emitter burst name=marker freq=2447 bw=2000 power=-55 duty=10 period=3000 stop=30\n";
    ASSERT_TRUE(startOn(scene, classDaemon::classifyBand(23, 2440000)));
    uint32_t canopy = 0;
    bool canopyDown = false, markerDown = false;
    std::vector<classDaemon::Event> periodic;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!markerDown && std::chrono::steady_clock::now() < end)
        for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, 2000))) {
            if (e.tmpl == 34 && e.code == 0 && !canopy)
                canopy = e.instId;
            else if (canopy && e.instId == canopy && e.code == 2)
                canopyDown = true;
            else if (e.tmpl != 34 && e.code == 0 && e.cfKhz > 2425000 && e.cfKhz < 2444500)
                periodic.push_back(e);
            else if (e.tmpl != 34 && e.code == 2 && e.cfKhz >= 2444500)
                markerDown = true;
        }
    ASSERT_NE(canopy, 0u) << "no Canopy transmitter came up";
    ASSERT_TRUE(markerDown) << "the marker did not go down: the card's clock never passed its stop";
    EXPECT_FALSE(canopyDown) << "the sender went down once only one-peak bursts were left";
    for (const classDaemon::Event& e : periodic)
        ADD_FAILURE() << "template " << e.tmpl << " at " << e.cfKhz << " kHz on the sender's tones";
}

TEST_F(CanopyDaemonTest, AnUpSendersOnePeakBurstsAskForADemandedDwellThatIsServed)
{
    // The access point's two-tone frames confirm the sender and stop at 20 s of card time; a weak
    // sender on its channel goes on with bursts of the one-peak form only. Each two-peak frame
    // restarts the sender's count of one-peak detections, so the demand comes once the frames stop:
    // a dwell 4 MHz under a one-peak pulse at a detection span's edge (the pulse's edge flag). The
    // demand-driven band's scheduler serves it with the band's dwell time (the demand asks for no
    // longer one), and the classifiers see it.
    Bytes band = L2MonitorClient::monitorBand(23, 2441000, 84000, 30000, 100000, 2000000);
    band[29] = 0x80 | 0x10;  // classification on, demand-driven
    band[12] = band[13] = 0;
    band[14] = 20000 >> 8;
    band[15] = 20000 & 0xFF;
    uint32_t cf = 0;
    const std::string scene = "seed 16\nnoise -166\n"
                              "emitter canopy name=ap freq=2437 bw=10000 power=-86 duty=20 period=2500 stop=20\n"
                              "emitter canopy name=weak freq=2437 bw=10000 power=-86 duty=20 period=2500 offset=1250 onepeak=100\n";
    ASSERT_TRUE(waitFor(scene, band, 34, &cf)) << "no Canopy transmitter came up";
    // The demand, then the dwell the scheduler made of it, then that dwell at the classifiers.
    unsigned freq = 0, dwellCf = 0, timeUs = 0;
    bool served = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!served && std::chrono::steady_clock::now() < end) {
        const std::string log = daemon.logs(size_t(1) << 26);
        for (size_t at = log.find("Canopy demand - Freq="); at != std::string::npos && !served;
             at = log.find("Canopy demand - Freq=", at + 1)) {
            int ret = 0;
            if (std::sscanf(log.c_str() + at, "Canopy demand - Freq=%ukHz ret=%d", &freq, &ret) != 2 || ret != 1)
                continue;
            const size_t made = log.find("Demanded dwell CF=", at);
            int side = -1, level = -1;
            if (made == std::string::npos ||
                std::sscanf(log.c_str() + made, "Demanded dwell CF=%u side=%d level=%d time=%uus", &dwellCf, &side, &level, &timeUs) != 4)
                break;
            served = side == 0 && level == 3 &&
                     log.find("Demanded Dwell EOD START!!! dwellCf=" + std::to_string(dwellCf) + "kHz", made) != std::string::npos;
        }
        if (!served)
            daemon.next(0x221E, 2000);  // a pause that keeps the event stream read
    }
    ASSERT_TRUE(served) << "no Canopy demand was served as a demanded dwell";
    const double underTone = std::min(std::abs(double(freq) + 4000 - 2432000), std::abs(double(freq) + 4000 - 2442000));
    EXPECT_LT(underTone, 600) << "the demand at " << freq << " kHz is not 4 MHz under one of the sender's tones";
    EXPECT_LT(dwellCf, freq) << "a demand on the lower side puts the dwell's upper window edge at it";
    EXPECT_EQ(timeUs, 30000u);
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
