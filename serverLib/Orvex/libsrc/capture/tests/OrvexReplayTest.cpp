// Instant replay through the library's entry points over the scripted sensor: the live instance's
// ring, enterReplay's second instance playing the recent past, and the live one going on.

#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const orvex::RfRange kRanges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};

// An instance released through the entry points whatever the test's outcome.
struct Instance {
    Orvex* orvex = nullptr;
    RtFftPlotBuffer* buffer = nullptr;
    ~Instance()
    {
        if (buffer)
            buffer->close();
        if (orvex)
            shutdownOrvex(orvex);
    }
};

class OrvexReplayTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        script = [](FakeQeb& fake) { fake.setWifiNicCount(1); };
        writeBytes(settings, {'s', 'e', 't'});
    }
    // Sensor started, both bands monitored, a real-time FFT buffer on band 0 (sub-type 1).
    void startAndMonitor(Instance& instance, std::shared_ptr<NotificationCallback> plot)
    {
        bool master = false;
        ASSERT_EQ(instance.orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange ranges[2] = {kRanges[0], kRanges[1]};
        ASSERT_TRUE(instance.orvex->monitorBands(ranges, 2));
        const orvex::MonitoredBand* band = instance.orvex->getMonitoredBand(0);
        ASSERT_NE(band, nullptr);
        instance.buffer = instance.orvex->createRtFftPlotBuffer(0, band->low, band->high, 1, std::move(plot));
        ASSERT_NE(instance.buffer, nullptr);
    }
    void deliver(time_t at, uint8_t mark)
    {
        link->current()->deliver(qeb::REQ_HW_FFT,
                                 hwFftRecord(static_cast<int32_t>(at), {1, 2, mark}, qeb::HWFFT_SUBTYPE_1));
    }
    // The ring takes its first snapshot as soon as its thread runs.
    bool waitForFirstSnapshot(Orvex* live)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (live->getOldestFifoTime() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    Orvex* enter(std::shared_ptr<NotificationCallback> callback)
    {
        return enterReplay(std::move(callback), settings.wstring().c_str(), 3, nullptr);
    }

    TempFolder dir;
    fs::path settings = dir.file("settings.xml");
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
};

TEST_F(OrvexReplayTest, TheRingNeedsALiveInstanceWithMonitoredBands)
{
    Instance live;
    live.orvex = initOrvex(console, nullptr);
    ASSERT_NE(live.orvex, nullptr);
    EXPECT_FALSE(live.orvex->startFifo(120)) << "no sensor";
    EXPECT_EQ(enter(console), nullptr) << "no ring";
    bool master = false;
    ASSERT_EQ(live.orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_FALSE(live.orvex->startFifo(120)) << "no band monitored";
    orvex::RfRange ranges[2] = {kRanges[0], kRanges[1]};
    ASSERT_TRUE(live.orvex->monitorBands(ranges, 2));
    EXPECT_FALSE(live.orvex->startFifo(0)) << "no length";
    EXPECT_TRUE(live.orvex->startFifo(120));
    EXPECT_FALSE(live.orvex->startFifo(120)) << "one ring at a time";
    ASSERT_TRUE(waitForFirstSnapshot(live.orvex));
    EXPECT_EQ(live.orvex->getOldestFifoTime(), clock->now());
    // New bands close the background streams, and the ring with them.
    ASSERT_TRUE(live.orvex->monitorBands(ranges, 1));
    EXPECT_EQ(live.orvex->getOldestFifoTime(), 0);
    EXPECT_EQ(enter(console), nullptr);
}

// The replay instance plays the sweeps the live one received since the ring's snapshot, while
// the live instance goes on receiving into its own buffers and the console hears only the replay.
TEST_F(OrvexReplayTest, AReplayPlaysTheRecentPastWhileTheLiveInstanceGoesOn)
{
    Instance live;
    live.orvex = initOrvex(console, nullptr);
    ASSERT_NE(live.orvex, nullptr);
    auto livePlot = std::make_shared<RecordingNotification>();
    startAndMonitor(live, livePlot);
    const time_t start = clock->now();
    ASSERT_TRUE(live.orvex->startFifo(120));
    ASSERT_TRUE(waitForFirstSnapshot(live.orvex));
    for (int t = 1; t <= 3; ++t)
        deliver(start + t, static_cast<uint8_t>(10 + t));
    clock->advance(5s);

    auto replayConsole = std::make_shared<RecordingNotification>();
    Instance replay;
    replay.orvex = enter(replayConsole);
    ASSERT_NE(replay.orvex, nullptr);
    ASSERT_NE(replay.orvex, live.orvex);
    CaptureInfo info;
    ASSERT_TRUE(replay.orvex->getCaptureInfo(&info));
    const fs::path replayFile = info.captureFile;
    EXPECT_TRUE(fs::exists(replayFile));

    auto replayPlot = std::make_shared<RecordingNotification>();
    startAndMonitor(replay, replayPlot);
    ASSERT_TRUE(replay.orvex->getCaptureInfo(&info));
    EXPECT_EQ(info.startTime, static_cast<uint32_t>(start)) << "from the ring's snapshot";
    EXPECT_EQ(info.endTime, static_cast<uint32_t>(start + 5)) << "to the request";
    replay.orvex->seekPlayback(5);
    ASSERT_EQ(replay.buffer->getSweepCount(), 3);
    SoftSweep latest(3);
    ASSERT_EQ(replay.buffer->getLatestSweep(latest), 3);
    EXPECT_EQ(latest.getTime(), static_cast<uint32_t>(start + 3));

    // The live instance goes on; its console hears nothing of it while the replay is shown.
    const size_t heard = console->count();
    const int liveSweeps = live.buffer->getSweepCount();
    deliver(start + 6, 99);
    EXPECT_EQ(live.buffer->getSweepCount(), liveSweeps + 1);
    link->current()->fireEvent(qeb::QEB_WARNING, 0x1234);
    EXPECT_EQ(console->count(), heard) << "the live instance reports to the background sink";
    EXPECT_EQ(replay.buffer->getSweepCount(), 3) << "the replay does not take live sweeps";

    // A second replay replaces the first, whose file goes with it.
    replay.buffer->close();
    replay.buffer = nullptr;
    Instance second;
    second.orvex = enter(replayConsole);
    replay.orvex = nullptr; // shut down by enterReplay
    ASSERT_NE(second.orvex, nullptr);
    EXPECT_FALSE(fs::exists(replayFile));
    ASSERT_TRUE(second.orvex->getCaptureInfo(&info));
    const fs::path secondFile = info.captureFile;
    EXPECT_TRUE(fs::exists(secondFile));
    shutdownOrvex(second.orvex);
    second.orvex = nullptr;
    EXPECT_FALSE(fs::exists(secondFile));

    // initOrvex without a file gives the console the live instance back.
    EXPECT_EQ(initOrvex(console, nullptr), live.orvex);
    link->current()->fireEvent(qeb::QEB_WARNING, 0x1234);
    EXPECT_GT(console->count(), heard);
}

} // namespace
