// The library's recording operations over the scripted sensor: what startRecording adds, what
// getCaptureInfo reports, and what the file holds after stopRecordOrPlayback.

#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/Orvex/libsrc/streams/aq/AqStreamTable.h"
#include "serverLib/Qeb/records/SmcAqData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test starts with a running scripted sensor, three channels and two monitored bands, so
// record() can begin at once. Records delivered through the link reach the instance's requests,
// stopping writes the capture, and PlaybackData or a second OrvexImpl then reads the file back.
// The fake clock gives the start and end times, so a test advances it before stopping when it
// checks durations. Tests may drop the instance themselves, and the temporary folder holds every
// file they write.
class OrvexRecordingTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        script = [](FakeQeb& fake) { fake.setWifiNicCount(1); };
        impl = std::make_unique<OrvexImpl>(console, nullptr, false);
        addChannels(*impl);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange ranges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};
        ASSERT_TRUE(impl->monitorBands(ranges, 2));
        // The settings file has to exist before record() runs: without it the start returns
        // RECORD_NO_SETTINGS, as the failed-start test shows by removing it.
        writeBytes(settings, {'s', 'e', 't'});
        writeBytes(view, {'v'});
    }
    void TearDown() override
    {
        // Tests that replay a capture release the live instance themselves, so the pointer may
        // already be null here. The sink is detached before the instance is destroyed, the order
        // the tests also keep.
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    // Channels 1, 6 and 11 of 2.4 GHz (ids 1 to 3), as a console defines them before monitoring.
    static void addChannels(OrvexImpl& instance)
    {
        instance.addChannel(1, 2'401'000'000LL, 2'423'000'000LL, L"1");
        instance.addChannel(6, 2'426'000'000LL, 2'448'000'000LL, L"6");
        instance.addChannel(11, 2'451'000'000LL, 2'473'000'000LL, L"11");
    }
    // One air-quality record of the 2.4 GHz band: (channel id, duty cycle, flagged value) per entry.
    void deliverAq(int32_t t, std::initializer_list<std::tuple<uint32_t, float, uint32_t>> entries)
    {
        auto record = std::make_shared<SmcAqData>(static_cast<long>(t));
        // The count must match the length of the array allocated below, since the array itself
        // carries no size.
        record->count = static_cast<uint32_t>(entries.size());
        record->entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[entries.size()]);
        size_t i = 0;
        for (const auto& [channel, duty, flagged] : entries) {
            SmcAqDataEntry& e = record->entries[i++];
            e.channel.channelId = channel;
            // The level is the same for every entry; only the duty cycle in slot 2 and the flagged
            // value vary, and those are what the playback test compares.
            e.values[0].asFloat = -80.0f;
            e.values[2].asFloat = duty;
            e.flaggedValue = flagged;
            e.flaggedState = 1;
        }
        // Both bands' requests get it; the 5 GHz one drops the channels it does not hold.
        link->current()->deliver(qeb::REQ_AQ, record);
    }
    // The ids of a capture's blocks in file order.
    static std::vector<uint32_t> blockOrder(const PlaybackData& read)
    {
        // The index is keyed by stream id, so the file order has to be recovered from the offsets.
        // Putting the offset first in the pair makes the default comparison sort by position and
        // use the id only for ties.
        std::vector<std::pair<int64_t, uint32_t>> byOffset;
        for (const auto& [id, entry] : read.streamIndex) byOffset.emplace_back(entry.initOffset, id);
        std::sort(byOffset.begin(), byOffset.end());
        std::vector<uint32_t> ids;
        for (const auto& [offset, id] : byOffset) ids.push_back(id);
        return ids;
    }
    // Every stream of the two bands in recording order: the six FFT requests first (in their key
    // order), the device streams, then per band in ascending id (-1 before 0) the air-quality
    // request and its aggregates.
    static void expectEveryStreamInOrder(const PlaybackData& read)
    {
        const std::vector<uint32_t> order = blockOrder(read);
        // Two bands with three FFT sub-types give 6 streams, then 4 device streams and 4
        // air-quality streams, 14 in all. The fatal assertion also protects the begin() + 6
        // iterators below, but it returns only from this helper; the calling test goes on.
        ASSERT_EQ(order.size(), 14u);
        // The first six ids are compared as a set, so this checks that the FFT streams come before
        // all others but not their order among themselves.
        std::set<uint32_t> fft(order.begin(), order.begin() + 6), expectedFft;
        for (uint32_t band : {0u, 1u})
            for (uint32_t sub : {qeb::HWFFT_SUBTYPE_0, qeb::HWFFT_SUBTYPE_1, qeb::HWFFT_SUBTYPE_2})
                expectedFft.insert(capture::hwFftStreamId(band, sub));
        EXPECT_EQ(fft, expectedFft);
        const std::vector<uint32_t> rest(order.begin() + 6, order.end());
        // This part is compared in exact order. In the air-quality ids the second byte is the band
        // index and 0x10000 marks the aggregates, so 0x105 and 0x10105 belong to the 5 GHz band
        // and come before 0x5 and 0x10005 of the 2.4 GHz band.
        EXPECT_EQ(rest, (std::vector<uint32_t>{capture::kInterfererStreamId, capture::kWifiStreamId,
                                               capture::kDeviceStatsCacheId, capture::kChannelSummaryCacheId, 0x105u,
                                               0x10105u, 0x5u, 0x10005u}));
    }

    int record(const fs::path& file, int mode = 0, int limit = 0)
    {
        // The config array points into these two strings, so they must stay alive until
        // startRecording returns. The second path names a file that is never created, which lets a
        // test check that such an entry is skipped.
        std::wstring viewPath = view.wstring(), missing = dir.file("missing.xml").wstring();
        wchar_t* configs[] = {viewPath.data(), missing.data(), nullptr};
        // The 7 comes back as consoleVersion in the parsed header, and the null entry ends the
        // config list.
        return impl->startRecording(file.wstring().c_str(), settings.wstring().c_str(), mode, limit, 7, configs);
    }

    // Declared before the two paths because their initializers call dir.file(), and members are
    // initialized in declaration order.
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
    // The refusal must come before the second path is touched, hence the check that no file
    // appears there. The first recording has to carry on unharmed, which the counts below confirm.
    EXPECT_EQ(record(dir.file("second.jrf")), capture::RECORD_OPEN_FAILED) << "one recording at a time";
    EXPECT_FALSE(fs::exists(dir.file("second.jrf")));

    for (int t = 1; t <= 3; ++t)
        link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1'700'000'000 + t, {1, 2, 3}, qeb::HWFFT_SUBTYPE_1));
    // Only the fake clock moves, so the end time in the header is exactly start + 9, whatever the
    // real duration of the test.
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
    // Every stream in recording order; the three records in each FFT kind of the two bands.
    expectEveryStreamInOrder(read);
    // One delivery reaches all six FFT requests, whatever sub-type the record carries, so three
    // deliveries give 3 messages in each stream whose low byte is 2. Other streams got nothing:
    // 0x105, for example, has low byte 5 and expects 0.
    for (const auto& [id, entry] : read.streamIndex)
        EXPECT_EQ(entry.messageCount, (id & 0xFF) == 2 ? 3u : 0u) << std::hex << id;
}

