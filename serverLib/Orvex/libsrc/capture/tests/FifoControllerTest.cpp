// The instant-replay ring on a clock the test moves: which snapshots it keeps, where a replay
// starts, what the replay file holds, and what it leaves behind.

#include "CaptureFixture.h"
#include "FakeServerStream.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/FifoController.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "serverLib/testsupport/fake/FakeOrvexClock.h"
#include "serverLib/testsupport/fake/FakeQeb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr time_t kStart = 1'700'000'000;

struct Message {
    uint32_t time;
    std::vector<uint8_t> payload;
};

// The messages of one stream block of a finished capture.
std::vector<Message> messagesOf(const std::vector<uint8_t>& bytes, const StreamIndexEntry& e)
{
    std::vector<Message> out;
    size_t at = static_cast<size_t>(e.messagesOffset);
    for (uint32_t i = 0; i < e.messageCount && at + 8 <= bytes.size(); ++i) {
        const uint32_t n = getU32(bytes, at + 4);
        if (at + 8 + n > bytes.size())
            break;
        out.push_back({getU32(bytes, at), {bytes.begin() + static_cast<long>(at + 8),
                                           bytes.begin() + static_cast<long>(at + 8 + n)}});
        at += 8 + n;
    }
    return out;
}

std::vector<uint32_t> timesOf(const std::vector<Message>& messages)
{
    std::vector<uint32_t> times;
    for (const Message& m : messages)
        times.push_back(m.time);
    return times;
}

std::string initOf(const std::vector<uint8_t>& bytes, const StreamIndexEntry& e)
{
    return std::string(bytes.begin() + e.initOffset, bytes.begin() + e.initOffset + e.initLength);
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

class FifoControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sensor.addRadioBand(2'400'000, 2'500'000);
        sensor.setWifiNicCount(1);
        bool master = false;
        sensor.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        writeBytes(settings, {'s', 'e', 't'});
    }

    std::unique_ptr<FifoController> makeRing(int intervalSeconds)
    {
        auto ring = std::make_unique<FifoController>(
            [this] {
                RecordController::Library l;
                l.sensor = &sensor;
                l.relay = &relay;
                l.now = [this] { return clock->now(); };
                return l;
            },
            intervalSeconds, clock);
        ring->addStream(&wifi); // added out of id order: the file has them in id order
        ring->addStream(&fft);
        return ring;
    }
    // Starts the ring and waits until its first snapshot is taken and it waits for the next.
    void start(FifoController& ring)
    {
        ASSERT_TRUE(ring.start());
        ASSERT_TRUE(clock->waitForWaiter());
    }
    // The clock moves to start + seconds, the ring takes the snapshot due then.
    void snapshotAt(int seconds, const std::string& fftInit)
    {
        fft.setInit(text(fftInit));
        ASSERT_TRUE(clock->tick(std::chrono::seconds(kStart + seconds - clock->now())));
    }
    void deliverFft(int seconds) { fft.deliver(hwFftRecord(static_cast<int32_t>(kStart + seconds), {1, 2, 3})); }
    int replay(FifoController& ring, fs::path* out)
    {
        std::wstring path;
        const int result = ring.writeReplayFile(settings.wstring().c_str(), 9, nullptr, &path);
        *out = path;
        return result;
    }

    TempFolder dir;
    fs::path settings = dir.file("settings.xml");
    std::shared_ptr<FakeOrvexClock> clock = std::make_shared<FakeOrvexClock>(kStart);
    FakeQeb sensor{nullptr};
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
    NotificationRelay relay{console};
    FakeServerStream fft{2, 0x2, text("S0")};
    FakeServerStream wifi{7, 0x7, text("W")};
};

// Interval 120 s: snapshots at 0, 60, 120, 180; the fourth removes the first, so a replay asked
// for at 200 s starts at 60 s with the 60 s snapshot's init blocks and every record after it.
TEST_F(FifoControllerTest, AReplayStartsAtTheOldestOfTheThreeKeptSnapshots)
{
    auto ring = makeRing(120);
    start(*ring);
    EXPECT_EQ(ring->getOldestSnapshotTime(), kStart);
    const std::string first = ring->snapshotPaths().at(0);
    deliverFft(10);
    deliverFft(50);
    snapshotAt(60, "S60");
    deliverFft(70);
    snapshotAt(120, "S120");
    deliverFft(130);
    EXPECT_TRUE(fs::exists(first)) << "three snapshots are kept";
    snapshotAt(180, "S180");
    deliverFft(190);
    EXPECT_FALSE(fs::exists(first)) << "the fourth snapshot removes the first";
    EXPECT_EQ(ring->snapshotPaths().size(), 3u);
    EXPECT_EQ(ring->getOldestSnapshotTime(), kStart + 60);

    clock->advance(20s);
    fs::path file;
    ASSERT_EQ(replay(*ring, &file), 0);
    ASSERT_FALSE(file.empty());
    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_EQ(read.startTime, static_cast<uint32_t>(kStart + 60));
    EXPECT_EQ(read.endTime, static_cast<uint32_t>(kStart + 200));
    EXPECT_EQ(read.consoleVersion, 9u);
    const std::vector<uint8_t> bytes = readBytes(file);
    ASSERT_EQ(read.streamIndex.size(), 2u);
    const StreamIndexEntry& f = read.streamIndex.at(0x2);
    const StreamIndexEntry& w = read.streamIndex.at(0x7);
    EXPECT_LT(f.initOffset, w.initOffset) << "blocks in ascending id order";
    EXPECT_EQ(initOf(bytes, f), "S60");
    EXPECT_EQ(initOf(bytes, w), "W");
    // 10 and 50 were trimmed at the fourth snapshot; 70 and later are the buffer.
    EXPECT_EQ(timesOf(messagesOf(bytes, f)),
              (std::vector<uint32_t>{kStart + 70, kStart + 130, kStart + 190}));
    EXPECT_EQ(w.messageCount, 0u);
}

