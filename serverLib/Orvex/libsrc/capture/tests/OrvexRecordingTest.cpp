// The library's recording operations over the scripted sensor: what startRecording adds, what
// getCaptureInfo reports, and what the file holds after stopRecordOrPlayback.

#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;

class OrvexRecordingTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        script = [](FakeQeb& fake) { fake.setWifiNicCount(1); };
        impl = std::make_unique<OrvexImpl>(console, nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange ranges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};
        ASSERT_TRUE(impl->monitorBands(ranges, 2));
        writeBytes(settings, {'s', 'e', 't'});
        writeBytes(view, {'v'});
    }
    void TearDown() override
    {
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    int record(const fs::path& file, int mode = 0, int limit = 0)
    {
        std::wstring viewPath = view.wstring(), missing = dir.file("missing.xml").wstring();
        wchar_t* configs[] = {viewPath.data(), missing.data(), nullptr};
        return impl->startRecording(file.wstring().c_str(), settings.wstring().c_str(), mode, limit, 7, configs);
    }

    TempFolder dir;
    fs::path settings = dir.file("settings.xml");
    fs::path view = dir.file("view.svc");
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
    std::unique_ptr<OrvexImpl> impl;
};

TEST_F(OrvexRecordingTest, RecordsEveryHardwareFftRequestUntilStopped)
{
    const fs::path file = dir.file("live.jrf");
    const time_t start = clock->now();
    ASSERT_EQ(record(file), 0);
    CaptureInfo info;
    ASSERT_TRUE(impl->getCaptureInfo(&info));
    EXPECT_EQ(info.startTime, static_cast<uint32_t>(start));
    EXPECT_EQ(std::wstring(info.captureFile), file.wstring());
    EXPECT_EQ(record(dir.file("second.jrf")), capture::RECORD_OPEN_FAILED) << "one recording at a time";
    EXPECT_FALSE(fs::exists(dir.file("second.jrf")));

    for (int t = 1; t <= 3; ++t)
        link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1'700'000'000 + t, {1, 2, 3}, qeb::HWFFT_SUBTYPE_1));
    clock->advance(std::chrono::seconds(9));
    impl->stopRecordOrPlayback();
    EXPECT_FALSE(impl->getCaptureInfo(&info)) << "no recorder after stop";

    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_EQ(read.endTime, static_cast<uint32_t>(start + 9));
    EXPECT_EQ(read.consoleVersion, 7u);
    EXPECT_EQ(read.initTime, static_cast<uint32_t>(impl->getInitTime()));
    EXPECT_EQ(read.monitoredBands.size(), 2u);
    ASSERT_EQ(read.configFiles.size(), 1u) << "the missing view file is left out";
    EXPECT_EQ(read.configFiles[0].filename(), "view.svc");
    // Three FFT kinds for each of the two bands, each with the three records.
    std::set<uint32_t> ids;
    for (const auto& [id, entry] : read.streamIndex) {
        ids.insert(id);
        EXPECT_EQ(entry.messageCount, 3u) << std::hex << id;
    }
    std::set<uint32_t> expected;
    for (uint32_t band : {0u, 1u})
        for (uint32_t sub : {qeb::HWFFT_SUBTYPE_0, qeb::HWFFT_SUBTYPE_1, qeb::HWFFT_SUBTYPE_2})
            expected.insert(capture::hwFftStreamId(band, sub));
    EXPECT_EQ(ids, expected);
}

TEST_F(OrvexRecordingTest, FailedStartKeepsTheRecorderUntilStopDeletesThePartialFile)
{
    const fs::path file = dir.file("failed.jrf");
    fs::remove(settings);
    ASSERT_EQ(record(file), capture::RECORD_NO_SETTINGS);
    CaptureInfo info;
    EXPECT_TRUE(impl->getCaptureInfo(&info));
    EXPECT_TRUE(fs::exists(file));
    impl->stopRecordOrPlayback();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(impl->getCaptureInfo(&info));
}

TEST_F(OrvexRecordingTest, StoppingTheSensorCompletesTheRecording)
{
    const fs::path file = dir.file("cut.jrf");
    ASSERT_EQ(record(file), 0);
    link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1'700'000'001, {9}, qeb::HWFFT_SUBTYPE_1));
    impl->stopSensor();
    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_EQ(read.streamIndex.size(), 6u);
}

// A recording played back through a second instance: the same bands, the same sweeps in the
// buffers, the capture's times in the instance.
TEST_F(OrvexRecordingTest, ARecordingPlaysBackThroughAnInstanceOverTheCapture)
{
    const fs::path file = dir.file("replay.jrf");
    const time_t start = clock->now();
    ASSERT_EQ(record(file), 0);
    for (int t = 1; t <= 3; ++t)
        link->current()->deliver(qeb::REQ_HW_FFT,
                                 hwFftRecord(static_cast<int32_t>(start + t), {1, 2, static_cast<uint8_t>(t)},
                                             qeb::HWFFT_SUBTYPE_0));
    clock->advance(std::chrono::seconds(5));
    impl->stopRecordOrPlayback();
    impl->detachSink();
    impl.reset();

    auto replayConsole = std::make_shared<RecordingNotification>();
    OrvexImpl replay(replayConsole, file.wstring().c_str(), false);
    bool master = false;
    ASSERT_EQ(replay.startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(master);
    orvex::RfRange ranges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};
    ASSERT_TRUE(replay.monitorBands(ranges, 2));
    const orvex::MonitoredBand* band = replay.getMonitoredBand(0);
    ASSERT_NE(band, nullptr);
    auto plot = std::make_shared<RecordingNotification>();
    RtFftPlotBuffer* buffer = replay.createRtFftPlotBuffer(0, band->low, band->high, 1, plot);
    ASSERT_NE(buffer, nullptr);

    replay.seekPlayback(0);
    EXPECT_EQ(replay.getCurrentTime(), start);
    replay.seekPlayback(5);
    EXPECT_EQ(replay.getCurrentTime(), start + 5);
    EXPECT_EQ(buffer->getSweepCount(), 3);
    SoftSweep latest(3);
    ASSERT_EQ(buffer->getLatestSweep(latest), 3);
    EXPECT_EQ(latest.getTime(), static_cast<uint32_t>(start + 3));
    CaptureInfo info;
    ASSERT_TRUE(replay.getCaptureInfo(&info));
    EXPECT_EQ(info.startTime, static_cast<uint32_t>(start));
    EXPECT_EQ(info.endTime, static_cast<uint32_t>(start + 5));
    EXPECT_EQ(info.currentTime, static_cast<uint32_t>(start + 5));
    buffer->close();
    replay.detachSink();
}

} // namespace
