/*
 * Builds small capture files and plays them through PlaybackController, checking what reaches the
 * requests, the tasks and the notification callback. writeCapture assembles a capture from side
 * files, one per stream; open() writes it, opens the player, takes both bands and attaches the
 * recording requests. A test then seeks or plays and compares the recorded times with the offsets
 * from kStart at which writeCapture placed them. The damage tests locate messages with a
 * PlaybackData reader, change bytes on disk and open the file again. Streams have to be released
 * before the player, and the player before its file is rewritten.
 */
#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/testsupport/TestRequests.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/testsupport/LogCapture.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Start time of the captures written here. Seeks take offsets from it while positions and record
// times are absolute, so a seek to 40 ends at position 1,000,040.
constexpr uint32_t kStart = 1'000'000;

// A hardware FFT request as the library's: a stream object with an id whose records and init
// blocks the test reads back.
class TestFftRequest : public ServerStream, public HardwareFftRequest {
public:
    // The subtype is the one writeCapture gives its sweeps.
    explicit TestFftRequest(int id) : id_(id) { subType = qeb::HWFFT_SUBTYPE_0; }
    int getRequestType() override { return requestType(); }
    int getStreamId() override { return id_; }
    void deserialize(FILE* file, short, short) override
    {
        // Guards the fields against playback delivering on a thread other than the one the test
        // reads from.
        std::lock_guard<std::mutex> guard(mutex);
        ++initsRestored;
        // Reads one byte, the whole init block that writeCapture stores for an FFT stream, so a
        // correct restore leaves 'I' here. The initial -1 equals EOF and cannot be mistaken for
        // it.
        initByte = std::fgetc(file);
    }
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        times.push_back(static_cast<uint32_t>(msg->timeStamp));
    }
    // Returns a copy made under the lock, so a test can compare it while playback goes on adding
    // times.
    std::vector<uint32_t> received()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return times;
    }
    std::mutex mutex;
    std::vector<uint32_t> times; // record times in delivery order
    int initsRestored = 0;
    int initByte = -1;

private:
    int id_;
};

class TestInterfererRequest : public ServerStream, public QebStreamRequest {
public:
    // Type 6 is also the key under which writeCapture stores the interferer block, and getStreamId
    // returns the same number.
    TestInterfererRequest() : QebStreamRequest(static_cast<qeb::RequestType>(6)) {}
    int getRequestType() override { return 6; }
    int getStreamId() override { return 6; }
    void notify(QebEvent*) override {}
    // Counts without keeping the records, so an atomic is enough and no mutex is needed.
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override { ++received; }
    std::atomic<int> received{0};
};

// Counts its runs and resets with their times.
class TestTask : public OrvexTask {
public:
    void run(time_t now) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back("run " + std::to_string(now - kStart));
    }
    void reset(time_t start) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back("reset " + std::to_string(start - kStart));
    }
    // Empties the log as it returns it, so a second check sees just the runs and resets since the
    // first. The rewind test relies on this to find exactly "reset 0" and "run 0" after its
    // backward seek.
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto out = log;
        log.clear();
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> log;
};

// A monitored band of the capture: its body with the update interval, edges and points set.
void makeBand(MonitoredBand& band, uint32_t updateMs, uint32_t left, uint32_t right)
{
    std::vector<uint8_t> body(41, 0);
    putU32(body, 0, updateMs);
    putU32(body, 17, left);
    putU32(body, 21, right);
    putU32(body, 33, 2);
    // The stream reads straight from the vector's memory, so body must not be resized or destroyed
    // before fclose.
    FILE* f = fmemopen(body.data(), body.size(), "rb");
    ASSERT_TRUE(RecordBodies::diskIO(std::fread, f, 1, 22, band));
    std::fclose(f);
}