TEST_F(FifoControllerTest, BeforeTheThirdSnapshotEveryRecordIsReplayed)
{
    auto ring = makeRing(120);
    fs::path file;
    EXPECT_EQ(replay(*ring, &file), 2) << "no snapshot yet";
    EXPECT_TRUE(file.empty());

    start(*ring);
    deliverFft(10);
    snapshotAt(60, "S60");
    deliverFft(70);
    ASSERT_EQ(replay(*ring, &file), 0);
    PlaybackData read(file.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_EQ(read.startTime, static_cast<uint32_t>(kStart));
    const std::vector<uint8_t> bytes = readBytes(file);
    EXPECT_EQ(initOf(bytes, read.streamIndex.at(0x2)), "S0");
    EXPECT_EQ(timesOf(messagesOf(bytes, read.streamIndex.at(0x2))), (std::vector<uint32_t>{kStart + 10, kStart + 70}));
}

// The Wi-Fi request lowers kinds of 4 and more before its callbacks and gives them no data: a
// replay file carries the kinds the sensor sent, however many replays are written.
TEST_F(FifoControllerTest, WifiRecordsKeepTheSensorsKindAcrossReplays)
{
    auto ring = makeRing(120);
    start(*ring);
    auto plain = std::make_shared<Wifi802EventData>(static_cast<long>(kStart + 1));
    plain->kind = 1;
    auto lowered = std::make_shared<Wifi802EventData>(static_cast<long>(kStart + 2));
    lowered->kind = 1; // the sensor sent 5
    wifi.deliver(plain, true);
    wifi.deliver(lowered, false);

    for (int round = 0; round < 2; ++round) {
        fs::path file;
        ASSERT_EQ(replay(*ring, &file), 0);
        PlaybackData read(file.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        const std::vector<Message> messages = messagesOf(readBytes(file), read.streamIndex.at(0x7));
        ASSERT_EQ(messages.size(), 2u);
        std::vector<uint32_t> kinds;
        for (Message m : messages) {
            Wifi802EventData r;
            FILE* f = fmemopen(m.payload.data(), m.payload.size(), "rb");
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(RecordBodies::diskIO(std::fread, f, 1, 22, r));
            std::fclose(f);
            kinds.push_back(r.kind);
        }
        EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 5})) << "round " << round;
        EXPECT_EQ(lowered->kind, 1u) << "the buffered record is not changed";
    }
}

// Snapshots and replay files live in a private folder; the ring removes its snapshots when it
// goes, the replay instance's player removes the replay file and, with it, the folder.
TEST_F(FifoControllerTest, FilesStayInAPrivateFolderAndGoWithTheirOwners)
{
    auto ring = makeRing(120);
    start(*ring);
    snapshotAt(60, "S60");
    const std::string folder = ring->folder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::path file;
    ASSERT_EQ(replay(*ring, &file), 0);
    EXPECT_EQ(file.parent_path(), fs::path(folder));
    const std::vector<std::string> snapshots = ring->snapshotPaths();
    ASSERT_EQ(snapshots.size(), 2u);

    ring.reset();
    for (const std::string& s : snapshots)
        EXPECT_FALSE(fs::exists(s)) << s;
    ASSERT_TRUE(fs::exists(file)) << "the replay file belongs to its player";
    {
        PlaybackController player(file.wstring(), &relay, true);
        ASSERT_EQ(player.parseHeader(), 0);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(FifoControllerTest, ARecorderThatCannotStartLeavesNoFile)
{
    auto ring = makeRing(120);
    start(*ring);
    fs::remove(settings);
    fs::path file;
    EXPECT_EQ(replay(*ring, &file), capture::RECORD_NO_SETTINGS);
    EXPECT_TRUE(file.empty());
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(ring->folder())) {
        EXPECT_EQ(entry.path().extension(), ".dat") << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "only the snapshot";
}

// Destroying a ring that never started, and one whose wrapped streams still deliver, is clean:
// no callback stays registered on the library's streams.
TEST_F(FifoControllerTest, TheRingLetsGoOfTheStreams)
{
    {
        auto ring = makeRing(120);
        EXPECT_EQ(fft.registered(), 1u);
        EXPECT_EQ(wifi.registered(), 1u);
    }
    EXPECT_EQ(fft.registered(), 0u);
    EXPECT_EQ(wifi.registered(), 0u);
    deliverFft(1);
}

} // namespace
