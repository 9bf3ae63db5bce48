/*
 * Checks the sweep types by themselves: how stored bytes become dB values, how windows share
 * another sweep's bytes, how the list drops old sweeps, and how sweeps are written to and read
 * from a file. Reads past the end give minus infinity throughout, so callers need no range check.
 * The file tests write, rewind and read back through the same stream.
 */
#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/FftSweep.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <limits>

namespace {

constexpr float kMinusInf = -std::numeric_limits<float>::infinity();

// Copies the values into a shared array, so a sweep can keep them after the list is gone.
std::shared_ptr<uint8_t[]> bytes(std::initializer_list<uint8_t> values)
{
    std::shared_ptr<uint8_t[]> out(new uint8_t[values.size()]);
    size_t i = 0;
    for (uint8_t v : values)
        out[i++] = v;
    return out;
}

TEST(FftSweepTest, DecodesBytesByType)
{
    struct Case {
        int fftType;
        uint8_t byte;
        float value;
    };
    // 0xC8 is 200. Type 1 counts unsigned half dB, giving 100; types 0 and 2 read a signed byte,
    // 200 - 256 = -56.
    for (const Case& c : {Case{1, 0xC8, 100.0f}, Case{0, 0xC8, -56.0f}, Case{2, 0xC8, -56.0f}, Case{1, 0x01, 0.5f},
                          Case{0, 0x7F, 127.0f}}) {
        FftSweep s(c.fftType, 1, bytes({c.byte}));
        EXPECT_FLOAT_EQ(s.valueAt(0), c.value) << "type " << c.fftType;
        EXPECT_EQ(s.valueAt(1), kMinusInf);
    }
}

TEST(FftSweepTest, HighResolutionPointsAndOffset)
{
    // Two 12-bit points in three bytes: 0x123 is 291 and 0x456 is 1110. Each is divided by 16 and
    // lowered by 48, so 1110 gives 69.375 - 48 = 21.375.
    FftHDSweep s(3, 2, bytes({0x12, 0x34, 0x56}));
    EXPECT_FLOAT_EQ(s.valueAt(0), -29.8125f);
    EXPECT_FLOAT_EQ(s.valueAt(1), 21.375f);
    EXPECT_EQ(s.valueAt(2), kMinusInf);

    FftHDSweep window(3);
    window.assignWindow(&s, 1, 1);
    EXPECT_EQ(window.getCount(), 1u);
    EXPECT_FLOAT_EQ(window.valueAt(0), 21.375f);
    EXPECT_EQ(window.valueAt(1), kMinusInf);
}

TEST(FftSweepTest, EmptySweepsReadMinusInfinity)
{
    FftSweep none(1);
    FftHDSweep hdNone(4);
    SoftSweep soft(0);
    EXPECT_EQ(none.valueAt(0), kMinusInf);
    EXPECT_EQ(hdNone.valueAt(0), kMinusInf);
    EXPECT_EQ(soft.valueAt(0), kMinusInf);
    // A count without data is not believed: the sweep is empty.
    FftSweep noData(1, 10, nullptr);
    EXPECT_EQ(noData.getCount(), 0u);
}

TEST(FftSweepTest, AssignWindowCutsAtTheEndAndResetsOnBadInput)
{
    FftSweep src(0, 5, bytes({1, 2, 3, 4, 5}));
    src.setTime(77);
    FftSweep w(0);
    // Ten points asked for from point 2 of five: only three are left.
    w.assignWindow(&src, 10, 2);
    EXPECT_EQ(w.getCount(), 3u);
    EXPECT_EQ(w.offset, 2u);
    EXPECT_EQ(w.getTime(), 77u);
    EXPECT_FLOAT_EQ(w.valueAt(0), 3.0f);
    EXPECT_EQ(w.data.get(), src.data.get()); // shared, not copied

    // A window of a window counts from the source's data.
    FftSweep w2(0);
    w2.assignWindow(&w, 1, 4);
    EXPECT_EQ(w2.getCount(), 1u);
    EXPECT_FLOAT_EQ(w2.valueAt(0), 5.0f);

    // No points, a start exactly at the end, and a start far past it. Each follows a good window,
    // so the reset can be seen.
    for (auto [n, first] : {std::pair<uint32_t, uint32_t>{0, 0}, {3, 5}, {1, 100}}) {
        FftSweep r(0);
        r.assignWindow(&src, 2, 0);
        r.assignWindow(&src, n, first);
        EXPECT_EQ(r.getCount(), 0u);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.maximum, kMinusInf);
    }
    w.assignWindow(nullptr, 1, 0);
    EXPECT_EQ(w.getCount(), 0u);
}

