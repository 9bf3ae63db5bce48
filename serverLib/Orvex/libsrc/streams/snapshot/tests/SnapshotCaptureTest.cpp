/*
 * Drives snapshot captures through OrvexImpl against a fake sensor link and checks what ends up on
 * disk and in the callbacks. The fixture tests start captures into a temporary folder, feed
 * records or events to the open stream where there is one, and check the collected statuses and
 * the zip. Three plain tests cover the static helpers for centres, archive name and description
 * without a sensor. The archive checks call unzip and iconv through a shell, so both tools must be
 * installed.
 */
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/SnapShotCaptureInfo.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotBufferReqHandler.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"
#include "serverLib/Qeb/records/SnapshotBufferData.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        // The random number and the process id keep test runs in parallel from sharing a folder.
        std::random_device random;
        path = fs::temp_directory_path() / ("snapshot-test-" + std::to_string(random()) + "-" +
                                            std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::wstring wide(const std::string& sub = "") const { return (path / sub).wstring() + L"/"; }
    fs::path path;
};

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        // The marker makes an exact comparison fail when the command fails. For a pipeline the
        // shell reports the status of its last command only.
        if (::pclose(pipe) != 0) out += "\n<exit status not 0>";
    }
    return out;
}

class SnapshotCaptureTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        callback = std::make_shared<RecordingNotification>();
        callback->onNotify = [this] {
            // The pointer refers to the capture's live info, so the status is copied out during
            // the call.
            if (auto* info = static_cast<SnapShotCaptureInfo*>(callback->data)) statuses.push_back(info->status);
        };
        // The library gets a notification object of its own, so statuses collects from the
        // capture's callback alone.
        impl = std::make_unique<OrvexImpl>(std::make_shared<RecordingNotification>(), nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    }
    void TearDown() override
    {
        // The library object goes before the base fixture it was started on.
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    SnapshotBufferParams params(uint32_t count)
    {
        SnapshotBufferParams p;
        p.triggerMode = 1;
        p.snapshotCount = count;
        // Wider than the request's 32-bit field, so a test can see the cut: only 0x400 remains.
        // The amplitude and requestWord below exceed their fields in the same way.
        p.sweepUsecs = 0x1'0000'0400ull;
        p.referenceAmplitude = 0x1E2;
        p.startCentreKHz = 2'412'000;
        p.stopCentreKHz = 2'462'000;
        p.stepCentreKHz = 25'000;
        p.requestWord = 0xABCD'0000'1234ull;
        p.triggerValue = -55.5f;
        p.triggerDelayUsecs = 7;
        // p.folder points into this member, which must outlive the params; a local string would
        // leave the pointer dangling.
        folderText = folder.wide("capture");
        p.folder = folderText.c_str();
        return p;
    }
    // The running snapshot's records: two pieces, the last one ending it.
    void completeSnapshot(const std::string& body)
    {
        for (int piece = 0; piece < 2; ++piece) {
            auto record = std::make_shared<SnapshotBufferData>();
            const std::string bytes = body + (piece == 0 ? "-head" : "-tail");
            record->length = static_cast<uint32_t>(bytes.size());
            record->bytes = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), record->bytes.get());
            // Only the second piece ends the snapshot, so the stored file must hold both, as in
            // snap3-headsnap3-tail.
            record->moreFollows = piece == 0 ? 1 : 0;
            ASSERT_EQ(link->current()->deliver(qeb::REQ_SNAPSHOT_BUFFER, record), 1);
        }
    }
    SnapshotBufferRequest* running()
    {
        auto streams = link->current()->openStreams(qeb::REQ_SNAPSHOT_BUFFER);
        // Null unless exactly one snapshot stream is open, so a non-null result also shows that
        // snapshots do not overlap.
        return streams.size() == 1 ? dynamic_cast<SnapshotBufferRequest*>(streams[0]->streamRequest()) : nullptr;
    }
    fs::path archive()
    {
        // The iterator throws when the capture folder does not exist, so it must have been created
        // first.
        for (const auto& entry : fs::directory_iterator(folder.path / "capture"))
            if (entry.path().extension() == ".zip") return entry.path();
        return {};
    }

    // Declared before impl and so destroyed after it, when the library no longer uses the folder.
    TempFolder folder;
    std::wstring folderText;
    std::shared_ptr<RecordingNotification> callback;
    std::vector<int> statuses;
    std::unique_ptr<OrvexImpl> impl;
};

