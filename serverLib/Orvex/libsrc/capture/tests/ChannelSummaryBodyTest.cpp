/*
 * Pins the byte layout of a channel summary's body across capture versions. Expected bodies are
 * assembled by hand with Bytes, while written() and readBack() run ChannelSummary::diskIO over
 * memory streams, the function passed in deciding whether it writes or reads. The current version
 * is checked in both directions, older versions only by reading, and a truncated body must be
 * refused.
 */
#include "serverLib/Orvex/libsrc/ChannelSummary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Little-endian body builder; each call returns the object itself, so the fields chain in file
// order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Low word first, then the high word, which together give eight little-endian bytes.
    Bytes& i64(int64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)); }
    Bytes& f32(float v)
    {
        uint32_t u;
        // Copies the float's bit pattern; a cast would convert the value, turning 30.5 into 30.
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
};

// The fields every version has, rows 1 to 5: channel 6 at 2,437 MHz, flags 1 0 1, duty 40,
// air quality 7, 2 interferers, trusted networks as given.
Bytes common(int32_t trusted)
{
    Bytes x;
    // 4 + 8 + 3 + 12 + 4 = 31 bytes, with no padding after the three flag bytes.
    x.u32(6).i64(2437000000).u8(1).u8(0).u8(1).u32(40).u32(7).u32(2).u32(static_cast<uint32_t>(trusted));
    return x;
}

std::vector<uint8_t> written(ChannelSummary& s)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    EXPECT_TRUE(s.diskIO(diskWrite, f, 1, 22));
    // buf and len are reliable only after the stream is flushed or closed, and the buffer is then
    // the caller's to free.
    std::fclose(f);
    std::vector<uint8_t> out(buf, buf + len);
    std::free(buf);
    return out;
}

bool readBack(std::vector<uint8_t> bytes, int16_t minor, ChannelSummary& s)
{
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    const bool ok = s.diskIO(std::fread, f, 1, minor);
    // Succeeds only if the reader consumed the whole body: a layout that reads one field too few
    // leaves bytes behind and fails here.
    const bool atEnd = std::fgetc(f) == EOF;
    std::fclose(f);
    return ok && atEnd;
}

} // namespace

TEST(ChannelSummaryBody, WritesEveryFieldInFileOrderAtTheCurrentVersion)
{
    ChannelSummary s(6);
    s.centerFrequency = 2437000000;
    s.wifiPresent = true;
    s.activityDetected = true;
    s.totalDutyCycle = 40;
    s.aqValue0 = 7;
    s.interfererCount = 2;
    s.trustedApCount = 1;
    s.adjacentNetworkCount = 3;
    s.interfererMaxPower = -80.5f;
    s.trustedApMaxPower = -50.0f;
    s.interfererDutyCycle = 12;
    s.knownApCount = 4;
    s.unknownApCount = 5;
    s.adHocCount = 6;
    s.snr = 30.5f;
    s.airQuality = 88;
    s.airQualityState = 2;
    Bytes expected = common(1);
    // Ten more four-byte fields make 71 bytes. Their values all differ, so two swapped fields show
    // up as a mismatch.
    expected.u32(3).f32(-80.5f).f32(-50.0f).u32(12).u32(4).u32(5).u32(6).f32(30.5f).u32(88).u32(2);
    const std::vector<uint8_t> bytes = written(s);
    EXPECT_EQ(bytes, expected.b);

    ChannelSummary back;
    ASSERT_TRUE(readBack(bytes, 22, back));
    // Writing the copy again compares every stored field at once, without a check for each.
    EXPECT_EQ(written(back), bytes);
}

// Older bodies as the gates read them.
TEST(ChannelSummaryBody, ReadsEachOlderLayout)
{
    struct Case {
        const char* what;
        int16_t minor;
        Bytes bytes;
        int adjacent;
        float interfererMax, trustedMax, snr;
        int dutyCycle, airQuality, airQualityState;
    };
    // Supplies the defaults expected for fields an older layout does not hold, since reading must
    // leave those untouched.
    const ChannelSummary fresh;
    // Where a layout has no stored snr but does have powers, it is derived: in 1.14 an interferer
    // power of 0 becomes -93, so snr is -50 - (-93) = 43. With no trusted networks, as in the 1.16
    // case, it is -1000. The 0xDEAD and 0xBEEF words must be skipped without reaching any field.
    const std::vector<Case> cases = {
        {"1.6 ends after the legacy value", 6, common(1).u32(0xDEAD), fresh.adjacentNetworkCount,
         fresh.interfererMaxPower, fresh.trustedApMaxPower, fresh.snr, fresh.interfererDutyCycle, fresh.airQuality,
         fresh.airQualityState},
        {"1.14: integer powers, interferer 0 is -93", 14, common(1).u32(0xDEAD).u32(0).u32(static_cast<uint32_t>(-50)).u32(9),
         fresh.adjacentNetworkCount, -93.0f, -50.0f, 43.0f, 9, 0, 0},
        {"1.16 without trusted networks: snr -1000", 16,
         common(0).u32(3).u32(static_cast<uint32_t>(-70)).u32(static_cast<uint32_t>(-40)).u32(0xBEEF).u32(9), 3,
         -70.0f, -40.0f, -1000.0f, 9, 0, 0},
        {"1.21: floats and counts, no air quality", 21,
         common(1).u32(3).f32(-70.5f).f32(-40.0f).u32(9).u32(1).u32(1).u32(1).f32(12.5f), 3, -70.5f, -40.0f, 12.5f,
         9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelSummary s;
        ASSERT_TRUE(readBack(c.bytes.b, c.minor, s));
        EXPECT_EQ(s.channelId, 6);
        EXPECT_EQ(s.centerFrequency, 2437000000);
        EXPECT_TRUE(s.wifiPresent);
        EXPECT_FALSE(s.networksPresent);
        // Two interferers plus one trusted network make 3; the 1.16 case passes 0 trusted
        // networks, leaving 2.
        EXPECT_EQ(s.trustedApCount + s.interfererCount, c.minor == 16 ? 2 : 3);
        EXPECT_EQ(s.adjacentNetworkCount, c.adjacent);
        EXPECT_FLOAT_EQ(s.interfererMaxPower, c.interfererMax);
        EXPECT_FLOAT_EQ(s.trustedApMaxPower, c.trustedMax);
        EXPECT_FLOAT_EQ(s.snr, c.snr);
        EXPECT_EQ(s.interfererDutyCycle, c.dutyCycle);
        EXPECT_EQ(s.airQuality, c.airQuality);
        EXPECT_EQ(s.airQualityState, c.airQualityState);
    }
}

TEST(ChannelSummaryBody, AShortBodyFails)
{
    std::vector<uint8_t> bytes = common(1).b;
    ChannelSummary s;
    // Offers 30 of the 31 common bytes, so the read breaks off inside the trusted network count.
    FILE* f = fmemopen(bytes.data(), bytes.size() - 1, "rb");
    EXPECT_FALSE(s.diskIO(std::fread, f, 1, 22));
    std::fclose(f);
}