// A capture of `sweeps` seconds: band A (2.4 GHz, updated every second) and band B with the same
// centre (every 500 ms), an FFT stream 0x2 of one sweep a second on A, an FFT stream 0x102 on B
// and interferer events at +5 and +20.
fs::path writeCapture(const TempFolder& dir, uint32_t sweeps, const std::string& name = "play.jrf")
{
    SmallSession s;
    PlaybackMonitoredBand a, b;
    makeBand(a, 1000, 2'400'000, 2'500'000);
    makeBand(b, 500, 2'420'000, 2'480'000);
    // The header holds pointers to these local bands, so they must live until writeStart has run.
    // Their order matters too: open() expects A to be handed out before B.
    s.header.monitoredBands = {&a, &b};
    s.header.startTime = kStart;
    const fs::path path = dir.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    // The checks here are EXPECTs because a function that returns a path cannot use ASSERT.
    EXPECT_EQ(CaptureFileWriter::writeStart(f, s.header), CaptureFileWriter::Result::ok);
    // Each stream is collected in its own file beside the capture, and writeEnd joins them into it
    // under their ids.
    StreamBlockFile fftA(path.string() + ".a"), fftB(path.string() + ".b"), interferers(path.string() + ".i");
    for (StreamBlockFile* block : {&fftA, &fftB})
        block->writeInit([](FILE* out) { return std::fputc('I', out) != EOF; });
    // The interferer stream has no init content, unlike the FFT streams with their single 'I'.
    interferers.writeInit(nullptr);
    // Sweeps lie at +0 to +(sweeps - 1), while the end time given to writeEnd is +sweeps. With 60
    // sweeps the last is at +59 and the capture ends at +60.
    for (uint32_t i = 0; i < sweeps; ++i) {
        HwFftData sweep(kStart + i, qeb::HWFFT_SUBTYPE_0);
        sweep.count = 2;
        // The first point carries the sweep number cut to a byte, so it wraps to 0 at sweep 256.
        // Two points match the 2 that makeBand sets.
        sweep.data.reset(new uint8_t[2]{static_cast<uint8_t>(i), 1});
        for (StreamBlockFile* block : {&fftA, &fftB})
            block->addMessage(kStart + i, [&](FILE* out) { return RecordBodies::diskIO(diskWrite, out, 1, 22, sweep); });
    }
    // Both events are written whatever the length, so in a capture of 3 sweeps they lie after its
    // end time.
    for (uint32_t at : {5u, 20u}) {
        InterfererEventData event(kStart + at);
        event.eventType = 1;
        interferers.addMessage(kStart + at,
                               [&](FILE* out) { return RecordBodies::diskIO(diskWrite, out, 1, 22, event); });
    }
    EXPECT_GT(CaptureFileWriter::writeEnd(f, kStart + sweeps, {{0x2u, &fftA}, {0x102u, &fftB}, {6u, &interferers}}),
              0);
    std::fclose(f);
    return path;
}

// Members are destroyed in reverse order, so the streams go first, then the player, and after them
// the task, requests and relay that the player was given. Moving player above those would leave it
// pointing at destroyed objects for a moment.
class PlaybackControllerTest : public ::testing::Test {
protected:
    // Opened, both bands monitored, streams on them and the interferer stream open.
    void open(uint32_t sweeps)
    {
        // Writes the capture anew under the same name on each call, which undoes any damage an
        // earlier case made.
        path = writeCapture(dir, sweeps);
        player = std::make_unique<PlaybackController>(path.wstring(), &relay, false);
        bool master = false;
        ASSERT_EQ(player->openSensor(&master, nullptr, nullptr, 0, nullptr, false), 0);
        EXPECT_TRUE(master);
        RadioBand** radio = player->getRadioBands(false);
        ASSERT_NE(radio, nullptr);
        ASSERT_NE(radio[0], nullptr);
        // The request's centre is (2,400,000 + 2,500,000) / 2 = 2,450,000 kHz. Band B's is
        // (2,420,000 + 2,480,000) / 2, the same value, so one request matches both bands and
        // successive calls hand out A and then B.
        TestMonBandRequest request(qeb::ANTENNA_DEFAULT, 2'400'000, 2'500'000, 1000, 25);
        bandA = radio[0]->beginMonitoring(&request);
        bandB = radio[0]->beginMonitoring(&request);
        ASSERT_NE(bandA, nullptr);
        ASSERT_NE(bandB, nullptr);
        EXPECT_EQ(bandA->getUpdateMs(), 1000u) << "the first band with that centre first";
        EXPECT_EQ(radio[0]->beginMonitoring(&request), nullptr) << "each band is handed out once";
        streamA.reset(bandA->createStream(&fftA));
        streamB.reset(bandB->createStream(&fftB));
        streamInt.reset(player->createEventStream(&interferers));
        ASSERT_TRUE(streamA && streamB && streamInt);
        player->setTaskList({&task});
    }
    // Releases the streams before the player that supplied them. The damage tests also call this
    // in mid-test to close the capture; a second run finds null pointers and does nothing.
    void TearDown() override
    {
        streamA.reset();
        streamB.reset();
        streamInt.reset();
        player.reset();
    }
    // Polls every 2 ms for at most 30 seconds. The condition is tested once more after the loop,
    // so one that comes true right at the deadline still counts.
    bool waitUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return done();
    }

    TempFolder dir;
    fs::path path;
    // Must be declared before relay, which is initialised from it. The damage tests replace it
    // through setCallback, so each case counts its notices from zero.
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
    NotificationRelay relay{console};
    TestFftRequest fftA{0x2};
    TestFftRequest fftB{0x102};
    TestInterfererRequest interferers;
    TestTask task;
    std::unique_ptr<PlaybackController> player;
    MonitoredBand* bandA = nullptr;
    MonitoredBand* bandB = nullptr;
    QebStreamPtr streamA, streamB, streamInt;
};