TEST(SnapshotCentresTest, PassesCycleThroughTheRange)
{
    using V = std::vector<uint32_t>;
    // stop itself is listed, then the next pass begins at start and is cut off by the count.
    EXPECT_EQ(SnapshotBufferReqHandler::centres(2'412'000, 2'462'000, 25'000, 5),
              (V{2'412'000, 2'437'000, 2'462'000, 2'412'000, 2'437'000}));
    EXPECT_EQ(SnapshotBufferReqHandler::centres(100, 200, 0, 3), (V{100, 100, 100})) << "step 0";
    EXPECT_EQ(SnapshotBufferReqHandler::centres(100, 200, 0, 0), V{});
    EXPECT_EQ(SnapshotBufferReqHandler::centres(300, 200, 10, 4), V{}) << "start above stop lists nothing";
}

TEST(SnapshotArchiveNameTest, HourIsOnTwentyFourHours)
{
    time_t t = 1'700'000'000;
    struct tm parts {};
    localtime_r(&t, &parts);
    // Moves the time into the second half of the local day. On a 12-hour clock the name of the
    // time 12 hours earlier, checked below, would then be the same.
    if (parts.tm_hour < 12) t += 12 * 3600;
    localtime_r(&t, &parts);
    const std::string name = SnapshotBufferReqHandler::archiveName(t);
    char hour[8];
    std::snprintf(hour, sizeof hour, "__%02d_", parts.tm_hour);
    EXPECT_NE(name.find(hour), std::string::npos) << name;
    EXPECT_NE(SnapshotBufferReqHandler::archiveName(t - 12 * 3600), name) << "12 hours apart, two names";
    EXPECT_EQ(name.rfind("SensorBuffers_", 0), 0u);
    // Only the length is compared, as the digits depend on the local time zone.
    EXPECT_EQ(name.size(), std::string("SensorBuffers_2023_11_14__22_13_20.zip").size());
}

TEST(SnapshotContentsTest, DescriptionLinesAndUnknownTriggerMode)
{
    SnapshotBufferParams p;
    p.triggerMode = 5;
    p.snapshotCount = 3;
    p.triggerValue = -1.5f;
    const std::wstring text = SnapshotBufferReqHandler::requestContents(p, L"INFO");
    EXPECT_EQ(text.rfind(L"Trigger Mode : \r\nNumber of Snapshots : 3\r\n", 0), 0u);
    // %f writes six decimals, so -1.5 reads -1.500000; an empty line parts the description from
    // the sensor text.
    EXPECT_NE(text.find(L"Trigger Value : -1.500000\r\nTrigger Delay (In Microseconds) : 0\r\n\r\nINFO"),
              std::wstring::npos);
    EXPECT_EQ(text.substr(text.size() - 4), L"INFO") << "no terminator after the sensor text";
}

TEST_F(SnapshotCaptureTest, FiveSnapshotCycleFillsTheArchive)
{
    SnapshotBufferParams p = params(5);
    impl->startSnapshotCapture(&p, callback);
    SnapshotBufferRequest* first = running();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->triggerMode, 2u) << "RSSI";
    EXPECT_EQ(first->centerFreqKHz, 2'412'000u);
    EXPECT_EQ(first->sweepUsecs, 0x400u);
    EXPECT_EQ(first->referenceAmplitude, static_cast<int8_t>(0xE2));
    EXPECT_EQ(first->snapshotParam, 0x1234u);
    EXPECT_EQ(first->triggerDelayUsecs, 7u);

    impl->startSnapshotCapture(&p, callback); // ignored while running
    EXPECT_EQ(link->current()->openStreams(qeb::REQ_SNAPSHOT_BUFFER).size(), 1u);
    // The last record of a snapshot starts the next one from within its own write, so the loop
    // finds a new stream without waiting.
    for (int i = 0; i < 5; ++i) completeSnapshot("snap" + std::to_string(i + 1));
    EXPECT_TRUE(link->current()->openStreams(qeb::REQ_SNAPSHOT_BUFFER).empty());
    // One status 1 per archived snapshot, then 2 once the archive is closed.
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 1, 1, 2}));
    ASSERT_EQ(callback->seen().back().msg, L"data available");

    const fs::path zip = archive();
    ASSERT_FALSE(zip.empty());
    // Counts the folder's entries: the zip alone, since addToArchive deletes each file it has
    // stored.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path / "capture"), fs::directory_iterator()), 1)
        << "every file moved into the archive";
    const std::string test = run("unzip -t '" + zip.string() + "'");
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    const std::string listing = run("unzip -Z1 '" + zip.string() + "'");
    for (const char* name : {"RequestContents.txt", "buffer_2412000_1.sbc", "buffer_2437000_2.sbc",
                             "buffer_2462000_3.sbc", "buffer_2412000_4.sbc", "buffer_2437000_5.sbc"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    const std::string body = run("unzip -p '" + zip.string() + "' buffer_2462000_3.sbc");
    EXPECT_EQ(body, "snap3-headsnap3-tail");
    const std::string contents =
        run("unzip -p '" + zip.string() + "' RequestContents.txt | iconv -f UTF-16LE -t UTF-8");
    EXPECT_EQ(contents.rfind("Trigger Mode : RSSI Trigger\r\nNumber of Snapshots : 5\r\n", 0), 0u) << contents;
    EXPECT_NE(contents.find("Start Center Frequency In KHz : 2412000\r\n"), std::string::npos);
    EXPECT_NE(contents.find("\r\nfake sensor\r\n"), std::string::npos) << "the sensor text follows";
}

TEST_F(SnapshotCaptureTest, NoSnapshotsGivesADescriptionOnlyArchiveAtOnce)
{
    fs::create_directories(folder.path / "capture"); // an existing folder is accepted
    SnapshotBufferParams p = params(0);
    impl->startSnapshotCapture(&p, callback);
    // With a count of 0 no snapshot reports, so 2 is the only status.
    EXPECT_EQ(statuses, (std::vector<int>{2}));
    const std::string listing = run("unzip -Z1 '" + archive().string() + "'");
    EXPECT_EQ(listing, "RequestContents.txt\n");
}

TEST_F(SnapshotCaptureTest, FolderAndStreamFailuresEndTheCapture)
{
    SnapshotBufferParams p = params(2);
    // mkdir creates one level, so a folder under a parent that does not exist gives status 6.
    const std::wstring missing = folder.wide("no/such/parent");
    p.folder = missing.c_str();
    impl->startSnapshotCapture(&p, callback);
    ASSERT_EQ(statuses, std::vector<int>{6});
    auto* info = static_cast<SnapShotCaptureInfo*>(callback->seen().back().data);
    (void)info; // valid during the call only
    // Not left running: a new capture starts.
    link->current()->refuseStreams(qeb::REQ_SNAPSHOT_BUFFER);
    p = params(2);
    impl->startSnapshotCapture(&p, callback);
    // statuses keeps growing over both captures: 6 from the first, 4 from the refused stream of
    // the second.
    EXPECT_EQ(statuses, (std::vector<int>{6, 4}));
    impl->stopSnapshotCapture(true);
    EXPECT_TRUE(archive().empty()) << "stop with delete removes the archive";
}

TEST_F(SnapshotCaptureTest, SensorEventEndsTheSnapshotAndStopDropsItsFile)
{
    SnapshotBufferParams p = params(3);
    impl->startSnapshotCapture(&p, callback);
    completeSnapshot("one");
    SnapshotBufferRequest* second = running();
    ASSERT_NE(second, nullptr);
    // The top four bits of the code are 2, which the request reports as type 6 and the capture as
    // status 4.
    QebEvent closed(qeb::QEB_WARNING, 0x20000000u);
    second->notify(&closed);
    EXPECT_EQ(statuses, (std::vector<int>{1, 4}));
    // The event closed the second snapshot's file but left it in the folder; stop deletes it and
    // closes the zip, which can be listed only after that.
    impl->stopSnapshotCapture(false);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path / "capture")) names.insert(entry.path().filename());
    EXPECT_EQ(names.size(), 1u) << "only the archive stays";
    const std::string listing = run("unzip -Z1 '" + archive().string() + "'");
    // The first snapshot survives the failure, and the entries stand in the order they were added.
    EXPECT_EQ(listing, "RequestContents.txt\nbuffer_2412000_1.sbc\n");
}

} // namespace
