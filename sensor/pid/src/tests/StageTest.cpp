// Stages over the whole list: chirps and their validation, the carrier cut into pieces, the
// carrier switch, and the collapse of a known fixed-band transmitter.

#include "sensor/pid/src/tests/PdFixture.h"

#include <algorithm>

namespace {

using pdtest::Ev;
using pdtest::PdHarness;
using pdtest::Rec;

// A sweep of 24 narrow pulses, two bins a step every 2560 ticks, from bin `firstBin` at 6400;
// the dwell ends `length` ticks after the first start and cuts the last pulse there.
void sweep(PdHarness& h, int firstBin, int32_t length) {
    h.dwell.DwellTime = 6400 + length;
    h.validThroughout();
    for (int k = 0; k < 24; ++k)
        h.add({firstBin + 2 * k, firstBin + 2 * k + 2, firstBin + 2 * k, firstBin + 2 * k + 2, h.at(6400 + 2560 * k), 8, 5000, -3200});
}

int count(const PdHarness& h, uint8_t type) {
    const auto ps = h.pulses();
    return static_cast<int>(std::count_if(ps.begin(), ps.end(), [type](const pdPulse_t& p) { return p.Type == type; }));
}

TEST(StageTest, AChirpMustLast1500Microseconds) {
    struct Case {
        int32_t ticks;
        int chirps;
    };
    for (const Case& k : {Case{59960, 0}, Case{60000, 1}}) {
        SCOPED_TRACE(k.ticks / 40);
        PdHarness h;
        sweep(h, 60, k.ticks);
        h.run();
        EXPECT_EQ(count(h, 1), k.chirps);
        EXPECT_EQ(count(h, 0), 24);  // members stay pulses of their own
        if (k.chirps) {
            const pdPulse_t& c = *std::find_if(h.dwell.Pulses, h.dwell.Pulses + h.dwell.nPulses, [](const pdPulse_t& p) { return p.Type == 1; });
            EXPECT_EQ(c.Tstmp, h.at(6400));
            EXPECT_EQ(c.Dur, 60000u);
            EXPECT_LT(c.FreqLo, c.ChirpF1);
            EXPECT_EQ(c.ChirpF0, c.FreqLo);  // the first member's left peak edge
            EXPECT_EQ(c.CF, (c.FreqLo + c.FreqHi) / 2);
            EXPECT_EQ(c.ChirpPwr2, -3200);
            EXPECT_TRUE(h.logged("3|STATS7 Chirps=1"));
        }
    }
}

TEST(StageTest, ChirpsReachingTheTopBinsAreDeletedAtValidation) {
    struct Case {
        int firstBin;  // the sweep ends two bins above firstBin + 46
        int chirps;
    };
    for (const Case& k : {Case{199, 1}, Case{200, 0}}) {
        SCOPED_TRACE(k.firstBin + 48);
        PdHarness h;
        sweep(h, k.firstBin, 60000);
        h.run();
        EXPECT_EQ(count(h, 1), k.chirps);
    }
}

// A carrier in bins 100..110 over the dwell in pieces [0, 29952), [37888, 103168) and from 160192,
// cut by bursts in bins 30..60 that fill the first gap and, when asked, the second.
void carrier(PdHarness& h, bool secondBurst) {
    h.add({100, 110, 100, 110, h.at(0), 117, 100000, -3200});
    h.add({100, 110, 100, 110, h.at(37888), 255, 100000, -3200});
    h.add({30, 60, 30, 60, h.at(29952), 31, 1000, -5120});
    if (secondBurst)
        h.add({30, 60, 30, 60, h.at(103104), 223, 1000, -5120});  // 103104 .. 160192
    for (int k = 0; k < 4; ++k)
        h.add({100, 110, 100, 110, h.at(160192 + 59904 * k), 234, 100000, -3200});
}

TEST(StageTest, ACarrierCutByOtherTransmissionsComesOutAsOnePulse) {
    PdHarness h;
    carrier(h, true);
    h.run();
    const auto ps = h.pulses();
    const auto cw = std::find_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.Dur == 400000u; });
    ASSERT_NE(cw, ps.end()) << h.lineWith("STATS7 ");
    EXPECT_EQ(cw->Tstmp, h.dwell.Tstmp);
    EXPECT_EQ(cw->FreqLo, 2437000 + (40000 * (100 * 128 - 64 - 16384) - 16384) / 32768);
    EXPECT_EQ(std::count_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.CF > 2430000 && p.Dur != 400000u; }), 0);
    EXPECT_TRUE(h.logged("CW7 pieces=3"));
}

TEST(StageTest, ACarrierWithAnUnexplainedGapStaysInPieces) {
    PdHarness h;
    carrier(h, false);
    h.run();
    const auto ps = h.pulses();
    EXPECT_EQ(std::count_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.Dur == 400000u; }), 0);
    EXPECT_GE(std::count_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.CF > 2430000; }), 2);
}

TEST(StageTest, AWeakLongRecordSwitchesCarrierDetectionOff) {
    PdHarness h;
    h.setEvents({{0, true, -6400}, {1000, true, -11000, 0, 0, false, 4000}, {400000, true, -6400}});
    carrier(h, true);
    h.run();
    EXPECT_FALSE(h.logged("CW7"));
    const auto ps = h.pulses();
    EXPECT_GE(std::count_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.CF > 2430000; }), 2);
}

TEST(StageTest, AKnownFixedBandTransmitterCollapsesIntoOnePulseAndOthersStay) {
    PdHarness h;
    h.fbb.push_back({3, 100, 120, 100, 120, 0, 0, 0});
    // Fragments in its band all dwell long, 64 ticks apart, and a pulse elsewhere.
    uint64_t energy = 0;
    for (int k = 0; k < 10; ++k) {
        const int lo = 101 + (k % 3), hi = 117 + (k % 2);
        h.add({lo, hi, lo + 1, hi - 1, h.at(40000 * k), 156, 100000, -3200});
        energy += 100000;
    }
    h.add({30, 40, 30, 40, h.at(200000), 10, 1000, -3200});
    h.run();
    const auto ps = h.pulses();
    ASSERT_EQ(ps.size(), 2u) << h.lineWith("STATS7 ");
    const pdPulse_t& c = ps[0];
    EXPECT_EQ(c.Tstmp, h.dwell.Tstmp);
    EXPECT_EQ(c.Dur, 400000u);  // covering the dwell within 64 ticks, it is taken for a carrier
    EXPECT_EQ(c.Energy, energy);
    EXPECT_GT(c.FreqLo, 2437000 + (40000 * (96 * 128 - 16384)) / 32768);
    EXPECT_LT(c.FreqHi, 2437000 + (40000 * (125 * 128 - 16384)) / 32768);
    EXPECT_EQ(ps[1].Tstmp, h.at(200000));
}

TEST(StageTest, WithoutKnownTransmittersAnyBurstCutIntoRecordsIsJoinedInTime) {
    PdHarness h;
    for (int k = 0; k < 10; ++k)  // 64-tick gaps: within a fragment's back tolerance
        h.add({101 + k % 3, 117 + k % 2, 102, 116, h.at(40000 * k), 156, 100000, -3200});
    h.run();
    const auto ps = h.pulses();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].Tstmp, h.dwell.Tstmp);
    EXPECT_EQ(ps[0].Dur, 399936u);
    EXPECT_EQ(ps[0].Energy, 1000000u);
}

}  // namespace