TEST_F(PlaybackControllerTest, TheSensorFaceAnswersFromTheCapture)
{
    open(3);
    EXPECT_EQ(player->getWifiNICs()->nicCount, 0u);
    EXPECT_EQ(player->getSensorStatus()->description, L"platform");
    int clients = 0;
    EXPECT_NE(player->getClients(&clients), nullptr);
    EXPECT_EQ(clients, 1);
    // No stream was written under this id, so there is nothing to attach to and the result is
    // null.
    TestFftRequest missing(0x30002);
    EXPECT_EQ(player->createEventStream(&missing), nullptr) << "no block with that id";
    CaptureInfo info;
    player->getCaptureInfo(&info);
    // Opening leaves the position at the start. The end is +3, one second after the last of the
    // three sweeps, and the init time of 100 comes from the fixture's session, since writeCapture
    // sets only the start time.
    EXPECT_EQ(info.currentTime, kStart);
    EXPECT_EQ(info.endTime, kStart + 3);
    EXPECT_EQ(info.initTime, 100u);
    EXPECT_STREQ(info.tzname[0], "CET");
    EXPECT_TRUE(fftA.received().empty()) << "nothing before a play or a seek";
}

// From the start, a seek to +40 runs the tasks at +15 and +30 and ends at +40; a seek back
// rewinds (tasks reset, init blocks restored, tasks run at the start) and delivers again.
TEST_F(PlaybackControllerTest, SeekRunsTheTasksOnTheWayAndRewindsBackwards)
{
    open(60);
    ASSERT_TRUE(player->seek(40));
    EXPECT_EQ(player->position(), kStart + 40);
    // The next run would be due at +45, beyond the target, so two entries are expected.
    EXPECT_EQ(task.taken(), (std::vector<std::string>{"run 15", "run 30"}));
    EXPECT_EQ(fftA.initsRestored, 0) << "a forward seek restores nothing";
    const auto first = fftA.received();
    // Both ends count: +0 to +40 are 41 sweeps.
    ASSERT_EQ(first.size(), 41u);
    EXPECT_EQ(first.back(), kStart + 40);
    EXPECT_EQ(fftB.received().size(), 41u) << "a band updated faster than once a second reads every sweep";
    EXPECT_EQ(interferers.received, 2);
    // Zero means that no event lies ahead; the last one, at +20, is already behind the position.
    EXPECT_EQ(player->getNextInterfererEventTime(), 0u);

    // The second seek goes from +40 to +10. It should add 11 sweeps, +0 to +10, after the 41
    // already recorded, which puts the first repeated sweep at index 41. The tasks run at the
    // start but not again on the way, as +15 is not reached.
    ASSERT_TRUE(player->seek(10));
    EXPECT_EQ(player->position(), kStart + 10);
    EXPECT_EQ(task.taken(), (std::vector<std::string>{"reset 0", "run 0"}));
    EXPECT_EQ(fftA.initsRestored, 1);
    EXPECT_EQ(fftA.initByte, 'I');
    const auto again = fftA.received();
    ASSERT_EQ(again.size(), 41u + 11u);
    EXPECT_EQ(again[41], kStart);
    EXPECT_EQ(again.back(), kStart + 10);
    EXPECT_EQ(player->getNextInterfererEventTime(), kStart + 20);
}

