#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::vector<uint8_t> u32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t n)
{
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

} // namespace

// The fixed fields up to the zone names and the whole tail from the settings file on, byte by byte.
TEST(CaptureFileWriter, WritesTheHeadAndTheTailInTheirFieldOrder)
{
    TempFolder dir;
    SmallSession s;
    const std::vector<uint8_t> file = s.write(dir.file("golden.jrf"));
    ASSERT_GT(file.size(), 100u);

    const std::vector<uint8_t> head = concat({
        {'J', 'R', 'F', 'v', '2', 0},                 // magic
        {1, 0, 22, 0},                                // major, minor
        u32(static_cast<uint32_t>(file.size())),      // size: the file's length once stopped
        {0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00}, // console version 4.1.2.3 at offset 14
        u32(static_cast<uint32_t>(-3600)), u32(1), u32(static_cast<uint32_t>(-3600)), // zone values
        u32(3), {'C', 'E', 'T'}, u32(4), {'C', 'E', 'S', 'T'},                         // zone names
        u32(1), u32(1),                               // master session, one client
    });
    EXPECT_EQ(slice(file, 0, head.size()), head);

    const std::vector<uint8_t> tail = concat({
        u32(3), {'a', 'b', 'c'},                      // settings file
        u32(1),                                       // one spectrum-view file
        u32(5), {'v', 0, '.', 0, 'x', 0, 'm', 0, 'l', 0}, u32(2), {'1', '2'},
        u32(100), u32(200), u32(400),                 // init, start and end time
        u32(1),                                       // one stream
        u32(0x1FE02), u32(4 + 1 + 4 + 4 + 4 + 2),     // its id and block size
        u32(1), {'I'},                                // init block
        u32(1), u32(300), u32(2), {'x', 'y'},         // one message
    });
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(slice(file, file.size() - tail.size(), tail.size()), tail);
}

TEST(CaptureFileWriter, AbsentAndEmptyZoneNamesAndASlaveSessionsMasterBands)
{
    TempFolder dir;
    SmallSession s;
    s.header.zone.standardName.reset();
    s.header.zone.daylightName = "";
    s.header.master = false;
    s.header.clients.clear();
    s.header.masterBands = {&s.masterRadio};
    const std::vector<uint8_t> file = s.write(dir.file("slave.jrf"));
    ASSERT_GT(file.size(), 60u);
    EXPECT_EQ(getU32(file, 34), 0xFFFFFFFFu); // standard name absent: length -1, no bytes
    EXPECT_EQ(getU32(file, 38), 0u);          // daylight name empty: length 0
    EXPECT_EQ(getU32(file, 42), 0u);          // slave session
    EXPECT_EQ(getU32(file, 46), 0u);          // no clients
    EXPECT_EQ(getU32(file, 50), 1u);          // one master band
    EXPECT_EQ(getU32(file, 54), 5000000u);    // its low edge first
}

// What no reader could read back is not written: a settings file over the data-block limit
// refuses the start, a spectrum-view file over it is left out and named.
TEST(CaptureFileWriter, NeverWritesABlockAReaderWouldRefuse)
{
    TempFolder dir;
    SmallSession s;
    FILE* f = std::fopen(dir.file("big.jrf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    s.header.settings.assign(capture::kMaxBlockBytes + 1, 'x');
    EXPECT_EQ(CaptureFileWriter::writeStart(f, s.header), CaptureFileWriter::Result::settingsTooLarge);
    EXPECT_EQ(std::ftell(f), 0);

    s.header.settings.assign(capture::kMaxBlockBytes, 'x');
    s.header.configFiles.push_back({L"huge.xml", std::vector<uint8_t>(capture::kMaxBlockBytes + 1, 'y')});
    std::vector<std::wstring> skipped;
    EXPECT_EQ(CaptureFileWriter::writeStart(f, s.header, &skipped), CaptureFileWriter::Result::ok);
    EXPECT_EQ(skipped, std::vector<std::wstring>{L"huge.xml"});
    std::fclose(f);
}

TEST(CaptureFileWriter, AWriteErrorIsReported)
{
    SmallSession s;
    FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(CaptureFileWriter::writeStart(full, s.header), CaptureFileWriter::Result::writeFailed);
    EXPECT_EQ(CaptureFileWriter::writeEnd(full, 400, {}), -1);
    std::fclose(full);
}
