/*
 * Pins the byte layout of one stored point. The same diskIO method serves both directions,
 * depending on whether it is given fread or diskWrite, and the version numbers decide if the two
 * flagged bytes are present.
 */
#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Each narrowed field keeps its low byte: 200 becomes 200 - 256 = -56 as a signed byte, and 300
// becomes 300 - 256 = 44. The time keeps its four bytes.
TEST(SmcAqStatsTest, BodyNarrowsEveryFieldInBothDirections)
{
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    SmcAqStats written;
    written.value0 = 200;
    written.dutyCycle = 45.7f;
    written.time = 0x01020304;
    written.flaggedValue = 300;
    written.flaggedState = 2;
    ASSERT_TRUE(written.diskIO(diskWrite, file.get(), 1, 22));
    EXPECT_EQ(std::ftell(file.get()), 8) << "1 + 1 + 4 + 1 + 1 bytes";
    // Writing narrows the record itself.
    EXPECT_EQ(written.value0, -56);
    EXPECT_FLOAT_EQ(written.dutyCycle, 45.0f);
    EXPECT_EQ(written.flaggedValue, 300 & 0xFF);

    std::rewind(file.get());
    SmcAqStats read;
    ASSERT_TRUE(read.diskIO(std::fread, file.get(), 1, 22));
    EXPECT_EQ(read.value0, -56);
    EXPECT_FLOAT_EQ(read.dutyCycle, 45.0f);
    EXPECT_EQ(read.time, 0x01020304u);
    EXPECT_EQ(read.flaggedValue, 44);
    EXPECT_EQ(read.flaggedState, 2);
}

// The file has 7 bytes. Version 1.21 needs 6 and leaves the 0xAA unread, while 1.22 needs 8 and
// fails.
TEST(SmcAqStatsTest, FilesBefore122HaveNoFlaggedBytesAndShortFilesFail)
{
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    const unsigned char body[] = {0xFD, 12, 1, 0, 0, 0, 0xAA};
    std::fwrite(body, 1, sizeof body, file.get());
    std::rewind(file.get());
    SmcAqStats read;
    // Starting from 9 shows that an old body resets the flagged fields rather than leaving them
    // alone.
    read.flaggedValue = 9;
    read.flaggedState = 9;
    ASSERT_TRUE(read.diskIO(std::fread, file.get(), 1, 21));
    EXPECT_EQ(read.value0, -3);
    EXPECT_FLOAT_EQ(read.dutyCycle, 12.0f);
    EXPECT_EQ(read.time, 1u);
    EXPECT_EQ(read.flaggedValue, 0);
    EXPECT_EQ(read.flaggedState, 0);
    EXPECT_EQ(std::ftell(file.get()), 6);

    std::rewind(file.get());
    EXPECT_FALSE(read.diskIO(std::fread, file.get(), 1, 22)) << "one byte short of a 1.22 body";
}

} // namespace