TEST_F(PlaybackControllerTest, InterfererEventQueriesFollowThePosition)
{
    open(30);
    const struct {
        int at;
        bool prev, next;
    } cases[] = {{4, false, true}, {8, false, true}, {9, true, true}, {20, true, false}};
    // Events lie at +5 and +20. At +8 the first is 3 seconds back and does not yet count as
    // previous; at +9 it is 4 seconds back and does. At +20 the event at the position itself is
    // not a next one. The cases ascend, so no seek here rewinds.
    for (const auto& c : cases) {
        ASSERT_TRUE(player->seek(c.at));
        EXPECT_EQ(player->hasPrevInterfererEvent(), c.prev) << c.at;
        EXPECT_EQ(player->hasNextInterfererEvent(), c.next) << c.at;
    }
}

// A seek far into a long capture hands each FFT request only the last 1000 steps' sweeps.
TEST_F(PlaybackControllerTest, ALongSeekSkipsOldSweepsByArithmetic)
{
    open(3000);
    ASSERT_TRUE(player->seek(2999));
    const auto got = fftA.received();
    // The sweeps kept are +2000 to +2999, which is 1000 with both ends counted; +0 to +1999 are
    // left out.
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(got.front(), kStart + 2000);
    EXPECT_EQ(got.back(), kStart + 2999);
}