TEST_F(OrvexRecordingTest, FailedStartKeepsTheRecorderUntilStopDeletesThePartialFile)
{
    const fs::path file = dir.file("failed.jrf");
    fs::remove(settings);
    // The output file is already created when the settings turn out to be absent. The recorder
    // therefore stays registered, getCaptureInfo still succeeds, and it takes stopRecordOrPlayback
    // to remove both the recorder and the partial file.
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
    // No stopRecordOrPlayback follows: stopping the sensor alone must leave a file with a readable
    // header, all 14 streams and the one delivered record.
    impl->stopSensor();
    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    expectEveryStreamInOrder(read);
    EXPECT_EQ(read.streamIndex.at(capture::hwFftStreamId(0, qeb::HWFFT_SUBTYPE_1)).messageCount, 1u);
}

// Whatever closes the recorded streams while a recording runs, the recorder never touches a freed
// stream and the file completes with every stream that was recording: a re-monitor or a stopped
// sensor ends the recording (the console hears of it), a ceased band's streams keep what they
// got, a lost sensor's recording completes when the console stops it.
TEST_F(OrvexRecordingTest, ARecordingSurvivesItsStreamsClosing)
{
    enum class Then { remonitor, ceaseBand, stopSensor, sensorLost };
    struct Case {
        const char* name;
        Then action;
        uint32_t band0Messages; // FFT messages of band 0 in the file
        uint32_t band1Messages; // and of band 1
        bool stoppedByAction;   // the recording ended with the action
    };
    // One record is delivered before the action and, except after a stopped sensor, one after it.
    // A count of 2 thus means the stream was still recording afterwards. Ceasing the 5 GHz band
    // gives 2 and 1: band 0 takes both records, band 1 only the first.
    const Case cases[] = {
        {"re-monitor", Then::remonitor, 1, 1, true},
        {"cease the 5 GHz band", Then::ceaseBand, 2, 1, false},
        {"stop the sensor", Then::stopSensor, 1, 1, true},
        {"sensor lost", Then::sensorLost, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop-sensor case drops its instance at the end of its pass, so the next case has to
        // build and start a new one. The other cases reuse the instance they find.
        if (!impl) {
            impl = std::make_unique<OrvexImpl>(console, nullptr, false);
            addChannels(*impl);
            bool master = false;
            ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        }
        orvex::RfRange ranges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};
        // Monitored again on every pass because an earlier case may have ceased a band. It has to
        // precede record(), since a re-monitor during a recording ends it.
        ASSERT_TRUE(impl->monitorBands(ranges, 2));
        const fs::path file = dir.file(std::string(c.name) + ".jrf");
        ASSERT_EQ(record(file), 0);
        // Taken after the recording has started, so that notifications from the setup or from
        // earlier cases are not mistaken for the effect of this action.
        const size_t before = console->count();
        link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1'700'000'001, {1}, qeb::HWFFT_SUBTYPE_1));
        switch (c.action) {
        case Then::remonitor: ASSERT_TRUE(impl->monitorBands(ranges, 2)); break;
        // The second monitored range goes by id -1 here, while its streams in the file use band
        // index 1.
        case Then::ceaseBand: impl->ceaseMonitoring(-1); break;
        case Then::stopSensor: impl->stopSensor(); break;
        case Then::sensorLost: link->current()->fireEvent(qeb::QEB_ERROR, qeb::EventCode::fatal); break;
        }
        if (c.action != Then::stopSensor)
            link->current()->deliver(qeb::REQ_HW_FFT, hwFftRecord(1'700'000'002, {2}, qeb::HWFFT_SUBTYPE_1));
        const auto seen = console->seen();
        // Status 3 with code 3 is the notice that the recording ended. It is expected for the
        // re-monitor only; stopping the sensor ends the recording too, but without this notice.
        const bool told = std::any_of(seen.begin() + static_cast<long>(before), seen.end(), [](const auto& n) {
            return n.status == 3 && n.code == 3;
        });
        EXPECT_EQ(told, c.action == Then::remonitor) << "the console hears that the recording ended";
        if (c.stoppedByAction) {
            PlaybackData early(file.wstring());
            EXPECT_EQ(early.parseHeader(), 0) << "complete before the console stops it";
        }
        // Called even when the action has already ended the recording, so the checks below also
        // prove that a late stop leaves the finished file intact.
        impl->stopRecordOrPlayback();
        // The lost sensor is stopped only after the recording, so that it is stopRecordOrPlayback,
        // not stopSensor, that completes the file.
        if (c.action == Then::sensorLost) impl->stopSensor();

        PlaybackData read(file.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        expectEveryStreamInOrder(read);
        for (uint32_t sub : {qeb::HWFFT_SUBTYPE_0, qeb::HWFFT_SUBTYPE_1, qeb::HWFFT_SUBTYPE_2}) {
            EXPECT_EQ(read.streamIndex.at(capture::hwFftStreamId(0, sub)).messageCount, c.band0Messages);
            EXPECT_EQ(read.streamIndex.at(capture::hwFftStreamId(1, sub)).messageCount, c.band1Messages);
        }
        if (c.action == Then::stopSensor) {
            impl->detachSink();
            impl.reset();
        }
    }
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
    // The capture ends at start + 5, two seconds after its last record, so the end time and the
    // newest sweep time can be told apart below.
    clock->advance(std::chrono::seconds(5));
    impl->stopRecordOrPlayback();
    impl->detachSink();
    impl.reset();

    auto replayConsole = std::make_shared<RecordingNotification>();
    // Passing a capture path makes the instance play that file instead of using the sensor link;
    // the calls that follow are the same as for a live one.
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
    // Seek positions are seconds from the capture's start. Moving from 0 to 5 replays the records
    // at start + 1, + 2 and + 3 into the open buffer, so it holds 3 sweeps with the newest at
    // start + 3.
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

// A capture that cannot be played is let go at the failed start: nothing reports on it afterwards.
TEST_F(OrvexRecordingTest, AFailedPlaybackStartDeletesItsPlayer)
{
    const fs::path file = dir.file("junk.jrf");
    // 4096 identical bytes give a file that exists and is not empty, yet has no valid capture
    // header.
    writeBytes(file, std::vector<uint8_t>(4096, 0x78));
    auto replayConsole = std::make_shared<RecordingNotification>();
    OrvexImpl replay(replayConsole, file.wstring().c_str(), false);
    bool master = false;
    EXPECT_NE(replay.startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    CaptureInfo info;
    EXPECT_FALSE(replay.getCaptureInfo(&info));
    EXPECT_EQ(replay.sensor(), nullptr);
    EXPECT_NE(replay.startSensor(&master, nullptr, nullptr, 0, nullptr), 0) << "a second start finds no capture";
    EXPECT_EQ(replay.getLibStatus(), 2);
    replay.detachSink();
}

// Air quality and the caches recorded live come back in a playback: the init blocks restore the
// raw points, the aggregates and the channel summaries at the rewind, and replayed records feed
// the same buffers and summaries as live ones.
TEST_F(OrvexRecordingTest, AirQualityAndSummariesPlayBackIntoTheSameBuffers)
{
    const fs::path file = dir.file("aq.jrf");
    const time_t start = clock->now();
    // This record arrives 20 seconds before the recording starts, so it is not stored as a
    // message. It can come back only through the state saved in the init blocks.
    deliverAq(static_cast<int32_t>(start - 20), {{1, 35.0f, 70}});
    impl->aqStreams()->appendAggregates(); // one quarter-hour aggregate of channel 1 before the recording
    ASSERT_EQ(record(file), 0);
    clock->advance(std::chrono::seconds(2));
    // Channel id 2 is first heard during the recording, so its data must come from a replayed
    // message, the opposite of channel id 1.
    deliverAq(static_cast<int32_t>(start + 2), {{2, 55.0f, 40}});
    clock->advance(std::chrono::seconds(3));
    impl->stopRecordOrPlayback();
    impl->detachSink();
    impl.reset();

    {
        PlaybackData read(file.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        // Only the record at start + 2 counts; the one at start - 20 came before the recording.
        EXPECT_EQ(read.streamIndex.at(0x5u).messageCount, 1u) << "the record of the 2.4 GHz band";
        EXPECT_EQ(read.streamIndex.at(0x105u).messageCount, 1u) << "the 5 GHz band's request got it too";
    }

    auto replayConsole = std::make_shared<RecordingNotification>();
    OrvexImpl replay(replayConsole, file.wstring().c_str(), false);
    // The same definitions as in the live instance, so that ids 1 to 3 mean the same channels when
    // the capture's records are applied.
    addChannels(replay);
    bool master = false;
    ASSERT_EQ(replay.startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    orvex::RfRange ranges[2] = {{2'400'000'000LL, 2'483'500'000LL, L"a"}, {5'150'000'000LL, 5'850'000'000LL, L"b"}};
    ASSERT_TRUE(replay.monitorBands(ranges, 2));
    auto seen = std::make_shared<RecordingNotification>();
    ChannelSummaryBuffer* summaries = replay.createChannelSummaryBuffer(seen);
    SmcPlotBuffer* raw2 = replay.createSmcPlotBuffer(2, 3600, 0, std::make_shared<RecordingNotification>());
    // The one-day buffer is expected to show the aggregate, while the one-hour buffer above shows
    // raw points.
    SmcPlotBuffer* day1 = replay.createSmcPlotBuffer(1, 86'400, 0, std::make_shared<RecordingNotification>());
    ASSERT_TRUE(summaries && raw2 && day1);
    // Returns a summary with channelId -1 when the channel has none, which the check after the
    // rewind relies on. Eight slots are enough for the three channels defined.
    auto summaryOf = [&](int channelId) {
        ChannelSummary out[8];
        const int n = summaries->copySummaries(out, 8);
        for (int i = 0; i < n; ++i)
            if (out[i].channelId == channelId) return out[i];
        return ChannelSummary(-1);
    };

    replay.pausePlayback(); // the position moves only with the seeks
    replay.seekPlayback(0);
    SmcAqStats day[4];
    // The aggregate was built from a single point, so its duty cycle is that point's 35.
    ASSERT_EQ(day1->getRange(day, 4), 1) << "the aggregate restored from the init block";
    EXPECT_FLOAT_EQ(day[0].dutyCycle, 35.0f);
    EXPECT_EQ(summaryOf(1).airQuality, 70) << "the summary restored from the init block";
    EXPECT_EQ(raw2->getCount(), 0) << "not replayed yet";

    // Passes start + 2, so the recorded air-quality message is replayed into both the raw buffer
    // and the summary of channel id 2.
    replay.seekPlayback(5);
    SmcAqStats last;
    raw2->getLast(&last);
    EXPECT_EQ(last.time, static_cast<uint32_t>(start + 2));
    EXPECT_FLOAT_EQ(last.dutyCycle, 55.0f);
    const ChannelSummary two = summaryOf(2);
    EXPECT_EQ(two.airQuality, 40) << "the replayed record reached the summary";
    EXPECT_EQ(two.totalDutyCycle, 55);
    EXPECT_GE(seen->count(), 1u);

    // A rewind restores the recording's start again.
    replay.seekPlayback(0);
    // Going back must discard what the replay added, not just move the position: channel id 2
    // loses its summary and its raw point.
    EXPECT_EQ(summaryOf(2).channelId, -1) << "channel 2 had no summary when the recording began";
    EXPECT_EQ(raw2->getCount(), 0);
    // The buffers belong to the replay instance's session, so they are closed before its sink is
    // detached and the instance leaves scope.
    summaries->close();
    raw2->close();
    day1->close();
    replay.detachSink();
}

} // namespace
