/*
 * Checks that a recording session, driven through start, addStream, armStopCriteria, delivered
 * records and stop, leaves a capture file that the playback side can read back. Streams push
 * records into one temporary block file per recorded stream; stop joins these into the capture,
 * and PlaybackData, messagesOf and decode take it apart again for comparison with what was
 * delivered. The fixture's clock and free space are plain members that the controller asks for
 * through callbacks, so a test changes them between calls to reach a stop criterion or a refusal.
 * The interruption tests run the recorder in a forked child, end it by a signal or cap its file
 * size, and then let capinfo, the player or CaptureRecovery work on what is left on disk.
 */
#include "CaptureFixture.h"
#include "FakeServerStream.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/capture/CaptureCompletion.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/CaptureRecovery.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"
#include "serverLib/Orvex/libsrc/tests/HwFftRecords.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/testsupport/LogCapture.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "serverLib/testsupport/fake/FakeQeb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

namespace {

namespace fs = std::filesystem;

using FakeStream = FakeServerStream;

// Matches by prefix, so a caller can leave out the variable tail of a line, such as a path or a
// system error text. Searching backwards from position 0 can only match at the very start of the
// line.
bool logged(const LogCapture& log, const std::string& start)
{
    for (const std::string& line : log.messages())
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// One stored message: its time stamp and its body bytes, without the length field that stands
// between them in the file.
struct Message {
    uint32_t time;
    std::vector<uint8_t> payload;
};

// The messages of one stream block of a finished capture.
std::vector<Message> messagesOf(const fs::path& path, const StreamIndexEntry& e)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<Message> out;
    size_t at = static_cast<size_t>(e.messagesOffset);
    // A message is a 4-byte time, a 4-byte length n and then n bytes of body, so the walk moves on
    // by 8 + n; a body of 100 bytes at offset 500 puts the next message at 608. The loop ends at
    // the index entry's count, or earlier when fewer than 8 bytes are left, and callers compare
    // the size of the result to notice a shortfall.
    for (uint32_t i = 0; i < e.messageCount && at + 8 <= bytes.size(); ++i) {
        const uint32_t n = getU32(bytes, at + 4);
        out.push_back({getU32(bytes, at), {bytes.begin() + static_cast<long>(at + 8),
                                           bytes.begin() + static_cast<long>(at + 8 + n)}});
        at += 8 + n;
    }
    return out;
}

// Returns the init bytes alone: initOffset points past the 4-byte length field to the first byte
// of the data. An init length of 0 gives an empty vector.
std::vector<uint8_t> initOf(const fs::path& path, const StreamIndexEntry& e)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    return {bytes.begin() + e.initOffset, bytes.begin() + e.initOffset + e.initLength};
}

// Reads a stored payload back through the same RecordBodies::diskIO layout code, with the byte
// vector opened as a file. The payload is taken by value because fmemopen wants a writable buffer,
// and this way callers can also pass const messages.
template <class Record> Record decode(std::vector<uint8_t> payload)
{
    Record r;
    FILE* f = fmemopen(payload.data(), payload.size(), "rb");
    // These checks are EXPECT and not ASSERT because a fatal gtest assertion can only stand in a
    // function that returns void.
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(RecordBodies::diskIO(std::fread, f, 1, 22, r));
    // Comparing the final read position with the payload size catches a body with surplus bytes at
    // its end, which reading the record alone would let through.
    EXPECT_EQ(std::ftell(f), static_cast<long>(payload.size())) << "the payload is the body, whole";
    std::fclose(f);
    return r;
}

// Holds what a recorder needs around it. Member order matters: settings is built from dir and
// relay from console, so those must be declared first. The recorder keeps pointers to the band,
// the relay, the sensor and the streams, so a test's own recorder has to be gone before the
// fixture is.
class RecordControllerTest : public ::testing::Test {
protected:
    // Opens only the member sensor, with one radio band and one Wi-Fi NIC; the other fake stays as
    // constructed, so a start that uses it is refused with 32. The three-byte settings file has to
    // exist because start refuses with 30 when it is missing.
    void SetUp() override
    {
        sensor.addRadioBand(2'400'000, 2'500'000);
        sensor.setWifiNicCount(1);
        bool master = false;
        sensor.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        writeBytes(settings, {'s', 'e', 't'});
    }

    // Builds the controller's surroundings anew on each call. The session pointer is copied here,
    // so a test that wants another sensor must switch it before calling make(). The clock and free
    // space are lambdas over this, so changing now, free or freeKnown also takes effect on a
    // recorder that is already running.
    RecordController::Library library()
    {
        RecordController::Library l;
        l.sensor = session;
        l.master = true;
        l.bands = {&band};
        l.relay = &relay;
        l.initTime = 1'000;
        l.now = [this] { return now; };
        l.freeSpace = [this](const std::string&, uint64_t* bytes) {
            *bytes = free;
            return freeKnown;
        };
        return l;
    }

    // Also sets the member path, which the tests use afterwards to read the capture back; a second
    // make() therefore moves path to the newer file. An empty file argument means session.jrf in
    // the temporary folder. The version number passed here is expected unchanged in the parsed
    // header.
    std::unique_ptr<RecordController> make(int stopMode = 0, int stopLimit = 0, const fs::path& file = {})
    {
        path = file.empty() ? dir.file("session.jrf") : file;
        return std::make_unique<RecordController>(library(), path.wstring().c_str(), stopMode, stopLimit,
                                                  settings.wstring().c_str(), 0x0004000100020003ULL, nullptr);
    }

    TempFolder dir;
    fs::path settings = dir.file("settings.xml");
    fs::path path;
    FakeQeb sensor{nullptr};
    FakeQeb unopened{nullptr}; // answers no Wi-Fi NICs
    Qeb* session = &sensor;
    PlaybackMonitoredBand band;
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>();
    NotificationRelay relay{console};
    // The recorder's clock stands still until a test moves it, so elapsed time is exact to the
    // second.
    time_t now = 1'700'000'000;
    // 1 TiB, far above both the 10 MiB needed to start and a third of anything recorded here, so
    // free space plays no part unless a test lowers it.
    uint64_t free = 1ULL << 40;
    bool freeKnown = true;
    // Request type, stream id and init bytes. This stream has no init data, which lets a test
    // check that an empty init block is stored with length 0.
    FakeStream fft{2, 0x10002, {}};
    // Carries init data and gets no messages in these tests, so its block in a capture is the init
    // block alone.
    FakeStream cache{-1, 0x706, {'c', 'a', 'c', 'h', 'e'}};
    FakeStream skipped{11, 11, {'x'}};
};

