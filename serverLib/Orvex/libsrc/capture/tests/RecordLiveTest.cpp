// A recording of the local daemon on its simulated card: 30 s of the live session through the
// library, read back by the header reader and capinfo; the recorded sweeps of one stream are
// exactly the run of sweeps the console saw over that time. A recording played back through a
// second instance, and an instant replay of the live session while it goes on, give the console
// the sweeps it saw live.

#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// One sweep as the console or the file holds it.
struct Sweep {
    uint32_t time;
    std::vector<uint8_t> points;
    bool operator==(const Sweep&) const = default;
};

Sweep sweepOf(const HwFftData& r)
{
    Sweep s{static_cast<uint32_t>(r.timeStamp), {}};
    for (uint32_t i = 0; r.data && i < r.count; ++i)
        s.points.push_back(r.data[i]);
    return s;
}

// The console's view of one stream: every sweep in order, and which arrived while recording.
class SweepLog : public NotificationCallback {
public:
    void notify() override
    {
        const auto* r = dynamic_cast<const HwFftData*>(payload.get());
        if (!r)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        sweeps.push_back(sweepOf(*r));
        if (recording)
            whileRecording.push_back(sweeps.size() - 1);
    }
    std::mutex mutex_;
    std::vector<Sweep> sweeps;          // every sweep announced
    std::vector<size_t> whileRecording; // indexes of those announced between start and stop
    bool recording = false;             // under mutex_
};

class RecordLiveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.ready()); }

    // The sensor of the instance started, 2.4 and 5 GHz monitored, and band 0's average-power
    // sweeps logged through a real-time FFT buffer.
    static RtFftPlotBuffer* monitorAndLog(Orvex* instance, std::shared_ptr<SweepLog> log)
    {
        bool master = false;
        EXPECT_EQ(instance->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        std::vector<orvex::RfRange> ranges = LiveOrvex::wifiBands();
        EXPECT_TRUE(instance->monitorBands(ranges.data(), static_cast<int>(ranges.size())));
        const orvex::MonitoredBand* band = instance->getMonitoredBand(0);
        return band ? instance->createRtFftPlotBuffer(0, band->low, band->high, 0, std::move(log)) : nullptr;
    }
    fs::path pathOf(const std::string& name) const { return daemon.root() / name; }

    LiveOrvex daemon{"orvex_record"}; // the daemon, the instance and this test's folders
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
};

