// The pulse block of a dwell: order of the three sources, the DC bins, the flags, the
// wideband-busy decision, the statistics line and the pool running short.

#include "sensor/pid/src/tests/PdFixture.h"

#include <algorithm>

namespace {

using pdtest::Ev;
using pdtest::PdHarness;

// What counts is the peak region, not the noise-floor band, which is the same in the first two
// records. Bins 127..129 lie wholly within the DC bins and go; a peak that starts one bin lower,
// at 126, stays.
TEST(OutputTest, APeakInTheDcBinsNeverReachesTheBlock) {
    PdHarness h;
    h.add({120, 136, 127, 129, h.at(6400), 10, 1000, -3200});  // peak within bins 126.5 .. 129.5
    h.add({120, 136, 126, 129, h.at(64000), 10, 1000, -3200});
    h.add({20, 30, 20, 30, h.at(128000), 10, 1000, -3200});
    h.run();
    const auto ps = h.pulses();
    ASSERT_EQ(h.dwell.nPulses, 2);
    EXPECT_EQ(ps[0].Tstmp, h.at(64000));
    EXPECT_EQ(ps[1].Tstmp, h.at(128000));
}

// All three sources are made to start at tick 6400, so the time alone can't order them. The tie
// has to resolve as raw pulse, chirp, 802.11 pulse.
TEST(OutputTest, PulseChirpAnd80211PulseStartingTogetherComeInThatOrder) {
    PdHarness h;
    h.dwell.DwellTime = 66400;
    // The detection comes at 6560 because an 802.11 pulse starts 160 ticks before it, which is
    // 6400.
    h.setEvents({{0, true}, {6560, true, -5000, 0, 0x08}, {6700, true}, {66400, true}});
    // Each record sits two bins above the last and 2560 ticks later, a steady sweep that is
    // recognised as a chirp. Its first piece also remains as a raw pulse.
    for (int k = 0; k < 24; ++k)
        h.add({60 + 2 * k, 62 + 2 * k, 60 + 2 * k, 62 + 2 * k, h.at(6400 + 2560 * k), 8, 5000, -3200});
    h.run();
    const auto ps = h.pulses();
    ASSERT_GE(ps.size(), 3u);
    EXPECT_EQ(ps[0].Tstmp, h.at(6400));
    EXPECT_EQ(ps[0].Type, 0);
    EXPECT_EQ(ps[1].Tstmp, h.at(6400));
    EXPECT_EQ(ps[1].Type, 1);
    EXPECT_EQ(ps[2].Tstmp, h.at(6400));
    EXPECT_EQ(ps[2].Type, 2);
    for (size_t i = 1; i < ps.size(); ++i)
        EXPECT_LE(ps[i - 1].Tstmp, ps[i].Tstmp);
}

TEST(OutputTest, FlagsMarkTheValidWindowEdgesTheSpanEdgesShortAndWeakPulses) {
    struct Case {
        const char* name;
        int32_t firstValid, lastValid;  // receive-valid from / to
        int nfL, nfR, pkL, pkR;
        int64_t start;
        uint32_t units;
        int16_t peak;
        uint8_t flags;
        std::vector<pdtest::Ev> events = {};  // else valid from / to as above
    };
    // The first two rows bracket the limit at the start: 6400 - 1728 is 4672 and sets 0x20, one
    // tick more doesn't. At the end, 294720 + 2560 is 297280, 2720 ticks before the window closes,
    // which is near enough for 0x10. The low SNR is -11232 + 13000 = 1768, about 13.8 dB.
    const Case cases[] = {
        {"starts 4672 after the first valid event", 1728, 400000, 100, 110, 100, 110, 6400, 10, -3200, 0x20},
        {"starts 4673 after it", 1727, 400000, 100, 110, 100, 110, 6400, 10, -3200, 0x00},
        {"reaches the end of the valid window", 0, 300000, 100, 110, 100, 110, 294720, 10, -3200, 0x10},
        {"short", 0, 400000, 100, 110, 100, 110, 64000, 1, -3200, 0x08},
        {"low SNR", 0, 400000, 100, 110, 100, 110, 64000, 10, -11232, 0x04},
        {"touches the left edge", 0, 400000, 8, 14, 9, 14, 64000, 10, -3200, 0x80},
        {"touches the right edge", 0, 400000, 240, 247, 240, 246, 64000, 10, -3200, 0x40},
        {"valid from the first record on, no record until the final one", 0, 400000, 100, 110, 100, 110, 64000, 10, -3200,
         0x00, {{0, true}, {400000, false}}},
        {"the same, reaching the end", 0, 400000, 100, 110, 100, 110, 394720, 10, -3200, 0x10, {{0, true}, {400000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdHarness h;
        // Explicit events take precedence. Otherwise a window is built just when it is narrower
        // than the dwell, and for the remaining rows the harness's own events stand.
        if (!c.events.empty())
            h.setEvents(c.events);
        else if (c.firstValid > 0 || c.lastValid < 400000)
            h.setEvents({{0, false}, {c.firstValid, true}, {c.lastValid, false}, {400000, false}});
        h.add({c.nfL, c.nfR, c.pkL, c.pkR, h.at(c.start), c.units, 1000, c.peak});
        h.run();
        ASSERT_EQ(h.pulses().size(), 1u);
        EXPECT_EQ(h.pulses()[0].Flags, c.flags);
        EXPECT_EQ(h.pulses()[0].Dwell, h.dwell.Owner);
    }
}

// With a single pulse the later counters stay at 0. Two pulses in distant bands don't merge, so
// the count of 2 carries on through nearly all of them.
TEST(OutputTest, TheStatisticsLineCountsThePulsesAtEachCheckpoint) {
    PdHarness h;
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    EXPECT_TRUE(h.logged("3|STATS7 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    PdHarness two;
    two.add({100, 110, 100, 110, two.at(6400), 10, 1000, -3200});
    two.add({20, 30, 20, 30, two.at(6400), 10, 1000, -3200});
    // The empty record shows up in the second number alone: 3 records were read and 2 pulses
    // decoded.
    two.chip.insert(two.chip.end(), {0, 0, 0, 0});
    two.run();
    EXPECT_TRUE(two.logged("3|STATS7 2 3 2 2 2 2 2 2 2 2 2 0 2 2 2 2 2 2 2")) << two.lineWith("STATS7 ");
}

TEST(OutputTest, WidePulsesAcrossTheSpanMarkTheDwellBusy) {
    PdHarness h;
    // Each pulse covers 211 of the 256 bins, about 33 MHz. The second harness has the same number
    // at the same times but 21 bins wide, so width alone makes the difference.
    for (int k = 0; k < 11; ++k)
        h.add({20, 230, 20, 230, h.at(6400 + 32000 * k), 10, 1000, -3200});
    h.run();
    EXPECT_EQ(h.dwell.WideBusy, 1);
    PdHarness narrow;
    for (int k = 0; k < 11; ++k)
        narrow.add({100, 120, 100, 120, narrow.at(6400 + 32000 * k), 10, 1000, -3200});
    narrow.run();
    EXPECT_EQ(narrow.dwell.WideBusy, 0);
}

// Here the decision comes from the receiver events: 60 valid bursts of 3000 ticks stand against
// one narrow pulse that wouldn't mark the dwell by itself.
TEST(OutputTest, ManyStrongReceiveBurstsWithFewPulsesMarkTheDwellBusy) {
    PdHarness h;
    std::vector<Ev> ev{{0, false}};
    for (int k = 0; k < 60; ++k) {
        ev.push_back({1000 + 6000 * k, true, -6000});
        ev.push_back({4000 + 6000 * k, false, -6000});
    }
    ev.push_back({400000, false});
    h.setEvents(ev);
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    EXPECT_EQ(h.dwell.WideBusy, 1);
}

TEST(OutputTest, APoolWithoutRoomLeavesTheDwellWithoutPulses) {
    PdHarness h;
    // Stands in for an exhausted pool by returning no memory and clearing the block handle as
    // well.
    h.ctx()->env.alloc = [](void*, uint32_t, void** block) -> void* {
        *block = nullptr;
        return nullptr;
    };
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    // The line still tells how many pulses were lost, while the dwell itself must end with a count
    // of 0 and no pointer, so that a reader finds nothing to follow.
    EXPECT_TRUE(h.logged("0|PD NOBUF dwell=7 count=1"));
    EXPECT_EQ(h.dwell.nPulses, 0);
    EXPECT_EQ(h.dwell.Pulses, nullptr);
}

TEST(OutputTest, FreeingReleasesTheBlockOnce) {
    PdHarness h;
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    ASSERT_NE(h.dwell.PulseBlk, nullptr);
    // Pulses points one element into the allocation, so the release has to go through PulseBlk and
    // not through Pulses.
    EXPECT_EQ(static_cast<void*>(h.dwell.Pulses - 1), h.dwell.PulseBlk);  // behind one zero slot
    pdFree(h.ctx(), &h.dwell);
    EXPECT_EQ(h.dwell.PulseBlk, nullptr);
    EXPECT_EQ(h.dwell.nPulses, 0);
    // The first call cleared the block pointer, so a repeated one has nothing left to release.
    pdFree(h.ctx(), &h.dwell);
}

}  // namespace