// Playing at 1 ms per capture second reaches the end, pulses once per second and stops there.
TEST_F(PlaybackControllerTest, PlayTicksToTheEndAtTheRate)
{
    open(20);
    player->setPlaybackRate(0);
    // Places playback at +0 before it starts, so the ticks lead from +1 to +20 and give 20 pulses.
    ASSERT_TRUE(player->seek(0));
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->position() == kStart + 20; }));
    // Waits separately for the pulses, because the last notice may arrive after the position has
    // already reached the end.
    ASSERT_TRUE(waitUntil([&] { return console->count() == 20; })) << console->count();
    EXPECT_EQ(console->seen()[0].msg, L"Playback Pulse");
    EXPECT_EQ(console->seen()[0].code, 2);
    // The sweeps are at +0 to +19. The second at +20 ends the capture and has none, so there are
    // 20 in spite of 21 positions.
    EXPECT_EQ(fftA.received().size(), 20u);
    // Paused, a seek still works and no tick follows it; past the end it stops at the end.
    player->pause();
    ASSERT_TRUE(player->seek(5));
    EXPECT_EQ(player->position(), kStart + 5);
    // The offset is far past the 20 seconds recorded. The seek still succeeds and the position is
    // held at the end time.
    ASSERT_TRUE(player->seek(1'000'000'000));
    EXPECT_EQ(player->position(), kStart + 20);
}

TEST_F(PlaybackControllerTest, SaveAsReplacesTheTargetOrLeavesEverythingOnFailure)
{
    open(5);
    const fs::path target = dir.file("kept.jrf");
    writeBytes(target, {'o', 'l', 'd'});
    // The folder does not exist, so the save has to fail, and the player must stay usable because
    // the next save is made from it.
    EXPECT_FALSE(player->saveAs(dir.file("no-folder/x.jrf").wstring()));
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_TRUE(player->saveAs(target.wstring()));
    // The copy is byte for byte the capture that was opened, and that file is still in place to
    // compare with.
    EXPECT_EQ(readBytes(target), readBytes(path));
    ASSERT_TRUE(player->seek(4));
    // Nothing was played before the save, so the five sweeps, +0 to +4, are all delivered after
    // it.
    EXPECT_EQ(fftA.received().size(), 5u) << "plays on from the saved file";
}

// One damaged message of FFT stream 0x2 is reported (a notice and a log line naming the stream
// and the message's offset) and stepped over: every other sweep of the stream still plays, and
// the other streams do not notice.
TEST_F(PlaybackControllerTest, ADamagedMessageIsReportedAndTheRestOfItsStreamPlays)
{
    struct Case {
        const char* what;
        uint32_t message;     // which message of the stream is damaged
        size_t field;         // byte of the message changed (0 time, 4 length, 8 on: payload)
        uint32_t value;
        const char* reason;   // what the report says
    };
    const Case cases[] = {
        {"length beyond the block", 20, 4, 0x7FFFFFFF, "length beyond its block"},
        {"length of the first message", 0, 4, 0x00FFFFFF, "length beyond its block"},
        {"length one short", 20, 4, 9, "unreadable record"},
        {"time after the end", 20, 0, 0xFFFFFFFF, "time after the capture's end"},
        {"point count beyond the limit", 20, 16, 0xFFFFFFFF, "unreadable record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes the previous case's player before its capture is rewritten and its callback
        // replaced.
        TearDown();
        console = std::make_shared<RecordingNotification>();
        relay.setCallback(console);
        // The requests outlive the cases, so the times of the last one must go. No player exists
        // at this point, so the mutex is not taken.
        fftA.times.clear();
        fftB.times.clear();
        open(60);
        // Only the freshly written file is wanted from open(); the player is closed so that the
        // bytes can be changed underneath.
        TearDown();
        // Damage the capture, then open it again.
        int64_t at = 0;
        {
            // This reader serves to find the stream's offsets and is gone at the end of the block,
            // before the controller opens the damaged file.
            PlaybackData read(path.wstring());
            ASSERT_EQ(read.parseHeader(), 0);
            const StreamIndexEntry& entry = read.streamIndex.at(0x2);
            std::vector<uint8_t> bytes = readBytes(path);
            // A message is a 4-byte time, a 4-byte payload length and the payload. All sweeps have
            // two points and so equal sizes, which lets the first length place the others: message
            // 20 starts 20 * (8 + payload) bytes after the first.
            const uint32_t payload = getU32(bytes, static_cast<size_t>(entry.messagesOffset) + 4);
            at = entry.messagesOffset + static_cast<int64_t>(c.message) * (8 + payload);
            putU32(bytes, static_cast<size_t>(at) + c.field, c.value);
            writeBytes(path, bytes);
        }
        // Has to exist before the capture is opened, so that a line logged during opening or
        // seeking is collected.
        LogCapture log("bv.serialize");
        // Repeats the steps of open(), which cannot be used here because it would write an
        // undamaged capture over this one. The interferer stream and the task are left out.
        player = std::make_unique<PlaybackController>(path.wstring(), &relay, false);
        bool master = false;
        ASSERT_EQ(player->openSensor(&master, nullptr, nullptr, 0, nullptr, false), 0);
        RadioBand** radio = player->getRadioBands(false);
        TestMonBandRequest request(qeb::ANTENNA_DEFAULT, 2'400'000, 2'500'000, 1000, 25);
        bandA = radio[0]->beginMonitoring(&request);
        bandB = radio[0]->beginMonitoring(&request);
        streamA.reset(bandA->createStream(&fftA));
        streamB.reset(bandB->createStream(&fftB));
        ASSERT_TRUE(streamA && streamB);

        ASSERT_TRUE(player->seek(59));
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < 60; ++i)
            if (i != c.message) expected.push_back(kStart + i);
        // Comparing the whole vector also catches a sweep delivered twice or out of order, not
        // just a missing one.
        EXPECT_EQ(fftA.received(), expected);
        EXPECT_EQ(fftB.received().size(), 60u);
        char where[64];
        // The id is expected as eight hex digits and the offset in decimal, counted from the start
        // of the file to the damaged message's time field.
        std::snprintf(where, sizeof where, "stream 0x00000002 at offset %lld", static_cast<long long>(at));
        const auto lines = log.messages();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(where) != std::string::npos && line.find(c.reason) != std::string::npos;
        })) << where;
        const auto seen = console->seen();
        const auto notices = std::count_if(seen.begin(), seen.end(), [&](const auto& n) {
            // The text is widened character by character, which works because it is plain ASCII.
            return n.status == 2 && n.code == capture::kDamagedMessageCode &&
                   n.msg.find(std::wstring(where, where + std::strlen(where))) != std::wstring::npos;
        });
        EXPECT_EQ(notices, 1);
        // A rewind meets the damage again without a second notice.
        ASSERT_TRUE(player->seek(10));
        // Compares with the total taken before the rewind, so a new notice of any kind would fail,
        // not just a repeated one.
        EXPECT_EQ(console->seen().size(), seen.size());
    }
}