TEST_F(RecordLiveTest, ThirtySecondsOfTheDaemonReadBackSweepForSweep)
{
    Orvex* orvex = daemon.open(console);
    ASSERT_NE(orvex, nullptr);
    bool master = false;
    ASSERT_EQ(daemon.start(&master), 0);
    ASSERT_TRUE(daemon.monitor(LiveOrvex::wifiBands()));
    const orvex::MonitoredBand* band = orvex->getMonitoredBand(0);
    ASSERT_NE(band, nullptr);
    // Average power of 2.4 GHz: the stream recorded with id 2 | (sub-type 2 << 16).
    auto log = std::make_shared<SweepLog>();
    RtFftPlotBuffer* buffer = daemon.keep(orvex->createRtFftPlotBuffer(0, band->low, band->high, 0, log));
    ASSERT_NE(buffer, nullptr);

    const fs::path settings = pathOf("settings.xml");
    writeBytes(settings, {'<', 's', '/', '>'});
    const fs::path file = pathOf("live.jrf");
    ASSERT_EQ(orvex->startRecording(file.wstring().c_str(), settings.wstring().c_str(), 0, 0, 0, nullptr), 0);
    {
        std::lock_guard<std::mutex> guard(log->mutex_);
        log->recording = true;
    }
    // 30 s at least, and on a loaded machine (fewer sweeps a second) until ten sweeps came.
    const auto end = std::chrono::steady_clock::now() + 30s;
    const auto latest = end + 90s;
    const auto enoughSweeps = [&] {
        std::lock_guard<std::mutex> guard(log->mutex_);
        return log->whileRecording.size() >= 10;
    };
    while (std::chrono::steady_clock::now() < end || (!enoughSweeps() && std::chrono::steady_clock::now() < latest)) {
        std::this_thread::sleep_for(200ms);
        CaptureInfo info;
        ASSERT_TRUE(orvex->getCaptureInfo(&info));
        ASSERT_EQ(info.stopCause, 0);
    }
    {
        std::lock_guard<std::mutex> guard(log->mutex_);
        log->recording = false;
    }
    orvex->stopRecordOrPlayback();

    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_GE(read.endTime - read.startTime, 29u);
    // Three FFT kinds of two bands and the device streams (no air quality: no channel is defined).
    EXPECT_GE(read.streamIndex.size(), 8u);
    EXPECT_EQ(read.streamIndex.count(capture::kDeviceStatsCacheId), 1u);
    EXPECT_EQ(read.streamIndex.count(capture::kChannelSummaryCacheId), 1u);
    const auto it = read.streamIndex.find(capture::hwFftStreamId(0, qeb::HWFFT_SUBTYPE_2));
    ASSERT_NE(it, read.streamIndex.end());
    std::vector<Sweep> recorded;
    ASSERT_EQ(std::fseek(read.file, static_cast<long>(it->second.messagesOffset), SEEK_SET), 0);
    for (uint32_t i = 0; i < it->second.messageCount; ++i) {
        uint32_t head[2];
        ASSERT_EQ(std::fread(head, 4, 2, read.file), 2u);
        const long body = std::ftell(read.file);
        HwFftData r;
        ASSERT_TRUE(RecordBodies::diskIO(std::fread, read.file, 1, 22, r));
        ASSERT_EQ(std::ftell(read.file) - body, static_cast<long>(head[1]));
        // The body holds the points; the time is the message's.
        r.timeStamp = static_cast<int32_t>(head[0]);
        recorded.push_back(sweepOf(r));
    }

    std::lock_guard<std::mutex> guard(log->mutex_);
    ASSERT_GE(log->whileRecording.size(), 10u) << "sweeps in 30 s";
    ASSERT_FALSE(recorded.empty());
    // The file's sweeps are a run of the console's, from the first to the last, and that run
    // holds every sweep that arrived while the recording ran.
    const auto first = std::find(log->sweeps.begin(), log->sweeps.end(), recorded.front());
    ASSERT_NE(first, log->sweeps.end()) << "the first recorded sweep was seen by the console";
    const size_t at = static_cast<size_t>(first - log->sweeps.begin());
    ASSERT_LE(at + recorded.size(), log->sweeps.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), first)) << "same sweeps, same order";
    EXPECT_EQ(recorded.back(), log->sweeps[at + recorded.size() - 1]);
    EXPECT_LE(at, log->whileRecording.front());
    EXPECT_GE(at + recorded.size() - 1, log->whileRecording.back());
    EXPECT_LE(recorded.size(), log->whileRecording.size() + 2) << "at most one sweep more at either end";

    const ToolRun tool = runCapinfo(file);
    EXPECT_EQ(tool.status, 0) << tool.out;
    EXPECT_NE(tool.out.find("streams: " + std::to_string(read.streamIndex.size())), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find("0x00020002 hardware FFT, band 0, sub-type 2: init"), std::string::npos) << tool.out;
}

// Waits (bounded) until the log holds at least n sweeps; a loaded machine gives fewer sweeps a
// second, so the tests wait for sweeps rather than for seconds.
bool waitForSweeps(SweepLog& log, size_t n, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(log.mutex_);
            if (log.sweeps.size() >= n)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Waits (bounded) until the log holds n sweeps more than it did at the call.
bool waitForMoreSweeps(SweepLog& log, size_t n, std::chrono::seconds limit)
{
    size_t now = 0;
    {
        std::lock_guard<std::mutex> guard(log.mutex_);
        now = log.sweeps.size();
    }
    return waitForSweeps(log, now + n, limit);
}

// Waits (bounded) until the playback instance's position reaches the end of its capture.
bool playToEnd(Orvex* player, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        CaptureInfo info;
        if (!player->getCaptureInfo(&info))
            return false;
        if (info.currentTime >= info.endTime)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The played sweeps are a run of the live ones, in order, and not empty.
void expectRunOf(const std::vector<Sweep>& played, const std::vector<Sweep>& live)
{
    ASSERT_FALSE(played.empty());
    const auto first = std::find(live.begin(), live.end(), played.front());
    ASSERT_NE(first, live.end()) << "the first played sweep was seen live (time " << played.front().time << ")";
    const size_t at = static_cast<size_t>(first - live.begin());
    ASSERT_LE(at + played.size(), live.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), first)) << "same sweeps, same order";
}