TEST(SoftSweepTest, CountValuesAndCopy)
{
    SoftSweep a(3);
    a.setValueAt(0, 1.5f);
    a.setValueAt(2, -3.0f);
    a.setValueAt(3, 9.0f); // past the end: dropped
    a.setTime(42);
    EXPECT_EQ(a.getCount(), 3u);
    EXPECT_EQ(a.valueAt(3), kMinusInf);

    SoftSweep b(1);
    // The target takes the size of the source, growing from 1 point to 3.
    b.copyFrom(&a);
    EXPECT_EQ(b.getCount(), 3u);
    EXPECT_EQ(b.getTime(), 42u);
    EXPECT_FLOAT_EQ(b.valueAt(2), -3.0f);
    b.copyFrom(nullptr);
    EXPECT_EQ(b.getCount(), 0u);

    // Copying duplicates the values, so later changes to a do not show in c.
    SoftSweep c = a;
    a.setValueAt(0, 7.0f);
    EXPECT_FLOAT_EQ(c.valueAt(0), 1.5f);
}

TEST(FftSweepCacheTest, MakesSweepsOfThePointCount)
{
    FftSweepCache cache(4, 16);
    EXPECT_EQ(cache.getCount(), 4u);
    EXPECT_EQ(cache.getPointCount(), 16u);
    for (SoftSweep* s : cache)
        EXPECT_EQ(s->getCount(), 16u);
}

TEST(SweepListTest, TheThousandAndFirstSweepEvictsTheOldest)
{
    SweepList list;
    EXPECT_EQ(list.points(), 0u);
    for (uint32_t i = 0; i < 1001; ++i) {
        auto s = std::make_unique<FftSweep>(1, 4 + (i == 0 ? 0 : 1), bytes({0, 0, 0, 0, 0}));
        // The time equals the index, so after 1001 sweeps the oldest one left has time 1.
        s->setTime(i);
        list.add(std::move(s));
    }
    EXPECT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.at(0)->getTime(), 1u);
    EXPECT_EQ(list.newest()->getTime(), 1000u);
    EXPECT_EQ(list.getLastTime(), 1000u);
}

TEST(SweepListTest, PointCountIsTheFirstSweepsAndStaysKnown)
{
    SweepList list;
    list.add(std::make_unique<FftSweep>(1, 3, bytes({0, 0, 0})));
    list.add(std::make_unique<FftSweep>(1, 2, bytes({0, 0})));
    // The newest sweep has 2 points, but the list keeps to the first one's 3.
    EXPECT_EQ(list.points(), 3u);
}

class SweepFileTest : public ::testing::Test {
protected:
    void SetUp() override { file = std::tmpfile(); ASSERT_NE(file, nullptr); }
    void TearDown() override { std::fclose(file); }
    // This is the write position, which equals the file size only straight after writing, before a
    // rewind.
    long size() { std::fflush(file); return std::ftell(file); }
    FILE* file = nullptr;
};

TEST_F(SweepFileTest, EightBitRoundTrip)
{
    FftSweep s(2, 3, bytes({0x80, 0x00, 0x7F}));
    s.setTime(1234);
    ASSERT_TRUE(s.diskIO(diskWrite, file, 1, 22));
    // Time, count, then one byte a point.
    EXPECT_EQ(size(), 4 + 4 + 3);
    std::rewind(file);
    FftSweep r(2);
    ASSERT_TRUE(r.diskIO(std::fread, file, 1, 22));
    EXPECT_EQ(r.getTime(), 1234u);
    ASSERT_EQ(r.getCount(), 3u);
    EXPECT_FLOAT_EQ(r.valueAt(0), -128.0f);
    EXPECT_FLOAT_EQ(r.valueAt(2), 127.0f);
}

TEST_F(SweepFileTest, HighResolutionFivePointsTakeEightBytes)
{
    FftHDSweep s(4, 5, bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    ASSERT_TRUE(s.diskIO(diskWrite, file, 1, 22));
    // Five points of 12 bits are 60 bits, rounded up to 8 bytes.
    EXPECT_EQ(size(), 4 + 4 + 8);
    std::rewind(file);
    FftHDSweep r(4);
    ASSERT_TRUE(r.diskIO(std::fread, file, 1, 22));
    ASSERT_EQ(r.getCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(r.valueAt(i), s.valueAt(i)) << i;
}

TEST_F(SweepFileTest, TruncatedBodyFailsAndKeepsTheSweep)
{
    uint32_t fields[2] = {5, 100}; // time, then a count of 100 bytes that never come
    std::fwrite(fields, sizeof fields, 1, file);
    std::rewind(file);
    // Holds two points beforehand, so a failed read that had changed it would show.
    FftSweep r(0, 2, bytes({1, 2}));
    EXPECT_FALSE(r.diskIO(std::fread, file, 1, 22));
    EXPECT_EQ(r.getCount(), 2u);
}

} // namespace
