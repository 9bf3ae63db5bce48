/*
 * Checks how PlaybackData::parseHeader reads a capture and which status it returns for one it
 * refuses. Most tests write a good file from SmallSession, some change its bytes or its header
 * first, and then parse it with a fresh reader whose fields hold the result. offsetsOf parses an
 * undamaged file to learn where the stream section lies, so that the crafted cases can alter exact
 * fields. Other tests write an old-version file by hand and follow the embedded files a reader
 * extracts, which last as long as that reader.
 */
#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::wstring wide(const std::filesystem::path& p) { return common::TextCodec::fromUtf8(p.string()); }

// Offsets of the stream section, found through a good file's index.
struct StreamOffsets {
    size_t count;     // stream count
    size_t blockSize; // the first block's size field
    size_t initLength;
};

// Works back from the first init block, whose position the index gives: the init length is the 4
// bytes before it, the block size the 4 before that, and the stream count starts 16 bytes before.
// This holds for the first stream only, which directly follows the count.
StreamOffsets offsetsOf(const std::filesystem::path& path)
{
    PlaybackData good(wide(path));
    EXPECT_EQ(good.parseHeader(), qeb::OPEN_OK);
    const size_t init = static_cast<size_t>(good.streamIndex.at(0x1FE02).initOffset);
    return {init - 16, init - 8, init - 4};
}

} // namespace