// Stopped at once: header, end time, one init-only block per recorded stream, the size field
// equal to the length; the temporary files are gone and the reader takes the file.
TEST_F(RecordControllerTest, StoppedAtOnceHoldsInitOnlyBlocksAndItsLength)
{
    auto rec = make();
    ASSERT_EQ(rec->start(now), 0);
    for (FakeStream* s : {&fft, &cache, &skipped})
        rec->addStream(s);
    rec->armStopCriteria();
    EXPECT_EQ(skipped.registered(), 0u) << "request type 11 is not recorded";
    ASSERT_EQ(rec->callbacks().size(), 2u);
    // The paths are copied now because the check that the files are gone comes after the
    // controller, and its callbacks with it, has been destroyed.
    std::vector<std::string> temporary;
    for (const auto& cb : rec->callbacks()) {
        temporary.push_back(cb->block().path());
        EXPECT_TRUE(fs::exists(cb->block().path()));
    }
    // A temporary file is named after the capture without its extension, then the stream id in
    // decimal: 0x10002 is 65538, giving session.65538.dat.
    EXPECT_EQ(temporary[0], (dir.file("session.") += "65538.dat").string());
    ASSERT_TRUE(rec->stop(now + 5));
    // After stop the streams must hold no callback of the recorder any more, or a later record
    // would be delivered into a session that has ended.
    EXPECT_EQ(fft.registered(), 0u);
    EXPECT_EQ(cache.registered(), 0u);

    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(getU32(bytes, capture::kSizeOffset), bytes.size());
    PlaybackData read(path.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    EXPECT_EQ(read.startTime, static_cast<uint32_t>(now));
    EXPECT_EQ(read.endTime, static_cast<uint32_t>(now + 5));
    EXPECT_EQ(read.initTime, 1'000u);
    EXPECT_EQ(read.consoleVersion, 0x0004000100020003ULL);
    EXPECT_EQ(read.radioBands.size(), 1u);
    EXPECT_EQ(read.monitoredBands.size(), 1u);
    ASSERT_EQ(read.streamIndex.size(), 2u);
    const StreamIndexEntry& f = read.streamIndex.at(0x10002);
    const StreamIndexEntry& c = read.streamIndex.at(0x706);
    EXPECT_EQ(f.messageCount, 0u);
    EXPECT_EQ(f.initLength, 0u);
    EXPECT_EQ(c.messageCount, 0u);
    EXPECT_EQ(initOf(path, c), (std::vector<uint8_t>{'c', 'a', 'c', 'h', 'e'}));
    // blockEnd - initOffset covers the 5 init bytes and the 4 bytes after them, which is 9; adding
    // the 4-byte length field in front of the init data gives the whole block of 13.
    EXPECT_EQ(c.blockEnd - c.initOffset + 4, 4 + 5 + 4) << "block size 4 + L + 4";

    CaptureInfo info;
    rec->getStatus(&info);
    EXPECT_EQ(info.startTime, static_cast<uint32_t>(now));
    EXPECT_EQ(info.currentTime, static_cast<uint32_t>(now + 5));
    EXPECT_EQ(info.endTime, static_cast<uint32_t>(now + 5));
    // The size is rounded to the nearest KB and not cut off: 500 bytes would show as 0 and 700
    // bytes as 1.
    EXPECT_EQ(info.sizeKB, (bytes.size() + 512) / 1024);
    EXPECT_EQ(info.stopCause, 0);
    EXPECT_EQ(std::wstring(info.captureFile), path.wstring());
    EXPECT_EQ(info.settingsFile, nullptr);
    rec.reset();
    for (const std::string& t : temporary)
        EXPECT_FALSE(fs::exists(t)) << t;
}

// Records come back as their bodies with their time stamps; the 12-bit record writes its own
// layout, and a Wi-Fi record the request lowered is stored with the sensor's kind without the
// live record changing.
TEST_F(RecordControllerTest, MessagesCarryEachRecordsOwnBody)
{
    // Streams made for this test beside the fixture's own. The second FFT stream shares request
    // type 2 with the fixture's and differs only by its id, so the two must end up in separate
    // blocks.
    FakeStream wifi{7, 7, {}};
    FakeStream hd{2, 0x30002, {}};
    FakeStream aq{5, 5, {}};
    auto rec = make();
    ASSERT_EQ(rec->start(now), 0);
    rec->addStream(&fft);
    rec->addStream(&wifi);
    rec->addStream(&hd);
    rec->addStream(&aq);
    rec->armStopCriteria();

    // The body stores slot 0 as a signed byte and slot 2 as an unsigned one.
    auto quality = std::make_shared<SmcAqData>(1'700'000'006);
    quality->count = 1;
    quality->entries.reset(new SmcAqDataEntry[1]);
    // Two values that narrowing would visibly change. The stored copy of slot 2 reads back as 45,
    // so 45.7 has its fraction cut off and is not rounded up to 46.
    quality->entries[0].values[0].asFloat = -50.5f;
    quality->entries[0].values[2].asFloat = 45.7f;
    aq.deliver(quality);
    EXPECT_FLOAT_EQ(quality->entries[0].values[2].asFloat, 45.7f) << "the live record is not narrowed";
    EXPECT_FLOAT_EQ(quality->entries[0].values[0].asFloat, -50.5f);

    fft.deliver(hwFftRecord(1'700'000'001, {1, 2, 3}));
    fft.deliver(std::make_shared<StreamMsg>(5)); // not an FFT record: nothing written
    fft.deliver(hwFftRecord(1'700'000'002, {4, 5, 6, 7}));
    // Six bytes at two 12-bit points per three bytes make four points, so the stored count is 4
    // while the data still holds six bytes.
    hd.deliver(hwFftHDRecord(1'700'000'003, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    auto lowered = std::make_shared<Wifi802EventData>(1'700'000'004);
    lowered->kind = 1; // arrived as 5
    lowered->freqMHz = 2412;
    auto plain = std::make_shared<Wifi802EventData>(1'700'000'005);
    plain->kind = 2;
    // Delivered with false, the record of kind 1 is stored as kind 5; the plain delivery after it
    // keeps its kind 2. Its frequency must come through unchanged in both the live and the stored
    // record.
    wifi.deliver(lowered, false);
    wifi.deliver(plain);
    EXPECT_EQ(lowered->kind, 1u) << "the live record is left as it was";
    ASSERT_TRUE(rec->stop(now + 1));

    PlaybackData read(path.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    const auto f = messagesOf(path, read.streamIndex.at(0x10002));
    // Three records were delivered to this stream and two are stored: the plain StreamMsg of time
    // 5 leaves no message, not even an empty one.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].time, 1'700'000'001u);
    HwFftData first = decode<HwFftData>(f[0].payload);
    ASSERT_EQ(first.count, 3u);
    EXPECT_EQ(first.data[2], 3);
    EXPECT_EQ(decode<HwFftData>(f[1].payload).count, 4u);

    const auto h = messagesOf(path, read.streamIndex.at(0x30002));
    ASSERT_EQ(h.size(), 1u);
    const HwFftHDData twelveBit = decode<HwFftHDData>(h[0].payload);
    EXPECT_EQ(twelveBit.count, 4u) << "two points in every three bytes";
    EXPECT_EQ(twelveBit.data[5], 0xBC);
    const auto w = messagesOf(path, read.streamIndex.at(7));
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(decode<Wifi802EventData>(w[0].payload).kind, 5u);
    EXPECT_EQ(decode<Wifi802EventData>(w[0].payload).freqMHz, 2412u);
    EXPECT_EQ(decode<Wifi802EventData>(w[1].payload).kind, 2u);
    EXPECT_EQ(w[1].time, 1'700'000'005u);
    const auto a = messagesOf(path, read.streamIndex.at(5));
    ASSERT_EQ(a.size(), 1u);
    const SmcAqData stored = decode<SmcAqData>(a[0].payload);
    ASSERT_EQ(stored.count, 1u);
    EXPECT_FLOAT_EQ(stored.entries[0].values[2].asFloat, 45.0f);
}

// A network the sensor reports right after the recorder took the Wi-Fi table (here while the
// console hears that the stop criteria, met at once, are met) is in the capture: the table and
// the callback are taken in one step, so no record falls between them.
TEST_F(RecordControllerTest, ANetworkReportedAsTheRecordingJoinsTheStreamIsKept)
{
    // A real request object is used here and not a fake stream, because its own network table and
    // the way it hands that table to a joining callback are what is being tested.
    Wifi802RequestImpl networks({[](uint64_t) { return -6; }, [this] { return now; }, {}}, &sensor, nullptr);
    ASSERT_EQ(networks.closed(), 0);
    const auto network = [this](uint8_t macLast) {
        auto e = std::make_shared<Wifi802EventData>(static_cast<int>(now));
        e->kind = 1;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, macLast};
        std::memcpy(e->mac, mac, 6);
        e->channelId = 6;
        e->freqMHz = 2437;
        e->rssi = -60.0f;
        return e;
    };
    networks.writeStreamMsg(network(0x01)); // known before the recording

    // The hook acts only between joining being set and the first report. Without joining, a
    // notification posted before the stream is added would report the network too early; without
    // reported, a further notification would report it again.
    bool joining = false, reported = false;
    // The hook captures local variables by reference, while the console belongs to the fixture and
    // outlives them. Being declared after those variables and before the recorder, this object
    // clears the hook after the recorder is destroyed and before the variables go, also when an
    // ASSERT leaves the test early.
    struct Unhook {
        std::shared_ptr<RecordingNotification> console;
        ~Unhook() { console->onNotify = nullptr; }
    } unhook{console};
    console->onNotify = [&] {
        if (joining && !reported) {
            reported = true;
            networks.writeStreamMsg(network(0x02));
        }
    };
    auto rec = make(2, 0); // a size limit of 0 is met at the first check
    ASSERT_EQ(rec->start(now), 0);
    rec->armStopCriteria(); // checked as each stream joins
    joining = true;
    rec->addStream(&networks);
    // If the notification did not come while the stream joined, the second network was not
    // reported at all and the checks below would say nothing about the moment of joining.
    ASSERT_TRUE(reported);
    ASSERT_TRUE(rec->stop(now + 1));
    rec.reset();

    PlaybackData read(path.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    const StreamIndexEntry& e = read.streamIndex.at(7);
    const std::vector<uint8_t> init = initOf(path, e);
    ASSERT_GE(init.size(), 4u);
    const auto messages = messagesOf(path, e);
    // The init block starts with a 4-byte count of the networks in the table. Expected are 1 in
    // the table plus 1 message; a sum of 1 would mean a lost network, and 3 one stored both ways.
    EXPECT_EQ(getU32(init, 0) + messages.size(), 2u) << "each network in the table or a message, once";
    ASSERT_EQ(messages.size(), 1u) << "the network reported after the table was taken";
    EXPECT_EQ(decode<Wifi802EventData>(messages[0].payload).mac[5], 0x02);
    networks.closeStream();
}

// Mode 2 with 1 MiB: the first message that brings the count (header and init blocks included)
// to 1 MiB posts the notification, once; the recording goes on.
TEST_F(RecordControllerTest, SizeLimitNotifiesOnceWhenTheCountReachesIt)
{
    auto rec = make(2, 1);
    ASSERT_EQ(rec->start(now), 0);
    rec->addStream(&fft);
    rec->armStopCriteria();
    // With 100,000 points a record, the count passes 1,048,576 at about the eleventh delivery. The
    // loop runs on to 3 MiB, some twenty records more, to show that no second notification
    // follows.
    const std::vector<uint8_t> points(100'000, 7);
    // Right after start the capture file holds only its header, since messages go to the temporary
    // block files until stop. Its size is therefore the header's share of the count.
    const int64_t header = static_cast<int64_t>(fs::file_size(path));
    const StreamBlockFile& block = rec->callbacks().front()->block();
    int delivered = 0;
    int64_t counted = header + static_cast<int64_t>(block.size());
    while (counted < 3 * 1048576) {
        const size_t before = console->count();
        fft.deliver(hwFftRecord(static_cast<int32_t>(now), points));
        ++delivered;
        // What the criteria count: the header and the block without the messages' time stamps.
        const int64_t after = header + static_cast<int64_t>(block.size()) - 4 * delivered;
        // Exactly one notification is due on the delivery that moves the count from below the
        // limit to the limit or beyond, and none on those before or after it.
        EXPECT_EQ(console->count() - before, counted < 1048576 && after >= 1048576 ? 1u : 0u) << delivered;
        counted = after;
    }
    const auto seen = console->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 3);
    EXPECT_EQ(seen[0].code, 3);
    EXPECT_EQ(seen[0].msg, L"Record stop criteria met");
    CaptureInfo info;
    rec->getStatus(&info);
    // Reaching a size limit leaves the stop cause at 0; the causes of 1 in these tests come from
    // free disk space.
    EXPECT_EQ(info.stopCause, 0);
    ASSERT_TRUE(rec->stop(now));
    PlaybackData read(path.wstring());
    ASSERT_EQ(read.parseHeader(), 0);
    // Every delivery is in the file, including those made after the notification: meeting a
    // criterion only tells the console, and ending the session is left to the caller of stop.
    EXPECT_EQ(read.streamIndex.at(0x10002).messageCount, static_cast<uint32_t>(delivered));
}

// The other criteria: time limit in minutes, free space under a third of the bytes (cause 1,
// also when it cannot be measured), and with mode 0 nothing else.
TEST_F(RecordControllerTest, TimeAndDiskCriteria)
{
    // A limit of 2 in mode 1 is 120 seconds, so 119 and 120 sit on either side of it. For the disk
    // cases, 100 free bytes are less than a third of what is already counted, and the limit of 500
    // in mode 2 is far out of reach, so only the failed measurement can meet the criterion.
    struct Case {
        const char* name;
        int mode, limit;
        int advanceSeconds;
        uint64_t freeBytes;
        bool measurable;
        bool met;
        uint8_t cause;
    } cases[] = {
        {"time limit not reached", 1, 2, 119, 1ULL << 40, true, false, 0},
        {"time limit reached", 1, 2, 120, 1ULL << 40, true, true, 0},
        {"mode 0 ignores time", 0, 2, 100'000, 1ULL << 40, true, false, 0},
        {"mode 0 watches free space", 0, 0, 0, 100, true, true, 1},
        {"free space unknown", 2, 500, 0, 1ULL << 40, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh console so that its count starts at 0; the relay has to be
        // pointed at it before the recorder is used.
        console = std::make_shared<RecordingNotification>();
        relay.setCallback(console);
        // Space is plentiful and measurable until the recorder has started and is armed. Setting
        // the case's values earlier would make start itself refuse, or meet the criterion before
        // the deliveries under test.
        free = 1ULL << 40;
        freeKnown = true;
        auto rec = make(c.mode, c.limit, dir.file(std::string(c.name) + ".jrf"));
        ASSERT_EQ(rec->start(now), 0);
        rec->addStream(&fft);
        rec->armStopCriteria();
        free = c.freeBytes;
        freeKnown = c.measurable;
        now += c.advanceSeconds;
        // The records carry times 1 and 2, far from the clock, so the time limit can be met only
        // through the library's now. The second delivery checks that a criterion still met is not
        // reported again.
        fft.deliver(hwFftRecord(1, {1}));
        fft.deliver(hwFftRecord(2, {2}));
        EXPECT_EQ(console->count(), c.met ? 1u : 0u);
        CaptureInfo info;
        rec->getStatus(&info);
        EXPECT_EQ(info.stopCause, c.cause);
        EXPECT_EQ(info.currentTime, static_cast<uint32_t>(now)) << "current time while recording";
        rec->stop(now);
    }
}

// Start refusals: the code, the log line, the stop cause; the partial file goes with stop.
TEST_F(RecordControllerTest, StartRefusalsReturnTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int code;
        const char* line;
    } cases[] = {
        {"free space under 10 MiB", [&] { free = 10485759; }, 29,
         "Not enough free disk space to begin recording session (10MB is needed)"},
        {"free space unknown", [&] { freeKnown = false; }, 29,
         "Not enough free disk space to begin recording session (10MB is needed)"},
        {"settings missing", [&] { fs::remove(settings); }, 30, "Could not locate settings file: "},
        {"settings over the block limit",
         [&] { writeBytes(settings, std::vector<uint8_t>(capture::kMaxBlockBytes + 1, 'x')); }, 30,
         "Settings file too large to record"},
        {"no Wi-Fi NICs", [&] { session = &unopened; }, 32, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case arranged: low or unknown space, and a deleted or oversized
        // settings file. The session pointer is not put back, so the case without Wi-Fi NICs has
        // to stay last.
        free = 1ULL << 40;
        freeKnown = true;
        writeBytes(settings, {'s'});
        // Must come before make(), because library() copies the session pointer at that moment.
        c.arrange();
        LogCapture log("bv.serialize");
        auto rec = make();
        EXPECT_EQ(rec->start(now), c.code);
        if (c.line) {
            EXPECT_TRUE(logged(log, c.line));
        }
        rec->addStream(&fft);
        EXPECT_EQ(fft.registered(), 0u) << "nothing recorded after a failed start";
        CaptureInfo info;
        rec->getStatus(&info);
        // Only the free-space refusal, code 29, counts as a stop for lack of disk space; the other
        // refusals leave the cause at 0.
        EXPECT_EQ(info.stopCause, c.code == 29 ? 1 : 0);
        EXPECT_TRUE(fs::exists(path)) << "the partial file stays until stop";
        rec->stop(now);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(log.contains("RecordController::stop ABORTED operation!"));
    }
}

// Start separates two failures to open the capture: 27 when another holder has the file locked,
// and 28 for the other failures tried here, a missing folder and a path that is itself a folder.
TEST_F(RecordControllerTest, OpenFailuresAreBusyOrOther)
{
    // A file held by another recorder is busy.
    const fs::path held = dir.file("held.jrf");
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file description and not to the process, so the recorder's
    // own open of this file meets the lock even though both are in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    {
        LogCapture log("bv.serialize");
        auto rec = make(0, 0, held);
        EXPECT_EQ(rec->start(now), 27);
        EXPECT_TRUE(logged(log, "Cannot open record file for writing, file busy: " + held.string()));
    }
    ::close(fd);

    LogCapture log("bv.serialize");
    auto rec = make(0, 0, dir.file("missing-folder/x.jrf"));
    EXPECT_EQ(rec->start(now), 28);
    // errno 2 is ENOENT: the parent folder does not exist, and start does not create it.
    EXPECT_TRUE(logged(log, "Attempt to open file for recording failed (errno 2): "));
    auto folder = make(0, 0, dir.file(""));
    EXPECT_EQ(folder->start(now), 28) << "a folder is no capture file";
}

// Temporary file names keep the first 244 characters of the path up to its last dot; a dot in
// a folder name is not the file's.
TEST_F(RecordControllerTest, StreamFileBaseIsCutTo244Characters)
{
    // The folder name is padded so that the whole folder path is 230 characters. The slash makes
    // 231, leaving room for 13 letters, a to m, before the cut at 244.
    const fs::path deep = dir.file(std::string(230 - dir.file("").string().size(), 'd'));
    fs::create_directories(deep);
    const fs::path file = deep / "abcdefghijklmnopqrstuvwxyz.jrf";
    auto rec = make(0, 0, file);
    const std::wstring prefix = file.wstring().substr(0, 244);
    EXPECT_EQ(rec->streamFileBase(), prefix);
    ASSERT_EQ(rec->start(now), 0);
    rec->addStream(&cache);
    ASSERT_EQ(rec->callbacks().size(), 1u);
    // The cut falls before the dot, so the stream id follows the letters directly: 0x706 is 1798
    // in decimal, giving abcdefghijklm1798.dat.
    EXPECT_EQ(rec->callbacks().front()->block().path(), (deep.string() + "/abcdefghijklm1798.dat"));

    // A name without an extension is kept whole and gets a dot added, so that the stream id is
    // still set apart from it. The base is worked out at construction, with no start and no
    // existing folder needed.
    RecordController dotted(library(), (dir.file("a.b") / "capture").wstring().c_str(), 0, 0, L"", 0, nullptr);
    EXPECT_EQ(dotted.streamFileBase(), (dir.file("a.b") / "capture.").wstring());
}

} // namespace

namespace {

// On a small disk of its own (12 MiB), whether the stop criterion was met or the disk filled up
// at once while recording, the stopped file is whole and holds every record written before.
TEST_F(RecordControllerTest, LowDiskKeepsWhatWasRecorded)
{
    struct Case {
        const char* name;
        bool fillAbruptly;
    } cases[] = {{"criterion met", false}, {"disk filled abruptly", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounted anew for each case, so the second does not begin with the first one's files. It
        // is declared before the recorder, which therefore closes its files before the disk is
        // taken away.
        TmpfsMount disk("12m");
        if (!disk.mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        console = std::make_shared<RecordingNotification>();
        relay.setCallback(console);
        RecordController::Library l = library();
        l.freeSpace = nullptr; // the disk's own free space
        path = disk.file("low.jrf");
        auto rec = std::make_unique<RecordController>(l, path.wstring().c_str(), 0, 0, settings.wstring().c_str(), 1,
                                                      nullptr);
        ASSERT_EQ(rec->start(now), 0);
        rec->addStream(&fft);
        rec->addStream(&cache);
        rec->armStopCriteria();
        // At 60,000 bytes a record, the 12 MiB disk holds about 200. Free space drops under a
        // third of the recorded bytes once about 9 MiB are used, near record 157, which is why
        // more than 100 are expected below and 400 is ample as an upper bound.
        const std::vector<uint8_t> points(60000, 7);
        uint32_t written = 0;
        auto told = [&](const wchar_t* text) {
            const auto seen = console->seen();
            return std::any_of(seen.begin(), seen.end(), [&](const auto& n) { return n.msg.rfind(text, 0) == 0; });
        };
        if (c.fillAbruptly) {
            for (; written < 20; ++written)
                fft.deliver(hwFftRecord(static_cast<int32_t>(now + written), points));
            // The filler takes the remaining space in one go between two deliveries, so the disk
            // is full before the recorder can see free space shrinking.
            ASSERT_TRUE(fillUp(disk.file("filler")));
            // These five are not added to written: they are expected to be lost. Their times start
            // at now + 100, so if one were stored as the last message, the time check below would
            // notice it as well as the count.
            for (int i = 0; i < 5; ++i)
                fft.deliver(hwFftRecord(static_cast<int32_t>(now + 100 + i), points));
            EXPECT_TRUE(told(L"Error writing record file: the disk is full"));
        } else {
            while (!told(L"Record stop criteria met") && written < 400)
                fft.deliver(hwFftRecord(static_cast<int32_t>(now + written++), points));
            ASSERT_TRUE(told(L"Record stop criteria met"));
            CaptureInfo info;
            rec->getStatus(&info);
            EXPECT_EQ(info.stopCause, 1);
            EXPECT_GT(written, 100u) << "most of the disk was used before the criterion";
        }
        // Stop has to succeed even on the full disk, and the capture must then hold the records
        // written before the space ran out.
        EXPECT_TRUE(rec->stop(now + 500));
        rec.reset();

        PlaybackData read(path.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        ASSERT_EQ(read.streamIndex.count(0x10002), 1u);
        const auto messages = messagesOf(path, read.streamIndex.at(0x10002));
        ASSERT_EQ(messages.size(), written);
        EXPECT_EQ(messages.back().time, static_cast<uint32_t>(now + written - 1));
        EXPECT_EQ(decode<HwFftData>(messages.back().payload).count, points.size());
        EXPECT_EQ(read.streamIndex.count(0x706), 1u);
    }
}

// A recording program killed with SIGKILL after ten seconds of sweeps: the capture is completed
// from what it left beside it by the next reader that opens it (capinfo, or playback), and the
// ten sweeps are in it.
TEST_F(RecordControllerTest, ARecordingCutShortIsCompletedByTheNextOpen)
{
    for (const char* next : {"capinfo", "playback"}) {
        SCOPED_TRACE(next);
        path = dir.file(std::string("killed-") + next + ".jrf");
        int ready[2];
        // Close-on-exec keeps the pipe ends out of programs started later, such as capinfo.
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The recording program: ten sweeps a second apart, then it waits to be killed.
            ::close(ready[0]);
            RecordController rec(library(), path.wstring().c_str(), 0, 0, settings.wstring().c_str(), 1, nullptr);
            // The child leaves only through _exit or a signal. Returning would let it run the rest
            // of the test, and gtest's reporting, a second time beside the parent.
            if (rec.start(now) != 0)
                ::_exit(1);
            rec.addStream(&fft);
            rec.addStream(&cache);
            rec.armStopCriteria();
            for (int i = 0; i < 10; ++i)
                fft.deliver(hwFftRecord(static_cast<int32_t>(now + i), {static_cast<uint8_t>(i), 1, 2}));
            // The byte is sent only after all ten deliveries have returned, so the parent kills a
            // recorder that has nothing left to write but its stop.
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        // Waits up to 30 seconds for the child. Its result is asserted only after the kill and
        // waitpid, so a failure here does not leave a paused child behind.
        const bool recorded = ::poll(&p, 1, 30'000) == 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ASSERT_TRUE(recorded) << "the child recorded its sweeps";
        {
            PlaybackData cut(path.wstring());
            // The size field is filled in only when a capture is finished, so an unfinished one is
            // told apart from its header alone.
            EXPECT_EQ(cut.parseHeader(), capture::OPEN_FILE_CORRUPTED) << "size field 0";
        }

        if (std::string(next) == "capinfo") {
            const ToolRun tool = runCapinfo(path);
            EXPECT_EQ(tool.status, 0) << tool.out;
            EXPECT_NE(tool.out.find("completed an interrupted recording from 2 streams (10 messages)"),
                      std::string::npos)
                << tool.out;
        } else {
            NotificationRelay quiet{nullptr};
            // Opening the sensor on the player is what completes the file here. The player is
            // destroyed at the end of this block, before the capture is read separately.
            PlaybackController player(path.wstring(), &quiet, false);
            bool master = false;
            EXPECT_EQ(player.openSensor(&master, nullptr, nullptr, 0, nullptr, false), 0);
        }
        PlaybackData read(path.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        // No stop time was ever given, so the end time has to come from the data: the last sweep
        // was stamped now + 9.
        EXPECT_EQ(read.endTime, static_cast<uint32_t>(now + 9));
        const auto messages = messagesOf(path, read.streamIndex.at(0x10002));
        ASSERT_EQ(messages.size(), 10u);
        for (uint32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(messages[i].time, static_cast<uint32_t>(now + i));
            EXPECT_EQ(decode<HwFftData>(messages[i].payload).data[0], i);
        }
        EXPECT_EQ(initOf(path, read.streamIndex.at(0x706)), (std::vector<uint8_t>{'c', 'a', 'c', 'h', 'e'}));
        size_t leftBeside = 0;
        for (const auto& e : fs::directory_iterator(dir.file("")))
            if (e.path().filename().string().rfind("killed-" + std::string(next) + ".", 0) == 0 &&
                e.path() != path)
                ++leftBeside;
        EXPECT_EQ(leftBeside, 0u) << "block files and journal are gone";
        // A further attempt finds a finished capture and does nothing, so completing a file twice
        // cannot add its messages again.
        EXPECT_EQ(CaptureRecovery::complete(path.wstring()).result, CaptureRecovery::Result::notInterrupted);
    }
}

// Where a stop or a recovery is cut short: blocks copied whole, plus bytes into the next block
// (the capture's length); kill: the program is killed on reaching it, else a file-size limit
// there makes the copy fail.
struct Cut {
    // none comes first and is the default, so an empty {} in the table means that this stage is
    // not cut short.
    enum Kind { none, kill, limit } kind = none;
    uint32_t blocks = 0;
    uint32_t into = 0;
};

// The recorded session of the interruption table: five streams, one far longer than the copy's
// mark interval, one a cache without messages.
struct FiveStreams {
    static constexpr int kCount = 5;
    // The second stream writes 40 messages of 40,000 points, about 1.6 MB, which is what the cuts
    // at 600,000 to 1,200,000 bytes inside its copy rely on. The three arrays are indexed alike
    // with streams and must keep the same order.
    static constexpr uint32_t kMessages[kCount] = {3, 40, 10, 0, 5};
    static constexpr size_t kPoints[kCount] = {500, 40000, 8000, 0, 700};
    FakeServerStream streams[kCount] = {{2, 0x102, {'a'}},
                                        {2, 0x202, {}},
                                        {2, 0x302, {'c', 'c'}},
                                        {-1, 0x706, {'c', 'a', 'c', 'h', 'e'}},
                                        {2, 0x402, {'e'}}};

    // Each record can be recognised by its content: the first two bytes are its number and its
    // stream, the rest a filler from the number. For i = 39 the filler is 39 * 7 + 1 = 274, stored
    // as 18. At least two points are needed, so this must not be called for the cache stream,
    // which has none and no messages either.
    static std::vector<uint8_t> points(int stream, uint32_t i)
    {
        std::vector<uint8_t> p(kPoints[stream], static_cast<uint8_t>(i * 7 + 1));
        p[0] = static_cast<uint8_t>(i);
        p[1] = static_cast<uint8_t>(stream);
        return p;
    }
};

// The capture's length when its first `blocks` blocks are whole.
uint64_t boundary(uint32_t headerLength, const std::vector<uint64_t>& sizes, uint32_t blocks)
{
    // Eight bytes follow the header, and each block adds eight to the size of its block file. With
    // a header of 200 and blocks of 500 and 1000 bytes, one whole block ends at 208 + 508 = 716.
    // Asking for more blocks than there are sizes gives the end of the last one.
    uint64_t at = static_cast<uint64_t>(headerLength) + 8;
    for (uint32_t i = 0; i < blocks && i < sizes.size(); ++i)
        at += 8 + sizes[i];
    return at;
}

// Sets the soft and the hard limit together, and the limit stays for the rest of the process, so
// it is called only inside a child. It applies to each file separately and not to their sum.
void limitFileSize(uint64_t bytes)
{
    const rlimit l{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &l);
}

// Runs body in a child process and waits for it; its exit status, or 128 + the signal.
int inChild(const std::function<int()>& body)
{
    // The child works on a copy of the parent's memory, so what body changes is not seen here;
    // results have to come back through a pipe, a file or the exit status. _exit skips the
    // destructors and exit handlers inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    // A child ended by SIGKILL, signal 9, gives 137, which keeps it apart from the small exit
    // codes the bodies return. -1 means that the child could not be started or waited for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A recording cut short at each stage of its stop or of the recoveries after it, by SIGKILL or by
// a file-size limit, in a child process: the next capinfo completes the file, says "completed",
// and every stream holds each message its block file held, in order, with its init block.
TEST_F(RecordControllerTest, AnInterruptedStopOrRecoveryLosesNothing)
{
    struct Case {
        const char* name;
        Cut recording;               // kill: ended before the stop; limit: bytes a file may hold
        Cut stop;
        std::vector<Cut> recoveries; // each in a child, cut short as said
    };
    // A cut of {kill, 1, 700'000} ends the program once the capture holds the first block whole
    // and 700,000 bytes of the second. With {kill, 5, 0} all five blocks are copied, but the
    // capture is not yet marked as finished and still has to be completed.
    const Case cases[] = {
        {"killed while recording", {Cut::kill}, {}, {}},
        {"size limit while recording", {Cut::limit, 0, 1'000'000}, {}, {}},
        {"killed after the first stream's copy", {}, {Cut::kill, 1, 0}, {}},
        {"killed inside a long stream's copy", {}, {Cut::kill, 1, 700'000}, {}},
        {"killed after a middle stream's copy", {}, {Cut::kill, 3, 0}, {}},
        {"killed after the last stream's copy", {}, {Cut::kill, 5, 0}, {}},
        {"size limit after the first stream's copy", {}, {Cut::limit, 1, 100}, {}},
        {"size limit inside a long stream's copy", {}, {Cut::limit, 1, 1'200'000}, {}},
        {"size limit in the last stream's copy", {}, {Cut::limit, 4, 20}, {}},
        {"killed during recovery", {Cut::kill}, {}, {{Cut::kill, 2, 0}}},
        {"size limit during recovery", {}, {Cut::kill, 1, 0}, {{Cut::limit, 3, 50}}},
        {"stop and two recoveries cut short", {}, {Cut::kill, 1, 600'000}, {{Cut::kill, 3, 0}, {Cut::limit, 4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = dir.file("cut.jrf");
        // Hides the fixture's session pointer inside the loop; library() is a member function and
        // goes on using the fixture's sensor.
        FiveStreams session;
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        // The recorder: reports the header length and each block's size and message count (what
        // reached the disk) before its stop, then stops as the case says.
        const int status = inChild([&] {
            ::close(report[0]);
            RecordController::Library l = library();
            std::vector<uint64_t> sizes;
            uint32_t headerLength = 0;
            // Reads sizes and headerLength by reference. They are still empty here and are filled
            // in below, before stop starts the copying that reports its progress through this
            // callback.
            l.copied = [&](uint32_t, uint64_t length) {
                if (c.stop.kind == Cut::kill && length >= boundary(headerLength, sizes, c.stop.blocks) + c.stop.into)
                    ::raise(SIGKILL);
            };
            RecordController rec(l, path.wstring().c_str(), 0, 0, settings.wstring().c_str(), 1, nullptr);
            // Set before start, so it holds for the block files and for the capture alike. With
            // 1,000,000 bytes a file, the long stream can store at most 24 of its 40 messages.
            if (c.recording.kind == Cut::limit)
                limitFileSize(c.recording.into);
            if (rec.start(now) != 0)
                return 10;
            headerLength = static_cast<uint32_t>(fs::file_size(path));
            for (FakeServerStream& s : session.streams)
                rec.addStream(&s);
            for (int k = 0; k < FiveStreams::kCount; ++k)
                for (uint32_t i = 0; i < FiveStreams::kMessages[k]; ++i)
                    session.streams[k].deliver(
                        hwFftRecord(static_cast<int32_t>(now + 1 + i), FiveStreams::points(k, i)));
            // The facts are the header length followed by one message count per stream, in the
            // order the streams were added; the parent picks them out by position.
            std::vector<uint32_t> facts{headerLength};
            for (const auto& cb : rec.callbacks()) {
                sizes.push_back(cb->block().size());
                facts.push_back(cb->block().messageCount());
            }
            // Six 4-byte numbers are 24 bytes, which fit in the pipe's buffer. The write therefore
            // does not wait for the parent, which reads only after this child has ended.
            if (::write(report[1], facts.data(), facts.size() * 4) != static_cast<ssize_t>(facts.size() * 4))
                return 11;
            if (c.recording.kind == Cut::kill)
                ::raise(SIGKILL);
            // The stop's limit can be set only now, because its place depends on the block sizes,
            // and the recording itself must not be cut by it.
            if (c.stop.kind == Cut::limit)
                limitFileSize(boundary(headerLength, sizes, c.stop.blocks) + c.stop.into);
            // The exit codes tell the failures apart: 10 for start, 11 for the report and 12 for a
            // stop that returned false.
            const bool stopped = rec.stop(now + 100);
            return stopped ? 0 : 12;
        });
        ::close(report[1]);
        std::vector<uint32_t> facts(1 + FiveStreams::kCount);
        const ssize_t got = ::read(report[0], facts.data(), facts.size() * 4);
        ::close(report[0]);
        ASSERT_EQ(got, static_cast<ssize_t>(facts.size() * 4)) << "child status " << status;
        const bool interrupted = c.recording.kind != Cut::none || c.stop.kind != Cut::none;
        // A limit on the recording makes the stop fail too: about 960,000 bytes of the long stream
        // and 80,000 of the next no longer fit in one capture of 1,000,000, so the status is 12
        // there as well.
        EXPECT_EQ(status, !interrupted ? 0 : c.recording.kind == Cut::kill || c.stop.kind == Cut::kill ? 128 + SIGKILL : 12);
        if (c.recording.kind == Cut::limit)
            EXPECT_LT(facts[2], FiveStreams::kMessages[1]) << "the limit cut the long stream short";

        // The block sizes as the capture will hold them, for the recoveries' cuts.
        std::vector<uint64_t> sizes;
        for (int k = 0; k < FiveStreams::kCount; ++k) {
            // Built from the same two functions that name the block files, so the test does not
            // repeat their naming rule.
            const std::string block = CaptureCompletion::blockPath(
                common::TextCodec::toUtf8(RecordController::streamFileBaseOf(path.wstring())),
                static_cast<uint32_t>(session.streams[k].getStreamId()));
            sizes.push_back(fs::exists(block) ? fs::file_size(block) : 0);
        }
        for (const Cut& cut : c.recoveries) {
            const int recovered = inChild([&] {
                if (cut.kind == Cut::limit)
                    limitFileSize(boundary(facts[0], sizes, cut.blocks) + cut.into);
                // The progress callback gets the same two numbers as the recorder's, so a recovery
                // can be killed at a chosen length just as a stop can.
                const auto out = CaptureRecovery::complete(path.wstring(), [&](uint32_t, uint64_t length) {
                    if (cut.kind == Cut::kill && length >= boundary(facts[0], sizes, cut.blocks) + cut.into)
                        ::raise(SIGKILL);
                });
                return out.result == CaptureRecovery::Result::failed ? 12 : 0;
            });
            EXPECT_EQ(recovered, cut.kind == Cut::kill ? 128 + SIGKILL : 12);
            PlaybackData cutShort(path.wstring());
            // After each cut the file must still read as unfinished. If it already passed as
            // whole, the next open would not complete it and the remaining blocks would be lost.
            EXPECT_EQ(cutShort.parseHeader(), capture::OPEN_FILE_CORRUPTED) << "never whole before it is";
        }

        const ToolRun tool = runCapinfo(path);
        EXPECT_EQ(tool.status, 0) << tool.out;
        if (interrupted) {
            EXPECT_NE(tool.out.find("completed an interrupted recording from 5 streams"), std::string::npos)
                << tool.out;
        }
        PlaybackData read(path.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        ASSERT_EQ(read.streamIndex.size(), 5u);
        for (int k = 0; k < FiveStreams::kCount; ++k) {
            SCOPED_TRACE(k);
            const uint32_t id = static_cast<uint32_t>(session.streams[k].getStreamId());
            const StreamIndexEntry& e = read.streamIndex.at(id);
            // What is expected is what the recorder had in its block file, not what was delivered;
            // under the recording limit these differ for the long stream.
            const uint32_t reached = facts[1 + static_cast<size_t>(k)];
            if (c.recording.kind == Cut::none && k != 3)
                EXPECT_EQ(reached, FiveStreams::kMessages[k]);
            ASSERT_EQ(e.messageCount, reached);
            const auto messages = messagesOf(path, e);
            ASSERT_EQ(messages.size(), reached);
            for (uint32_t i = 0; i < reached; ++i) {
                EXPECT_EQ(messages[i].time, static_cast<uint32_t>(now + 1 + i));
                const HwFftData r = decode<HwFftData>(messages[i].payload);
                ASSERT_EQ(r.count, FiveStreams::kPoints[k]);
                EXPECT_EQ(r.data[0], static_cast<uint8_t>(i));
                EXPECT_EQ(r.data[1], static_cast<uint8_t>(k));
                // The first two points identify the message and its stream, and the last one shows
                // that the body is complete to its end, for instance where a copy was resumed in
                // the middle of a block.
                EXPECT_EQ(r.data[r.count - 1], static_cast<uint8_t>(i * 7 + 1));
            }
        }
        EXPECT_EQ(initOf(path, read.streamIndex.at(0x706)), (std::vector<uint8_t>{'c', 'a', 'c', 'h', 'e'}));
        EXPECT_EQ(initOf(path, read.streamIndex.at(0x302)), (std::vector<uint8_t>{'c', 'c'}));
        size_t leftBeside = 0;
        for (const auto& e : fs::directory_iterator(dir.file("")))
            leftBeside += e.path().filename().string().rfind("cut.", 0) == 0 && e.path() != path;
        EXPECT_EQ(leftBeside, 0u) << "block files and journal are gone";
        // Every case uses the same file name, so the finished capture is removed before the next
        // recorder starts.
        fs::remove(path);
    }
}

// Block files that lost bytes to the file system (zeros where messages were) are not read as
// messages of time 0: capinfo takes what is whole, says what is missing and never "completed".
TEST_F(RecordControllerTest, RecoveryTellsWhatZeroedBlockFilesLost)
{
    for (const std::string next : {"capinfo", "playback"}) {
        SCOPED_TRACE(next);
        path = dir.file("zeroed-" + next + ".jrf");
        // A stream whose block file is left undamaged: all ten of its messages have to survive the
        // loss in the other two.
        FakeStream other{2, 0x20002, {'o'}};
        const int status = inChild([&] {
            RecordController rec(library(), path.wstring().c_str(), 0, 0, settings.wstring().c_str(), 1, nullptr);
            if (rec.start(now) != 0)
                return 10;
            rec.addStream(&fft);
            rec.addStream(&other);
            rec.addStream(&cache);
            for (int i = 0; i < 10; ++i) {
                fft.deliver(hwFftRecord(static_cast<int32_t>(now + i), {static_cast<uint8_t>(i), 1, 2}));
                other.deliver(hwFftRecord(static_cast<int32_t>(now + i), {static_cast<uint8_t>(i)}));
            }
            ::raise(SIGKILL);
            return 0;
        });
        ASSERT_EQ(status, 128 + SIGKILL);
        const std::string base = common::TextCodec::toUtf8(RecordController::streamFileBaseOf(path.wstring()));
        // The fft stream's last four messages and the whole cache block became zeros.
        const fs::path fftBlock = CaptureCompletion::blockPath(base, 0x10002);
        std::vector<uint8_t> bytes = readBytes(fftBlock);
        // All ten messages have three points each and so the same length, which makes the division
        // exact. Zeroing from 8 + 6 * message on leaves six messages whole and wipes the last
        // four.
        const size_t message = (bytes.size() - 8) / 10; // an empty init block, then ten equal messages
        std::fill(bytes.begin() + static_cast<long>(8 + 6 * message), bytes.end(), 0);
        writeBytes(fftBlock, bytes);
        const fs::path cacheBlock = CaptureCompletion::blockPath(base, 0x706);
        // The zeroed cache block is also made 100 bytes longer, so neither its length nor its
        // content offers a readable init block.
        writeBytes(cacheBlock, std::vector<uint8_t>(readBytes(cacheBlock).size() + 100, 0));

        if (next == "capinfo") {
            const ToolRun tool = runCapinfo(path);
            EXPECT_EQ(tool.status, 0) << tool.out;
            EXPECT_EQ(tool.out.find("completed"), std::string::npos) << tool.out;
            EXPECT_NE(tool.out.find("could not be read and are missing"), std::string::npos) << tool.out;
            EXPECT_NE(tool.out.find("stream 0x00010002: "), std::string::npos) << tool.out;
            EXPECT_NE(tool.out.find("stream 0x00000706: its block file holds no readable data"), std::string::npos)
                << tool.out;
        } else {
            // The player tells it with its damage notices at its first delivery.
            auto heard = std::make_shared<RecordingNotification>();
            NotificationRelay told{heard};
            PlaybackController player(path.wstring(), &told, false);
            bool master = false;
            ASSERT_EQ(player.openSensor(&master, nullptr, nullptr, 0, nullptr, false), 0);
            ASSERT_TRUE(player.seek(0));
            const auto seen = heard->seen();
            // Two notices are expected, one for each damaged stream, 0x10002 and 0x706; the
            // undamaged stream 0x20002 must not cause a third.
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& n) {
                          return n.status == 2 && n.code == capture::kDamagedMessageCode &&
                                 n.msg.find(L"Missing from the interrupted recording: stream 0x") == 0;
                      }),
                      2);
        }
        PlaybackData read(path.wstring());
        ASSERT_EQ(read.parseHeader(), 0);
        EXPECT_EQ(messagesOf(path, read.streamIndex.at(0x20002)).size(), 10u);
        const auto kept = messagesOf(path, read.streamIndex.at(0x10002));
        ASSERT_EQ(kept.size(), 6u);
        for (uint32_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].time, static_cast<uint32_t>(now + i));
        // With nothing readable in its block file, the stream is left out of the index altogether
        // and not entered as an empty block.
        EXPECT_EQ(read.streamIndex.count(0x706), 0u);
    }
}

// A capture still being recorded is not touched.
TEST_F(RecordControllerTest, RecoveryLeavesARunningRecordingAlone)
{
    auto rec = make();
    ASSERT_EQ(rec->start(now), 0);
    rec->addStream(&fft);
    // One stored message gives the recovery something it could wrongly take over.
    fft.deliver(hwFftRecord(1, {1}));
    // The attempt is made while the recorder still has the capture open. The stop after it has to
    // succeed and leave a file that parses, which shows that the attempt did not disturb the
    // session.
    EXPECT_EQ(CaptureRecovery::complete(path.wstring()).result, CaptureRecovery::Result::busy);
    EXPECT_TRUE(rec->stop(now));
    PlaybackData read(path.wstring());
    EXPECT_EQ(read.parseHeader(), 0);
}

} // namespace
