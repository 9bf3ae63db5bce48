// Chip records and receiver events to raw pulses: decoding, the width filter, clipping, the
// overflow and empty paths, spur removal, 802.11 pulses and long-burst reassembly.

#include "sensor/pid/src/tests/PdFixture.h"

#include <cmath>

namespace {

using pdtest::Ev;
using pdtest::PdHarness;
using pdtest::Rec;

// Turns an edge in Q7 bins into kHz: 16384 (bin 128) falls on cf, and 32768 (256 bins) covers the
// span. Integer division truncates towards zero, so each sign is rounded on its own to get half
// away from zero. For khz(40000, 12736, 2437000), n is -145920000, the quotient -4453.125 becomes
// -4453 and the result is 2432547.
int64_t khz(int64_t span, int64_t q7, int64_t cf) {
    const int64_t n = span * (q7 - 16384);
    return (n >= 0 ? (n + 16384) / 32768 : -((-n + 16384) / 32768)) + cf;
}

// Each record is built with the chip's offset pdOff added to its time, and the pulse must come out
// without it. One duration unit counts 256 ticks, and every edge bin reaches half a bin further
// out.
TEST(ExtractTest, RecordsDecodeToPulsesWithTheirTimesBandsLevelsAndEnergies) {
    struct Case {
        const char* name;
        uint64_t tstmp;
        int32_t pdOff;
        uint8_t dec;
        int64_t start;  // from the dwell start
        uint32_t units;
        uint64_t energy;
        int16_t peak;
        uint32_t dur;   // expected
    };
    // Ten units give 2560 ticks, and decimation 3 lengthens that by 512 to 3072. In the second row
    // 0x1FFFFF000 + 8192 is 0x200001000, so the low 32 bits of the record's time are below those
    // of the dwell start and the carry has to survive.
    const Case cases[] = {
        {"plain", 1000000, 0, 1, 40000, 10, 10485760, -3200, 2560},
        {"time stamp wraps its low word", 0x1FFFFF000ull, 0, 1, 8192, 10, 10485760, -3200, 2560},
        {"pulse-detector offset", 1000000, 640, 1, 40000, 10, 10485760, -3200, 2560},
        {"decimation adds the filter delay", 1000000, 0, 3, 40000, 10, 10485760, -3200, 3072},
        {"40-bit energy and a positive peak", 1000000, 0, 1, 100032, 200, 0xFFFFFFFFFFull, 4064, 51200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdHarness h;
        h.dwell.Tstmp = c.tstmp;
        h.dwell.pdOff = c.pdOff;
        h.dwell.DecRate = c.dec;
        h.add({100, 110, 102, 108, c.tstmp + c.pdOff + c.start, c.units, c.energy, c.peak, 1});
        h.run();
        const auto ps = h.pulses();
        // Stops the test here when the count is wrong, because ps[0] is read next.
        ASSERT_EQ(ps.size(), 1u);
        const pdPulse_t& p = ps[0];
        EXPECT_EQ(p.Tstmp, c.tstmp + c.start);
        EXPECT_EQ(p.Dur, c.dur);
        // CF and BW come from the peak region, FreqLo and FreqHi from the noise-floor edges. The
        // peak's middle, 13440, lies 2944 below 16384, which is 3593.75 kHz; its width of 896 is
        // 1093.75 kHz.
        EXPECT_EQ(p.CF, 2437000 - 3594);  // peak edges 102*128-64 .. 108*128+64
        EXPECT_EQ(p.BW, 1094);
        EXPECT_EQ(p.FreqLo, khz(40000, 100 * 128 - 64, 2437000));
        EXPECT_EQ(p.FreqHi, khz(40000, 110 * 128 + 64, 2437000));
        EXPECT_EQ(p.PwrPk, c.peak);
        EXPECT_EQ(p.Energy, c.energy);
        // Back from ticks to whole duration units, rounded: 2560 gives 10. The division is already
        // an integer one.
        const double q = std::floor((c.dur + 128) / 256);
        // The average is energy per unit, cut to 32 bits. The 40-bit row shows it: 0xFFFFFFFFFF
        // over 200 units is 5497558139, which leaves 1202590843 after the cut.
        const double x = std::fmod(std::floor((c.energy + q / 2) / q), 4294967296.0);  // its low 32 bits
        // Levels are in 1/128 dB, so ten times the logarithm becomes 1280. For the plain row x is
        // 1048576, which gives about 10018.
        EXPECT_NEAR(p.PwrAvg, 1280 * std::log10(x) + 2312, 1.5);
        EXPECT_EQ(p.Snr, c.peak + 13000);  // the noise floor is -13000
        EXPECT_EQ(p.Type, 0);
        EXPECT_EQ(p.Flags, 0);
        EXPECT_EQ(p.Xmit, nullptr);
        EXPECT_EQ(p.Tags, nullptr);
    }
}

// The filter needs both conditions: more than 60 records in the dwell and a short pulse no wider
// than 60 bins. The width counts at the noise floor, since the peak region is 60..70 in every row.
TEST(ExtractTest, NarrowShortRecordsAreDroppedOnlyInBusyDwells) {
    struct Case {
        int width;      // bins at the noise floor
        int records;    // in the dwell, empty ones included
        size_t pulses;
    };
    const Case cases[] = {{61, 61, 1}, {60, 61, 0}, {60, 60, 1}, {60, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " bins of " << c.records << " records");
        PdHarness h;
        h.add({50, 50 + c.width - 1, 60, 70, h.at(64000), 1, 1000, -3200});  // 256 ticks, under 1026
        // Starts at 1 because the real record counts too. An empty record is four zero words: it
        // yields no pulse but still raises the count that makes a dwell busy.
        for (int i = 1; i < c.records; ++i)
            h.chip.insert(h.chip.end(), {0, 0, 0, 0});
        h.run();
        EXPECT_EQ(h.pulses().size(), c.pulses);
    }
}

TEST(ExtractTest, PulsesBeyondTheDwellEdgesAreClippedWithTheirEnergyScaled) {
    struct Case {
        int64_t start;
        uint64_t tstmp;  // expected, from the dwell start
        uint32_t dur;
        uint64_t energy;
    };
    // Ten units are 2560 ticks, and energy shrinks with the part of them that is kept: 640 ticks
    // cut off leave 1920, so 1000000 becomes 750000. The negative expected time relies on unsigned
    // wrap-around when it is added to the dwell start.
    const Case cases[] = {
        {-640, 0, 1920, 750000},             // more than 512 before: clipped to 0
        {-448, uint64_t(-448), 2560, 1000000},  // less: keeps its start
        {400000 - 1280, 400000 - 1280, 1280, 500000},  // ends 1280 past the dwell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        PdHarness h;
        h.add({100, 110, 102, 108, static_cast<uint64_t>(int64_t(h.dwell.Tstmp) + c.start), 10, 1000000, -3200});
        h.run();
        const auto ps = h.pulses();
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].Tstmp, h.dwell.Tstmp + c.tstmp);
        EXPECT_EQ(ps[0].Dur, c.dur);
        EXPECT_EQ(ps[0].Energy, c.energy);
    }
}