// Zeros, times of 0 and a block cut short in FFT stream 0x2 are told as damage (a notice naming
// the stream and the reason) wherever playback starts, and every message outside the damage plays.
TEST_F(PlaybackControllerTest, ZeroedAndCutShortRegionsAreReportedAsDamage)
{
    enum Kind { zeros, zerosFromInsideAMessage, timeZero, countBeyondTheBlock, lastMessageCutShort };
    struct Case {
        const char* what;
        Kind kind;
        // Both ends are included. For the count case, 60 to 64 are messages that were never
        // written, so all 60 real sweeps are still required to play.
        uint32_t first, last; // messages damaged
        const char* reason;
    };
    const Case cases[] = {
        {"a run of zeroed messages", zeros, 10, 14, "zeros where messages were"},
        {"the first messages zeroed", zeros, 0, 2, "zeros where messages were"},
        {"the last messages zeroed", zeros, 55, 59, "zeros where messages were"},
        {"zeros from inside a message", zerosFromInsideAMessage, 10, 13, "Damaged message"},
        {"a run of time-0 messages", timeZero, 30, 32, "time before the capture's start"},
        {"a count beyond the block", countBeyondTheBlock, 60, 64, "the block ends 5 of its 65 messages short"},
        {"the last message cut short", lastMessageCutShort, 59, 59, "length beyond its block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        console = std::make_shared<RecordingNotification>();
        relay.setCallback(console);
        fftA.times.clear();
        fftB.times.clear();
        open(60);
        TearDown();
        {
            PlaybackData read(path.wstring());
            ASSERT_EQ(read.parseHeader(), 0);
            const StreamIndexEntry& entry = read.streamIndex.at(0x2);
            std::vector<uint8_t> bytes = readBytes(path);
            const size_t first = static_cast<size_t>(entry.messagesOffset);
            const size_t message = 8 + getU32(bytes, first + 4);
            // Gives the start of message i. For i = 60 it is the end of the last message, which
            // the case zeroing 55 to 59 uses as its limit.
            const auto at = [&](uint32_t i) { return first + i * message; };
            switch (c.kind) {
            case zeros:
                std::fill(bytes.begin() + at(c.first), bytes.begin() + at(c.last + 1), 0);
                break;
            case zerosFromInsideAMessage:
                // Neither edge falls on a message boundary: message 10 keeps its time, its length
                // and one payload byte, and message 13 loses the first three bytes of its time.
                std::fill(bytes.begin() + at(c.first) + 9, bytes.begin() + at(c.last) + 3, 0);
                break;
            case timeZero:
                // Just the time is cleared. The length stays valid, so the message can still be
                // measured and stepped over.
                for (uint32_t i = c.first; i <= c.last; ++i)
                    putU32(bytes, at(i), 0);
                break;
            case countBeyondTheBlock:
                // The message count is the 4-byte field right before the first message. Set to 65
                // with 60 messages present, it gives the 5 missing ones that the reason names.
                putU32(bytes, first - 4, 65);
                break;
            case lastMessageCutShort:
                // The new length is the size of the whole message, 8 more than its payload, so the
                // last message claims to run 8 bytes past the end of its block.
                putU32(bytes, at(c.last) + 4, static_cast<uint32_t>(message));
                break;
            }
            writeBytes(path, bytes);
        }
        player = std::make_unique<PlaybackController>(path.wstring(), &relay, false);
        bool master = false;
        ASSERT_EQ(player->openSensor(&master, nullptr, nullptr, 0, nullptr, false), 0);
        RadioBand** radio = player->getRadioBands(false);
        TestMonBandRequest request(qeb::ANTENNA_DEFAULT, 2'400'000, 2'500'000, 1000, 25);
        bandA = radio[0]->beginMonitoring(&request);
        bandB = radio[0]->beginMonitoring(&request);
        streamA.reset(bandA->createStream(&fftA));
        streamB.reset(bandB->createStream(&fftB));
        ASSERT_TRUE(streamA && streamB);
        // A seek to a second: the damage is told before playback reaches it.
        ASSERT_TRUE(player->seek(1));
        const auto told = [&] {
            const auto seen = console->seen();
            return std::any_of(seen.begin(), seen.end(), [&](const auto& n) {
                return n.status == 2 && n.code == capture::kDamagedMessageCode &&
                       n.msg.find(L"stream 0x00000002") != std::wstring::npos &&
                       n.msg.find(std::wstring(c.reason, c.reason + std::strlen(c.reason))) != std::wstring::npos;
            });
        };
        EXPECT_TRUE(told());
        ASSERT_TRUE(player->seek(59));
        const std::vector<uint32_t> received = fftA.received();
        // Only sweeps outside the damaged range are required. Whether one inside it still arrives
        // is left open, because some are damaged only in part.
        for (uint32_t i = 0; i < 60; ++i)
            if (i < c.first || i > c.last)
                EXPECT_NE(std::find(received.begin(), received.end(), kStart + i), received.end()) << i;
        // No time made up from damaged bytes may get through: whatever is delivered must lie
        // within +0 to +59.
        for (uint32_t t : received)
            EXPECT_TRUE(t >= kStart && t < kStart + 60) << t;
        EXPECT_EQ(fftB.received().size(), 60u) << "the other stream plays whole";
    }
}

// playback_spectrum says in a line what is wrong: damage it plays around, a file still being
// recorded (no damage), a file cut short.
TEST(PlaybackSpectrum, TellsDamageAndRefusalsInWords)
{
    enum Kind { zeroed, recorded, cutShort };
    struct Case {
        const char* what;
        Kind kind;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"zeroed sweeps", zeroed, 0, "damaged capture: Damaged message in capture stream"},
        {"being recorded", recorded, 1, "being recorded"},
        {"cut short", cutShort, 1, "damaged or its recording never stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path path = writeCapture(dir, 20);
        std::vector<uint8_t> bytes = readBytes(path);
        int lock = -1;
        if (c.kind == zeroed) {
            PlaybackData read(path.wstring());
            ASSERT_EQ(read.parseHeader(), 0);
            // Both FFT streams are damaged, so the finding does not depend on which of them the
            // program shows.
            for (uint32_t id : {0x2u, 0x102u}) {
                const StreamIndexEntry& e = read.streamIndex.at(id);
                std::fill(bytes.begin() + e.messagesOffset + 100, bytes.begin() + e.messagesOffset + 180, 0);
            }
            writeBytes(path, bytes);
        } else if (c.kind == recorded) {
            // Holds the file as a recorder would. O_CLOEXEC keeps the descriptor out of the
            // program started below, and LOCK_NB makes a lock that cannot be had fail at once.
            lock = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        } else {
            // The header keeps the old length, so it no longer agrees with a file 30 bytes
            // shorter.
            bytes.resize(bytes.size() - 30);
            writeBytes(path, bytes);
        }
        const ToolRun run = runTool(PLAYBACK_PROGRAM, {path.string(), "--rate", "0"});
        // The lock has to last until the program has finished, or it would find an ordinary
        // capture.
        if (lock >= 0)
            ::close(lock);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        if (c.kind == zeroed)
            EXPECT_NE(run.out.find("the capture is damaged"), std::string::npos) << run.out;
        // A file still being recorded must not be called damaged, in any part of the output.
        if (c.kind == recorded)
            EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;
    }
}

// The capture information names the files extracted from the capture.
TEST_F(PlaybackControllerTest, CaptureInformationListsTheExtractedFiles)
{
    open(3);
    CaptureInfo info;
    player->getCaptureInfo(&info);
    ASSERT_NE(info.settingsFile, nullptr);
    // The bytes are the settings content of the fixture's session, so this shows the extracted
    // copy and not merely that a path is set.
    EXPECT_EQ(readBytes(fs::path(info.settingsFile)), (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_EQ(info.configFileCount, 1u);
    ASSERT_NE(info.configFiles, nullptr);
    ASSERT_NE(info.configFiles[0], nullptr);
    EXPECT_EQ(fs::path(info.configFiles[0]).filename(), "v.xml");
    EXPECT_TRUE(fs::exists(info.configFiles[0]));
    // The list ends with a null pointer after configFileCount entries.
    EXPECT_EQ(info.configFiles[1], nullptr);
}

TEST(PlaybackController, ARefusedCaptureIsNotOpened)
{
    TempFolder dir;
    // Two bytes are too few to hold the format's magic letters, so opening is refused before
    // anything else is read.
    writeBytes(dir.file("bad.jrf"), {'n', 'o'});
    NotificationRelay relay{nullptr};
    PlaybackController player(dir.file("bad.jrf").wstring(), &relay, false);
    bool master = false;
    EXPECT_EQ(player.openSensor(&master, nullptr, nullptr, 0, nullptr, false), 23) << "no capture file";
    // The seek has to return false at once; waiting for playback to confirm it would hang the
    // test.
    EXPECT_FALSE(player.seek(1)) << "no thread to acknowledge";
}

} // namespace