// A session of the daemon recorded and then played back, unpaced, through an instance over the
// capture: the playback's buffer is told of the very sweeps the recording holds, which are those
// the console saw live.
TEST_F(RecordLiveTest, ARecordedSessionPlaysBackWithTheSweepsSeenLive)
{
    Orvex* orvex = daemon.open(console);
    ASSERT_NE(orvex, nullptr);
    auto live = std::make_shared<SweepLog>();
    ASSERT_NE(daemon.keep(monitorAndLog(orvex, live)), nullptr);
    const fs::path settings = pathOf("settings.xml");
    writeBytes(settings, {'<', 's', '/', '>'});
    const fs::path file = pathOf("session.jrf");
    ASSERT_EQ(orvex->startRecording(file.wstring().c_str(), settings.wstring().c_str(), 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(waitForMoreSweeps(*live, 6, 120s)) << "the session recorded";
    orvex->stopRecordOrPlayback();
    daemon.close();

    auto replayConsole = std::make_shared<RecordingNotification>();
    orvex = daemon.open(replayConsole, file.wstring().c_str());
    ASSERT_NE(orvex, nullptr);
    auto played = std::make_shared<SweepLog>();
    ASSERT_NE(daemon.keep(monitorAndLog(orvex, played)), nullptr);
    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    const auto it = read.streamIndex.find(capture::hwFftStreamId(0, qeb::HWFFT_SUBTYPE_2));
    ASSERT_NE(it, read.streamIndex.end());
    orvex->setPlaybackRate(0);
    orvex->resumePlayback();
    ASSERT_TRUE(playToEnd(orvex, 60s));
    // The position reaches a second before that second's messages are handed on.
    ASSERT_TRUE(waitForSweeps(*played, it->second.messageCount, 30s))
        << played->sweeps.size() << " of " << it->second.messageCount << " recorded sweeps played";
    std::lock_guard<std::mutex> liveGuard(live->mutex_);
    std::lock_guard<std::mutex> playedGuard(played->mutex_);
    EXPECT_EQ(played->sweeps.size(), it->second.messageCount) << "every recorded sweep is played";
    EXPECT_GE(played->sweeps.size(), 4u) << "the sweeps recorded, give or take one at either end";
    expectRunOf(played->sweeps, live->sweeps);

    // The playback example prints, once a capture second, what live_spectrum prints of a session.
    const ToolRun example = runTool(PLAYBACK_PROGRAM, {file.string(), "--rate", "0"});
    EXPECT_EQ(example.status, 0) << example.out;
    EXPECT_NE(example.out.find("(band 0, "), std::string::npos) << example.out;
    const bool recordedSweepShown = std::any_of(played->sweeps.begin(), played->sweeps.end(), [&](const Sweep& s) {
        return example.out.find("sweep time " + std::to_string(s.time) + ":") != std::string::npos;
    });
    EXPECT_TRUE(recordedSweepShown) << example.out;
    EXPECT_NE(example.out.find("sweeps so far"), std::string::npos) << example.out;
    EXPECT_NE(example.out.find("sweeps played"), std::string::npos) << example.out;
}

// Instant replay of the daemon's session: the replay instance plays the sweeps of the recent past
// that the live instance received, while the live instance keeps receiving new ones.
TEST_F(RecordLiveTest, AnInstantReplayPlaysWhileTheLiveSessionGoesOn)
{
    Orvex* orvex = daemon.open(console);
    ASSERT_NE(orvex, nullptr);
    auto live = std::make_shared<SweepLog>();
    ASSERT_NE(daemon.keep(monitorAndLog(orvex, live)), nullptr);
    ASSERT_TRUE(orvex->startFifo(120));
    ASSERT_TRUE(waitForMoreSweeps(*live, 6, 120s)) << "the recent past to replay";
    ASSERT_NE(orvex->getOldestFifoTime(), 0);

    const fs::path settings = pathOf("settings.xml");
    writeBytes(settings, {'<', 's', '/', '>'});
    auto replayConsole = std::make_shared<RecordingNotification>();
    Orvex* replay = enterReplay(replayConsole, settings.wstring().c_str(), 1, nullptr);
    ASSERT_NE(replay, nullptr);
    RtFftPlotBuffer* replayBuffer = nullptr;
    struct Release {
        Orvex*& instance;
        RtFftPlotBuffer*& buffer;
        ~Release()
        {
            if (buffer)
                buffer->close();
            if (instance)
                shutdownOrvex(instance);
        }
    } release{replay, replayBuffer};
    size_t liveAtReplay = 0;
    {
        std::lock_guard<std::mutex> guard(live->mutex_);
        liveAtReplay = live->sweeps.size();
    }
    auto played = std::make_shared<SweepLog>();
    replayBuffer = monitorAndLog(replay, played);
    ASSERT_NE(replayBuffer, nullptr);
    replay->setPlaybackRate(0);
    replay->resumePlayback();
    ASSERT_TRUE(playToEnd(replay, 60s));

    // The live session goes on meanwhile.
    ASSERT_TRUE(waitForMoreSweeps(*live, 3, 60s)) << "the live instance stopped receiving";
    std::lock_guard<std::mutex> liveGuard(live->mutex_);
    std::lock_guard<std::mutex> playedGuard(played->mutex_);
    EXPECT_GE(played->sweeps.size(), 4u) << "the sweeps since the ring started, give or take one at either end";
    expectRunOf(played->sweeps, live->sweeps);
    // The replay ends where the live session was when it was asked for.
    EXPECT_LE(played->sweeps.size(), liveAtReplay);
}

} // namespace

namespace {

// live_spectrum recording for at most 90 s as a person runs it (prefix: what it runs under); its
// output and exit status. onRecording runs once it has recorded for three seconds.
ToolRun runLiveSpectrum(const std::string& prefix, const fs::path& capture, std::function<void()> onRecording)
{
    // A daemon of its own, on ports of its own.
    const std::string ports = std::to_string(LocalDaemon::freePort()) + "," + std::to_string(LocalDaemon::freePort());
    const std::string command = "timeout 150 " + prefix + LIVE_SPECTRUM_PROGRAM " 90 --sensor-ports " + ports +
                                " --record '" + capture.string() + "' </dev/null 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {-1, {}};
    std::string out;
    char line[2048];
    int seconds = -1; // since it said it records
    while (std::fgets(line, sizeof line, p)) {
        out += line;
        if (std::strstr(line, "live_spectrum: recording to"))
            seconds = 0;
        else if (seconds >= 0 && std::strstr(line, "sweeps so far"))
            ++seconds;
        if (onRecording && seconds >= 3) {
            onRecording();
            onRecording = nullptr;
        }
    }
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A recording under a file-size limit, and one onto a small disk that fills while it records:
// live_spectrum says so in words and ends non-zero, and what it recorded is kept (capinfo then
// finds a whole file, completing it when the stop could not).
TEST_F(RecordLiveTest, LiveSpectrumSaysTheDiskFilledOrTheSizeLimitWasReached)
{
    struct Case {
        const char* name;
        bool smallDisk;
        const char* said;
    };
    const Case cases[] = {
        {"file-size limit", false, "could not be written: the file size limit was reached"},
        // Either the recorder sees the space go first and stops, or a write fails first.
        {"full disk", true, "full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TmpfsMount> disk;
        fs::path file = pathOf("limited.jrf");
        if (c.smallDisk) {
            disk = std::make_unique<TmpfsMount>("12m");
            if (!disk->mounted()) {
                std::printf("skipped: a tmpfs cannot be mounted here (needs the right to mount)\n");
                continue;
            }
            file = disk->file("full.jrf");
        }
        const ToolRun run = runLiveSpectrum(c.smallDisk ? "" : "prlimit --fsize=60000 ", file, [&] {
            if (disk)
                EXPECT_TRUE(fillUp(disk->file("filler")));
        });
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        ASSERT_TRUE(fs::exists(file)) << run.out;
        if (disk)
            fs::remove(disk->file("filler")); // room again, as a person would make it
        const ToolRun info = runCapinfo(file);
        EXPECT_EQ(info.status, 0) << run.out << info.out;
        PlaybackData read(file.wstring());
        ASSERT_EQ(read.parseHeader(), 0) << run.out << info.out;
        EXPECT_GE(read.streamIndex.size(), 8u);
        const auto it = read.streamIndex.find(capture::hwFftStreamId(0, qeb::HWFFT_SUBTYPE_2));
        ASSERT_NE(it, read.streamIndex.end());
        EXPECT_GT(it->second.messageCount, 0u) << "the sweeps before the error are kept";
    }
}

} // namespace