// The dwell is half open: a pulse that ends exactly at its start or begins exactly at its end has
// no tick inside it. Both records go, so the dwell reports the same as one without records.
TEST(ExtractTest, RecordsWholeOutsideTheDwellAreSkipped) {
    PdHarness h;
    h.add({100, 110, 102, 108, h.at(-2560), 10, 1000, -3200});   // ends at the start
    h.add({100, 110, 102, 108, h.at(400000), 10, 1000, -3200});  // starts at the end
    h.run();
    EXPECT_TRUE(h.logged("No Pulses (7)"));
}

// The last count that still fits is 4499. Reaching 4500 is already an overflow, and then the whole
// dwell is given up instead of being processed in part.
TEST(ExtractTest, FullDwellsAreProcessedAndOverflowingOnesGiveNoPulses) {
    for (int records : {4499, 4500}) {
        SCOPED_TRACE(records);
        PdHarness h;
        // Each record is 71 bins wide, as anything up to 60 would be filtered out at this count
        // and the 4499 case would then have no pulses for another reason.
        for (int i = 0; i < records; ++i)  // wide enough for the width filter of a busy dwell
            h.add({i % 180, i % 180 + 70, i % 180 + 30, i % 180 + 40, h.at(64 * (i + 1)), 1, 1000, -3200});
        h.run();
        // The number logged is the byte count in hex: 4500 records of 16 bytes are 72000, or
        // 0x11940.
        EXPECT_EQ(h.logged("PD OFLO=11940"), records == 4500);
        EXPECT_EQ(h.dwell.nPulses > 0, records == 4499);
        // Only the overflowing dwell has a fixed expectation here: it must be marked busy. For
        // 4499 records the value is left open.
        EXPECT_EQ(h.dwell.WideBusy, records == 4500 ? 1 : h.dwell.WideBusy);
    }
}

