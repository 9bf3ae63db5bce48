// Monitor ranges of the FFT statistics block: which monitors get a range, their classes and
// the registers, and the bookkeeping at the dwell's end.

#include "sensor/src/dwell/hals_st.h"

#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/smc/tests/L2Fixture.h"

#include <vector>

namespace {

// Runs the range setup against the fixture's chip with one schedule and one dwell. Tests add
// monitors with mon(), link them with chain(), then read back the registers and counters.
class ReqStRangesTest : public L2Fixture {
protected:
    void SetUp() override
    {
        L2Fixture::SetUp();
        processing->st.env.collect = nullptr;  // no data buffers to collect from
        sch = halsStSched_t{};
        sch.BinsPerDwell = 107;
        sch.LastBin = 400;
        dwell = halsStDwell_t{};
        dwell.Sched = &sch;
        dwell.FirstBin = 0;  // schedule bin b is dwell bin b + 75
    }
    void TearDown() override
    {
        L2Fixture::TearDown();
    }
    // Levels are kept in 1/128 dB. Both the returned pointer and the links made by chain() point
    // into the vector, so tests reserve space first and call chain() after the last monitor.
    halsStMon_t* mon(int first, int last, int levelDb, uint8_t width)
    {
        mons.push_back(halsStMon_t{nullptr, first, last, int16_t(levelDb * 128), width, 0, 0, 0});
        return &mons.back();
    }
    void chain()
    {
        for (size_t i = 0; i + 1 < mons.size(); i++)
            mons[i].next = &mons[i + 1];
        sch.Monitors = mons.empty() ? nullptr : &mons[0];
    }

    halsStSched_t sch{};
    halsStDwell_t dwell{};
    std::vector<halsStMon_t> mons;
};

// Expected width field of a class: a level in 1/128 dB rounded to whole dB, halves away from zero,
// then cut to six bits. A db of -200 gives -(264 / 128) = -2, stored as 62.
uint32_t widthValue(uint8_t w)
{
    const int32_t db = smc2aq_Db32((uint32_t(w) + 1) << 24, 7) + 5389;
    return uint32_t(db >= 0 ? (db + 64) / 128 : -((-db + 64) / 128)) & 0x3F;
}

TEST_F(ReqStRangesTest, OverlappingMonitorsTakeSeparateClassesAndFarOnesNone)
{
    mons.reserve(8);
    mon(10, 20, -80, 3);
    mon(15, 25, -80, 3);
    mon(200, 210, -70, 5);  // outside the dwell's bins
    chain();
    hals0st_Setup(*chip, &dwell);
    ASSERT_EQ(dwell.nRanges, 2);
    // A range register holds class, last bin and first bin. Bins 10 to 20 become 85 to 95 after
    // the offset of 75.
    EXPECT_EQ(halRegRead(*chip, 0x1200), 0u << 16 | 95u << 8 | 85u);
    EXPECT_EQ(halRegRead(*chip, 0x1204), 1u << 16 | 100u << 8 | 90u);
    // The range count is added in steps of four, so two ranges add 8.
    EXPECT_EQ(halRegRead(*chip, 0x940), 0x80480001u + 8);
    // The level is stored in quarter dB as ten bits: -80 dB is -320. One register holds two
    // classes, each with level and width.
    const uint32_t c = uint32_t(-320) & 0x3FF, d = widthValue(3);
    EXPECT_EQ(halRegRead(*chip, 0x948), c | d << 10 | c << 16 | d << 26);
    EXPECT_EQ(halRegRead(*chip, 0x94C), 0u);
    EXPECT_EQ(mons[0].Slots, 1);
    EXPECT_EQ(mons[2].Slots, 0);
    EXPECT_EQ(sch.RangeCount, 2);

    hals0st_End(*chip, processing->st, &dwell, 1);
    EXPECT_EQ(mons[0].Slots, 0);
    EXPECT_EQ(mons[0].Age, 1);
    EXPECT_EQ(mons[0].MaxAge, 1);
    EXPECT_EQ(dwell.nRanges, 2) << "an accepted dwell keeps its ranges for the results";

    hals0st_Setup(*chip, &dwell);
    hals0st_End(*chip, processing->st, &dwell, 0);
    EXPECT_EQ(dwell.nRanges, 0);
    // The second setup had raised the count to 4. Age stays at 1 too, since a rejected dwell
    // measured nothing for the monitors.
    EXPECT_EQ(sch.RangeCount, 2) << "the rejected dwell took its two back";
    EXPECT_EQ(mons[1].Slots, 0);
    EXPECT_EQ(mons[1].Age, 1);
}

TEST_F(ReqStRangesTest, AtMostFourClassesAndThirtyOneRanges)
{
    mons.reserve(40);
    // Five (width, level) pairs: the loudest threshold pair gets no class.
    for (int i = 0; i < 5; i++)
        mon(i * 3, i * 3 + 1, -90 + i, 2);
    chain();
    hals0st_Setup(*chip, &dwell);
    EXPECT_EQ(dwell.nRanges, 4);
    EXPECT_EQ(mons[4].Slots, 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(dwell.Ranges[i].Class, i);

    mons.clear();
    // The first setup left its four ranges in the count.
    sch.RangeCount = 0;
    // Equal width and level with no overlap lets these monitors share classes, so the limit on
    // ranges is reached instead.
    for (int i = 0; i < 40; i++)
        mon(i * 2, i * 2, -90, 2);
    chain();
    hals0st_Setup(*chip, &dwell);
    EXPECT_EQ(dwell.nRanges, 31);
    EXPECT_EQ(halRegRead(*chip, 0x940), 0x80480001u + 4 * 31);
}

TEST_F(ReqStRangesTest, ManualGainSetsUpNoRanges)
{
    mons.reserve(2);
    mon(10, 20, -80, 3);
    chain();
    chip->wrap.gainIndex = 10;
    hals0st_Setup(*chip, &dwell);
    EXPECT_EQ(dwell.nRanges, 0);
    // With no ranges the register keeps just its base value.
    EXPECT_EQ(halRegRead(*chip, 0x940), 0x80480001u);
    EXPECT_EQ(mons[0].Slots, 0);
}

} // namespace