TEST(PlaybackData, ReadsBackWhatTheWriterWrote)
{
    TempFolder dir;
    SmallSession s;
    const auto path = dir.file("session.jrf");
    const std::vector<uint8_t> bytes = s.write(path);

    PlaybackData p(wide(path));
    ASSERT_EQ(p.parseHeader(), qeb::OPEN_OK);
    EXPECT_EQ(p.major, 1);
    EXPECT_EQ(p.minor, 22);
    EXPECT_EQ(p.fileLength, bytes.size());
    // Rounds to the nearest KB: 1535 bytes give 1 and 1536 give 2.
    EXPECT_EQ(p.sizeKB, (bytes.size() + 512) / 1024);
    EXPECT_EQ(p.consoleVersion, 0x0004000100020003ull);
    // The sign follows the C library's timezone variable, seconds west of UTC, so one hour east is
    // -3600.
    EXPECT_EQ(p.timezone, -3600);
    EXPECT_EQ(p.daylight, 1);
    EXPECT_EQ(p.dstbias, -3600);
    EXPECT_EQ(p.standardName, std::optional<std::string>("CET"));
    EXPECT_EQ(p.daylightName, std::optional<std::string>("CEST"));
    EXPECT_EQ(p.sensorMode, 1u);
    ASSERT_EQ(p.clients.size(), 1u);
    EXPECT_EQ(std::wstring(p.clients[0].address), L"127.0.0.1");
    EXPECT_EQ(p.clients[0].port, 4321);
    // A file recorded as master has no such list at all, which is distinct from an empty one; the
    // slave test covers the other side.
    EXPECT_FALSE(p.masterBands.has_value());
    EXPECT_EQ(p.sensorStatus.description, L"platform");
    ASSERT_EQ(p.radioBands.size(), 1u);
    EXPECT_EQ(p.radioBands[0]->rightKHz, 2500000u);
    EXPECT_EQ(p.radioBands[0]->serial[0], 0x5A);
    ASSERT_EQ(p.monitoredBands.size(), 2u);
    // Centre 2,500,000 kHz lies on the radio band's upper edge: bound; the other lies outside.
    EXPECT_EQ(p.monitoredBands[0]->getRadioBand(), p.radioBands[0].get());
    EXPECT_EQ(p.monitoredBands[1]->getRadioBand(), nullptr);
    EXPECT_EQ(p.monitoredBands[1]->getLeftBandEdgeKHz(), 900000u);
    EXPECT_EQ(p.initTime, 100u);
    EXPECT_EQ(p.startTime, 200u);
    EXPECT_EQ(p.endTime, 400u);

    // The copy is named after the capture with ".xml" added, a name that an embedded file could
    // also carry.
    EXPECT_EQ(p.settingsCopyPath.filename(), "session.jrf.xml");
    EXPECT_EQ(readBytes(p.settingsCopyPath), (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_EQ(p.configFiles.size(), 1u);
    EXPECT_EQ(p.configFiles[0].filename(), "v.xml");
    EXPECT_EQ(readBytes(p.configFiles[0]), (std::vector<uint8_t>{'1', '2'}));

    ASSERT_EQ(p.streamIndex.size(), 1u);
    const StreamIndexEntry& e = p.streamIndex.at(0x1FE02);
    EXPECT_EQ(e.initLength, 1u);
    EXPECT_EQ(bytes.at(static_cast<size_t>(e.initOffset)), 'I');
    EXPECT_EQ(e.messageCount, 1u);
    // A message starts with its time. Here it is 300, between the start at 200 and the end at 400.
    EXPECT_EQ(getU32(bytes, static_cast<size_t>(e.messagesOffset)), 300u);
    // The single stream comes last in the file, so its block ends exactly where the file does.
    EXPECT_EQ(e.blockEnd, static_cast<int64_t>(bytes.size()));
}

TEST(PlaybackData, ASlaveFileHasTheMastersBands)
{
    TempFolder dir;
    SmallSession s;
    s.header.master = false;
    s.header.masterBands = {&s.masterRadio};
    // One name is absent and the other empty. The two must stay distinct when read back, as
    // nullopt and "".
    s.header.zone.standardName.reset();
    s.header.zone.daylightName = "";
    const auto path = dir.file("slave.jrf");
    s.write(path);
    PlaybackData p(wide(path));
    ASSERT_EQ(p.parseHeader(), qeb::OPEN_OK);
    EXPECT_EQ(p.sensorMode, 0u);
    ASSERT_TRUE(p.masterBands.has_value());
    ASSERT_EQ(p.masterBands->size(), 1u);
    EXPECT_EQ((*p.masterBands)[0]->leftKHz, 5000000u);
    EXPECT_FALSE(p.standardName.has_value());
    EXPECT_EQ(p.daylightName, std::optional<std::string>(""));
    // Master bands are never searched when binding.
    EXPECT_EQ(p.monitoredBands[0]->getRadioBand(), p.radioBands[0].get());
}

// Crafted files: each case changes a good file and expects the reader's code.
TEST(PlaybackData, RefusesCraftedFilesWithTheirCodes)
{
    TempFolder dir;
    SmallSession s;
    const auto goodPath = dir.file("good.jrf");
    const std::vector<uint8_t> good = s.write(goodPath);
    const StreamOffsets at = offsetsOf(goodPath);
    // The file's length is stored at byte 10, after 6 magic bytes and two 2-byte version numbers.
    // Truncating cases update it, or they would be refused for the wrong size before reaching the
    // field they are meant to test.
    auto fixSize = [](std::vector<uint8_t>& b) { putU32(b, 10, static_cast<uint32_t>(b.size())); };

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        qeb::OpenStatus expected;
    };
    // The fixed offsets follow from the fixture's header. Byte 34 is 14 plus 8 for the console
    // version and 3 * 4 for the zone numbers; byte 53 is 34 plus (4 + 3) for "CET", (4 + 4) for
    // "CEST" and 4 for the sensor mode. Changing the fixture's names moves byte 53. A file without
    // the five magic letters is no capture, while one that has them but breaks off later is
    // corrupted. Version 2.0 shows that the major number decides before the minor.
    const std::vector<Case> cases = {
        {"another format", [](auto& b) { b[0] = 'P'; }, capture::OPEN_FILE_NOT_CAPTURE},
        {"short file", [](auto& b) { b.resize(3); }, capture::OPEN_FILE_NOT_CAPTURE},
        {"empty file", [](auto& b) { b.clear(); }, capture::OPEN_FILE_NOT_CAPTURE},
        {"any sixth magic byte", [](auto& b) { b[5] = 'Z'; }, qeb::OPEN_OK},
        {"the five magic letters alone", [](auto& b) { b.resize(5); }, capture::OPEN_FILE_CORRUPTED},
        {"four of the magic letters", [](auto& b) { b.resize(4); }, capture::OPEN_FILE_NOT_CAPTURE},
        {"recording never stopped", [](auto& b) { putU32(b, 10, 0); }, capture::OPEN_FILE_CORRUPTED},
        {"size field off by one", [](auto& b) { putU32(b, 10, static_cast<uint32_t>(b.size() + 1)); },
         capture::OPEN_FILE_CORRUPTED},
        {"cut inside the version", [&](auto& b) { b.resize(8); }, capture::OPEN_FILE_CORRUPTED},
        {"version 1.23", [](auto& b) { b[8] = 23; }, capture::OPEN_FILE_TOO_NEW},
        {"version 2.0", [](auto& b) { b[6] = 2; b[8] = 0; }, capture::OPEN_FILE_TOO_NEW},
        {"client count beyond the file", [](auto& b) { putU32(b, 53, 0xFFFFFFFF); }, capture::OPEN_FILE_CORRUPTED},
        {"zone name longer than the file", [](auto& b) { putU32(b, 34, 0x7FFFFFFF); }, capture::OPEN_FILE_CORRUPTED},
        {"zone name length below -1", [](auto& b) { putU32(b, 34, 0xFFFFFFFE); }, capture::OPEN_FILE_CORRUPTED},
        {"stream count beyond the file", [&](auto& b) { putU32(b, at.count, 0x10000000); },
         capture::OPEN_FILE_CORRUPTED},
        {"block size past the end", [&](auto& b) { putU32(b, at.blockSize, 0x7FFFFFFF); },
         capture::OPEN_FILE_CORRUPTED},
        {"init length past its block", [&](auto& b) { putU32(b, at.initLength, 100); }, capture::OPEN_FILE_CORRUPTED},
        {"message count past its block", [&](auto& b) { putU32(b, at.initLength + 5, 2); },
         capture::OPEN_FILE_CORRUPTED},
        {"truncated stream index", [&](auto& b) { b.resize(at.blockSize + 2); fixSize(b); },
         capture::OPEN_FILE_CORRUPTED},
        {"truncated header", [&](auto& b) { b.resize(120); fixSize(b); }, capture::OPEN_FILE_CORRUPTED},
        {"settings block over the limit",
         [&](auto& b) {
             // The settings block starts 3 + 4 bytes before the spectrum-view count.
             const size_t settings = at.count - 4 * 3 - (4 + 2 + 4 + 10 + 4) - 3 - 4;
             // Proves the offset worked out above, 43 bytes before the stream count: the length
             // found there must be the 3 of "abc". If the layout changes, this fails instead of
             // some other field being overwritten.
             ASSERT_EQ(getU32(b, settings), 3u);
             // One byte above the limit, the smallest length that has to be refused.
             putU32(b, settings, capture::kMaxBlockBytes + 1);
         },
         capture::OPEN_FILE_CORRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        // Corrects the stored length for a case that resized the file and left the field alone. A
        // case that set the field itself keeps its value, and files under 14 bytes do not hold the
        // whole field.
        if (bytes.size() >= 14 && getU32(good, 10) == getU32(bytes, 10) && bytes.size() != good.size())
            fixSize(bytes);
        const auto path = dir.file("crafted.jrf");
        writeBytes(path, bytes);
        PlaybackData p(wide(path));
        EXPECT_EQ(p.parseHeader(), c.expected);
        if (c.expected == capture::OPEN_FILE_TOO_NEW) {
            EXPECT_EQ(p.consoleVersion, 0x0004000100020003ull); // version and console version, nothing more
            // Still the initial value: for a version that is too new, reading stops before the
            // time zone.
            EXPECT_EQ(p.timezone, -1);
            EXPECT_TRUE(p.clients.empty());
        }
    }
}

TEST(PlaybackData, OpenFailuresHaveTheirCodes)
{
    TempFolder dir;
    PlaybackData missing(wide(dir.file("none.jrf")));
    EXPECT_EQ(missing.parseHeader(), capture::OPEN_FILE_NOT_FOUND);
    std::filesystem::create_directory(dir.file("folder.jrf"));
    PlaybackData folder(wide(dir.file("folder.jrf")));
    // A folder exists but cannot be read as a file, so its code differs from that of a missing
    // path.
    EXPECT_EQ(folder.parseHeader(), capture::OPEN_FILE_FAILED);

    SmallSession s;
    const auto path = dir.file("held.jrf");
    s.write(path);
    // A recorder holds its file exclusively while it writes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process, so the reader's own open
    // conflicts with it even within this one test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    PlaybackData busy(wide(path));
    EXPECT_EQ(busy.parseHeader(), capture::OPEN_FILE_BUSY);
    ::close(fd);
    // Closing the descriptor released the lock, and the same file now opens, so the busy result
    // came from the lock alone.
    PlaybackData free(wide(path));
    EXPECT_EQ(free.parseHeader(), qeb::OPEN_OK);
}

// A version 1.7 file, made by hand: no console version, time zone, sensor mode, spectrum-view
// files or init time; legacy classifiers are read and discarded.
TEST(PlaybackData, ReadsAVersion17File)
{
    TempFolder dir;
    const auto path = dir.file("old.jrf");
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    DiskIO d(diskWrite, f);
    uint8_t magic[6] = {'J', 'R', 'F', 'v', '2', 0};
    d.raw(magic, 6);
    uint16_t ma = 1, mi = 7;
    d.u16(ma);
    d.u16(mi);
    // The size is written as 0 for now and filled in once the length is known.
    uint32_t size = 0, zero = 0, one = 1, start = 555, end = 666;
    d.u32(size);
    QebNSIConfigParams nsi;
    WifiNICs nics;
    SensorStatus status;
    // The version passed along selects the fields of the body, so these records are laid out as
    // 1.7 had them.
    RecordBodies::body(d, capture::version(1, 7), nsi);
    RecordBodies::body(d, capture::version(1, 7), nics);
    RecordBodies::body(d, capture::version(1, 7), status);
    d.u32(zero); // legacy classifiers
    PlaybackRadioBand radio;
    radio.leftKHz = 2400000;
    radio.rightKHz = 2500000;
    d.u32(one);
    RecordBodies::body(d, capture::version(1, 7), radio);
    d.u32(zero); // monitored bands
    d.u32(zero); // settings file
    d.u32(start);
    d.u32(end);
    d.u32(zero); // streams
    ASSERT_TRUE(d.ok());
    // After the last write the position equals the file's length. It goes into the size field at
    // byte 10, because a file whose size is still 0 is refused as a recording that never stopped.
    size = static_cast<uint32_t>(std::ftell(f));
    std::fseek(f, 10, SEEK_SET);
    DiskIO s(diskWrite, f);
    s.u32(size);
    std::fclose(f);

    PlaybackData p(wide(path));
    ASSERT_EQ(p.parseHeader(), qeb::OPEN_OK);
    EXPECT_EQ(p.minor, 7);
    EXPECT_EQ(p.consoleVersion, 0u);
    EXPECT_EQ(p.timezone, -1);
    EXPECT_EQ(p.sensorMode, 1u);
    EXPECT_TRUE(p.configFiles.empty());
    EXPECT_EQ(p.startTime, 555u);
    // Version 1.7 has no init time, so the start time takes its place; the other fields it lacks
    // keep fixed defaults, such as -1 for the time zone and 1 for the sensor mode.
    EXPECT_EQ(p.initTime, 555u);
    EXPECT_EQ(p.endTime, 666u);
    ASSERT_EQ(p.radioBands.size(), 1u);
    EXPECT_EQ(p.radioBands[0]->leftKHz, 2400000u);
    EXPECT_TRUE(p.streamIndex.empty());
}

// Embedded names are reduced to a bare file name inside the reader's own folder; two readers
// of one capture never share a file, and each removes only its own.
TEST(PlaybackData, ExtractsEmbeddedFilesIntoAPrivateFolderOnly)
{
    TempFolder dir;
    SmallSession s;
    // Two of these five survive. Backslashes separate folders just as slashes do, so the second
    // becomes view.xml. The names ".." and "folder/" leave no file name, and the last equals the
    // name of the settings copy.
    s.header.configFiles = {
        {L"../../escape.xml", {'e'}},
        {L"C:\\Users\\x\\view.xml", {'w'}},
        {L"..", {'n'}},
        {L"folder/", {'n'}},
        {L"old.jrf.xml", {'s'}}, // would take the settings copy's place
    };
    const auto path = dir.file("old.jrf");
    s.write(path);

    // Kept outside the block so that the folder can be looked for after both readers are gone.
    std::filesystem::path firstFolder;
    {
        PlaybackData a(wide(path));
        PlaybackData b(wide(path));
        ASSERT_EQ(a.parseHeader(), qeb::OPEN_OK);
        ASSERT_EQ(b.parseHeader(), qeb::OPEN_OK);
        ASSERT_EQ(a.configFiles.size(), 2u);
        EXPECT_EQ(a.configFiles[0].filename(), "escape.xml");
        EXPECT_EQ(a.configFiles[1].filename(), "view.xml");
        firstFolder = a.configFiles[0].parent_path();
        EXPECT_EQ(a.settingsCopyPath.parent_path(), firstFolder);
        // Still the session's own settings: the embedded file of the same name has not replaced
        // them.
        EXPECT_EQ(readBytes(a.settingsCopyPath), (std::vector<uint8_t>{'a', 'b', 'c'}));
        EXPECT_NE(b.configFiles[0].parent_path(), firstFolder);
        EXPECT_FALSE(std::filesystem::exists(dir.file("escape.xml")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("../escape.xml")));
        {
            PlaybackData copy(a);
            // A copy does not take over the open file, and its bands point at its own radio bands,
            // not at those of the reader it was made from.
            EXPECT_EQ(copy.file, nullptr);
            ASSERT_EQ(copy.monitoredBands.size(), 2u);
            EXPECT_EQ(copy.monitoredBands[0]->getRadioBand(), copy.radioBands[0].get());
        }
        // The copy owned nothing: a's files are still there.
        EXPECT_TRUE(std::filesystem::exists(a.configFiles[0]));
    }
    // The reader removes its folder along with the files in it, but the capture itself stays.
    EXPECT_FALSE(std::filesystem::exists(firstFolder));
    EXPECT_TRUE(std::filesystem::exists(path));
}