// The count the chip claims can't be relied on as the bound for copying; the store's own size has
// to stop the data, even when it arrives in several pieces.
TEST(ExtractTest, AChipThatDeliversMoreThanItCountedIsCutAtTheStore) {
    PdHarness h;
    for (int i = 0; i < 4700; ++i)
        h.add({10 + i % 200, 12 + i % 200, 10 + i % 200, 12 + i % 200, h.at(64 * (i + 1)), 1, 1000, -3200});
    h.pieces = 3;
    h.claimBytes = 16;  // the chip says one record
    h.run();
    // 0x125C0 is 75200, which is 4700 records of 16 bytes: the line reports what was delivered,
    // not the 16 bytes claimed.
    EXPECT_TRUE(h.logged("0|PD OFLO=125C0"));
    EXPECT_EQ(h.dwell.nPulses, 0);
    EXPECT_EQ(h.dwell.PulseBlk, nullptr);
}

TEST(ExtractTest, ADwellWithoutRecordsHasNoPulseBuffer) {
    PdHarness h;
    h.run();
    EXPECT_TRUE(h.logged("3|No Pulses (7)"));
    EXPECT_EQ(h.dwell.PulseBlk, nullptr);
    EXPECT_EQ(h.dwell.nPulses, 0);
    pdFree(h.ctx(), &h.dwell);  // nothing to free
    EXPECT_EQ(h.dwell.Pulses, nullptr);
}

// In the second record the lower noise edge, 120, lies above the upper one, 110. One such record
// discredits the dwell, so even the good record before it yields no pulse, and the dwell counts as
// busy.
TEST(ExtractTest, AnInvertedRecordAbandonsTheDwellAndLeavesItsDumpArmed) {
    PdHarness h;
    h.add({100, 110, 102, 108, h.at(6400), 10, 1000, -3200});
    h.add({120, 110, 112, 118, h.at(12800), 10, 1000, -3200});
    h.run();
    EXPECT_TRUE(h.logged("0|DWELL IS WHACKED !!!!!!!!! dwell=7"));
    EXPECT_EQ(h.dwell.nPulses, 0);
    EXPECT_EQ(h.dwell.WideBusy, 1);
    pdDeathMarch(h.ctx(), nullptr);
    EXPECT_TRUE(h.logged("0|pdDeathMarch: pdRaw0=0"));
}

TEST(ExtractTest, WeakNarrowPulsesAtASpurAreRemoved) {
    struct Case {
        int16_t below;  // peak below the spur, 1/128 dB
        int lo, hi;     // bins
        size_t pulses;
    };
    // The first row is 15 dB below the spur and three bins wide around bin 150, so it goes. Each
    // other row breaks one condition: 14 dB is too strong, six bins are too wide, and 152..154
    // misses the spur's bin.
    const Case cases[] = {{1920, 149, 151, 0}, {1792, 149, 151, 1}, {1920, 146, 151, 1}, {1920, 152, 154, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.below << " " << c.lo << ".." << c.hi);
        PdHarness h;
        h.dwell.nSpurs = 1;
        h.dwell.SpurBin[0] = 150;
        h.dwell.SpurLvl[0] = -1000;
        h.add({c.lo, c.hi, c.lo, c.hi, h.at(6400), 10, 1000, static_cast<int16_t>(-1000 - c.below)});
        h.run();
        EXPECT_EQ(h.pulses().size(), c.pulses);
    }
}

// The DC level acts like a spur at the centre bin, 128. Both pulses are 15 dB below it at the same
// time, and just the one at the centre is removed.
TEST(ExtractTest, TheDcLevelRemovesWeakPulsesAtTheCentre) {
    PdHarness h;
    h.dwell.DcLevel = 0;
    h.add({127, 129, 127, 129, h.at(6400), 10, 1000, -1920});
    h.add({60, 70, 60, 70, h.at(6400), 10, 1000, -1920});
    h.run();
    ASSERT_EQ(h.pulses().size(), 1u);
    // Identifies the survivor: bins 60..70 lie below the centre, at about 2427156 kHz.
    EXPECT_LT(h.pulses()[0].CF, 2437000);
}

TEST(ExtractTest, DetectionRunsBecome80211PulsesThatSwallowTheirRawPulses) {
    PdHarness h;
    const int16_t lvl = -5000, ref = 300;
    // Bit 0x08 is a detection in the lower half of the span and 0x04 one in the upper half; 0x02
    // next to it turns ChirpF1 from -2 into -1. A run lasts until an event without detection bits,
    // so the first one covers 100000 to 110000.
    h.setEvents({{0, true, -6400, ref},
                 {100000, true, lvl, ref, 0x08},
                 {100200, true, lvl, ref, 0x08},
                 {110000, true, lvl, ref, 0},
                 {110030, true, lvl, ref, 0x04 | 0x02},
                 {120000, true, lvl, ref, 0},
                 {400000, true, lvl, ref}});
    // Falls between 99840 and 110000, so the 802.11 pulse takes it over. The record at 200000 lies
    // outside both runs and must stay a raw pulse.
    h.add({100, 110, 102, 108, h.at(102016), 10, 1000, -3200});  // inside the first packet
    h.add({100, 110, 102, 108, h.at(200000), 10, 1000, -3200});
    h.run();
    const auto ps = h.pulses();
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].Type, 2);
    EXPECT_EQ(ps[0].Tstmp, h.at(100000 - 160));
    // The start is moved 160 ticks ahead of the first detection, to 99840, while the end stays at
    // the event that closes the run: 10160 ticks.
    EXPECT_EQ(ps[0].Dur, 110000u - 99840u);
    EXPECT_EQ(ps[0].CF, 2437000 - 10000);  // lower half only
    EXPECT_EQ(ps[0].BW, 19844);
    EXPECT_EQ(ps[0].FreqLo, 2427000 - 9922);
    EXPECT_EQ(ps[0].ChirpF1, -2);
    EXPECT_EQ(ps[0].PwrPk, lvl);
    EXPECT_EQ(ps[0].PwrAvg, lvl);
    EXPECT_EQ(ps[0].Energy, 0u);
    EXPECT_EQ(ps[1].Type, 2);
    // Moving 110030 back by 160 would give 109870, inside the first pulse, so the start is held at
    // 110040.
    EXPECT_EQ(ps[1].Tstmp, h.at(110000 + 40));  // no earlier than the first's end + 40
    EXPECT_EQ(ps[1].CF, 2437000 + 10000);
    EXPECT_EQ(ps[1].ChirpF1, -1);
    EXPECT_EQ(ps[2].Type, 0);
    EXPECT_EQ(ps[2].Tstmp, h.at(200000));
}

TEST(ExtractTest, A20MegahertzSpanPutsEvery80211PulseAtTheDwellCentre) {
    // Either half or both must give the same result, since the halves have no separate centres in
    // a 20 MHz span.
    for (uint8_t det : {0x04, 0x08, 0x0C}) {
        PdHarness h;
        h.dwell.Span = 20000;
        h.dwell.DecRate = 2;
        h.setEvents({{0, true}, {200, true, -5000, 0, det}, {1000, true}, {400000, true}});
        h.add({100, 110, 102, 108, h.at(200000), 10, 1000, -3200});
        h.run();
        const auto ps = h.pulses();
        ASSERT_EQ(ps.size(), 2u);
        EXPECT_EQ(ps[0].CF, 2437000);
        EXPECT_EQ(ps[0].BW, 19844);
        EXPECT_EQ(ps[0].Flags & 0x20, 0x20);  // starts within 321 ticks
    }
    // At the default span both bits together mean one pulse over both halves, so it is twice as
    // wide and sits at the centre.
    PdHarness wide;
    wide.setEvents({{0, true}, {2000, true, -5000, 0, 0x0C}, {3000, true}, {400000, true}});
    wide.add({100, 110, 102, 108, wide.at(200000), 10, 1000, -3200});
    wide.run();
    ASSERT_EQ(wide.pulses().size(), 2u);
    EXPECT_EQ(wide.pulses()[0].BW, 39688);
    EXPECT_EQ(wide.pulses()[0].CF, 2437000);
}

// A receive-valid run from 12800 of `len` ticks with closely spaced gain events, holding a
// burst cut into pieces, and a pulse after it.
void longBurst(PdHarness& h, int32_t len) {
    // The invalid event at 0 makes the receive-valid run begin at 12800 and not at the dwell
    // start.
    std::vector<Ev> ev{{0, false}};
    for (int k = 0; k < 10; ++k)
        ev.push_back({12800 + 50 * k, true, -5000, 0, 0, true, 1000});
    ev.push_back({12800 + len, false});
    ev.push_back({400000, false});
    h.setEvents(ev);
    // Four pieces of 100 units, 25600 ticks each, follow one another without a gap from 12800 to
    // 115200. Put together they are 102400 ticks with an energy of 400000.
    for (int k = 0; k < 4; ++k)
        h.add({100, 110, 102, 108, h.at(12800 + 25600 * k), 100, 100000, -3200});
    h.add({30, 40, 30, 40, h.at(300032), 10, 1000, -3200});
}

// The limit is exclusive: a run of exactly 120000 ticks is left alone, and one tick more turns its
// pieces into a single pulse of type 9.
TEST(ExtractTest, ABurstCutIntoPiecesIsReassembledOnlyInRunsOverTheLimit) {
    for (int32_t len : {120000, 120001}) {
        SCOPED_TRACE(len);
        PdHarness h;
        longBurst(h, len);
        h.run();
        const auto ps = h.pulses();
        int bursts = 0;
        for (const pdPulse_t& p : ps)
            if (p.Type == 9) {
                ++bursts;
                EXPECT_EQ(p.Tstmp, h.at(12800));
                EXPECT_EQ(p.Dur, 102400u);
                EXPECT_EQ(p.Energy, 400000u);
            }
        EXPECT_EQ(bursts, len > 120000 ? 1 : 0);
    }
}

// Eleven runs are laid out, but the stage stops at its tenth burst and logs that it did.
TEST(ExtractTest, TheTenthLongBurstEndsTheStage) {
    PdHarness h;
    h.dwell.DwellTime = 1400000;
    std::vector<Ev> ev{{0, false}};
    for (int r = 0; r < 11; ++r) {
        // Runs start 128000 ticks apart and last 125000, which is over the 120000 limit, with 3000
        // invalid ticks between them that keep them separate. Each holds two pieces of 234 units,
        // and 234 * 256 is 59904, so the pieces touch.
        const int32_t s = 6400 + 128000 * r;
        for (int k = 0; k < 3; ++k)
            ev.push_back({s + 50 * k, true, -5000, 0, 0, true, 1000});
        ev.push_back({s + 125000, false});
        for (int k = 0; k < 2; ++k)
            h.add({100, 110, 102, 108, h.at(s + 59904 * k), 234, 100000, -3200});
    }
    ev.push_back({1400000, false});
    h.setEvents(ev);
    h.add({30, 40, 30, 40, h.at(1399936), 0, 1000, -3200});
    h.run();
    EXPECT_TRUE(h.logged("3|Max chrips exceeded in T2"));
    int bursts = 0;
    for (const pdPulse_t& p : h.pulses())
        bursts += p.Type == 9;
    EXPECT_EQ(bursts, 10);
}

}  // namespace
