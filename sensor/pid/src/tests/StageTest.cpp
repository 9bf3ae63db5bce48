// Stages over the whole list: chirps and their validation, the carrier cut into pieces, the
// carrier switch, and the collapse of a known fixed-band transmitter.

#include "sensor/pid/src/tests/PdFixture.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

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

int afterCollapse(const PdHarness& h);

// A 438 us dwell (the records of a daemon's dump): three pieces of a known transmitter continue
// through the whole short dwell, one with its right peak edge near the entry's narrow peak band
// and none with its left: the collapsed pulse keeps its left edge left of its right.
TEST(StageTest, AShortDwellsCollapsedPulseKeepsItsEdgesInOrder) {
    PdHarness h;
    h.dwell.DwellTime = 17520;
    h.dwell.CF = 2428000;
    h.setEvents({{0, true, -6400}, {17520, true, -6400}});
    h.fbb.push_back({5, 144, 239, 152, 156, 0, 0, -7782});
    h.add({185, 187, 186, 186, h.at(0), 48, 1000, -7800});
    h.add({199, 202, 201, 201, h.at(0), 48, 1000, -7800});
    h.add({164, 169, 165, 167, h.at(9536), 31, 1000, -7800});
    h.run();
    const auto ps = h.pulses();
    ASSERT_EQ(ps.size(), 1u) << h.lineWith("STATS7 ");
    EXPECT_EQ(afterCollapse(h), 1);
    EXPECT_LE(ps[0].FreqLo, ps[0].FreqHi);
    EXPECT_GT(ps[0].BW, 0);
    EXPECT_FALSE(h.logged("pdDeathMarch"));
}

// The list's length after the known-transmitter collapse, from the statistics line.
int afterCollapse(const PdHarness& h) {
    const std::string prefix = "3|STATS7 ";
    for (const std::string& line : h.log)
        if (line.compare(0, prefix.size(), prefix) == 0 && std::isdigit(static_cast<unsigned char>(line[prefix.size()]))) {
            std::istringstream in(line.substr(prefix.size()));
            int v[5] = {};
            for (int& x : v)
                in >> x;
            return v[4];
        }
    return -1;
}

TEST(StageTest, AKnownSendersPiecesAreItsOwnOnTheScaleItWasLearntOnAndSpanItsBand) {
    // A video sender learnt at -51 dBm in bins 100..150, received through 57 dB of gain offset: the
    // chip's peaks stand 57 dB over the output's. Its pieces fill the dwell back to back; an oven's
    // carrier sweeps inside its band, 2 dB over the sender, for 3 ms: its narrow pieces are no
    // part of the sender.
    constexpr int16_t kOffset = 57 * 128;
    struct Case {
        const char* what;
        int senderDbm;
        bool oven;
        int afterCollapse;  // 1 when the sender's pieces became one pulse
    } cases[] = {
        {"the sender's pieces at its level", -53, false, 1},
        {"pieces 10 dB over its level are another sender's", -41, false, 7},
        {"an oven sweeping inside its band stays out", -53, true, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdHarness h;
        h.dwell.PowOffset = kOffset;
        h.fbb.push_back({3, 100, 150, 100, 150, 0, 0, int16_t(-51 * 128)});
        for (int k = 0; k < 7; ++k)
            h.add({100, 150, 101, 149, h.at(65280 * k), 255, 100000, int16_t(c.senderDbm * 128 + kOffset)});
        if (c.oven)
            for (int k = 0; k < 30; ++k)
                h.add({110 + k, 113 + k, 111 + k, 112 + k, h.at(100032 + 4032 * k), 16, 5000, int16_t(-49 * 128 + kOffset)});
        h.run();
        EXPECT_EQ(afterCollapse(h), c.afterCollapse);
        // Its pieces reach the chirp stage: the oven's sweep is seen.
        EXPECT_EQ(h.logged("3|STATS7 Chirps=1"), c.oven);
    }
}

TEST(StageTest, AFrameReachingWellOutOfAKnownSendersBandStaysOutOfItsPulse) {
    // A video sender learnt in bins 100..150 fills the dwell. A 500 us pulse overlaps it: an access
    // point's frame with its peak region in the sender's band but reaching 60 bins below it is
    // another transmission and stays a pulse of its own; a piece only a few bins wider than the
    // band is the sender's.
    struct Case {
        const char* what;
        int nfL, nfR, pkL, pkR;
        size_t pulses;  // after the detector: the sender's pulse, and the frame when it stays
    } cases[] = {
        {"a frame reaching well below the band", 40, 125, 100, 125, 2},
        {"a frame reaching well above the band", 125, 200, 125, 150, 2},
        {"a piece a few bins wider than the band", 96, 153, 101, 149, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdHarness h;
        h.fbb.push_back({3, 100, 150, 100, 150, 0, 0, int16_t(-53 * 128)});
        for (int k = 0; k < 7; ++k)
            h.add({100, 150, 101, 149, h.at(65280 * k), 255, 100000, int16_t(-53 * 128)});
        h.add({c.nfL, c.nfR, c.pkL, c.pkR, h.at(150016), 77, 20000, int16_t(-60 * 128)});
        h.run();
        const auto ps = h.pulses();
        ASSERT_EQ(ps.size(), c.pulses) << h.lineWith("STATS7 ");
        EXPECT_GE(std::max_element(ps.begin(), ps.end(), [](const pdPulse_t& a, const pdPulse_t& b) { return a.Dur < b.Dur; })->Dur,
                  390000u);  // the sender's pulse fills the dwell either way
        if (c.pulses == 2) {
            const auto frame = std::find_if(ps.begin(), ps.end(), [&](const pdPulse_t& p) { return p.Tstmp == h.at(150016); });
            ASSERT_NE(frame, ps.end());
            const int64_t bin = 40000 / 256;
            EXPECT_NEAR(frame->FreqLo, 2437000 + (c.nfL - 128) * bin, 2 * bin);
            EXPECT_NEAR(frame->FreqHi, 2437000 + (c.nfR - 128) * bin, 2 * bin);
        }
    }
}

TEST(StageTest, AKnownSendersPulseTakesItsPiecesPeakEdgesWhereItsLearntBandIsFarFromThem) {
    // Pieces with their peak region in bins 101..149; the sender's band as learnt: right, or
    // far too narrow (bins 120..130), or too wide (80..170). The collapsed pulse shows the
    // pieces' region, from which the sender's band is learnt again.
    struct Case {
        int lpeP, rpeP;
    } cases[] = {{101, 149}, {120, 130}, {80, 170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lpeP);
        PdHarness h;
        h.fbb.push_back({3, 100, 150, int16_t(c.lpeP), int16_t(c.rpeP), 0, 0, 0});
        for (int k = 0; k < 7; ++k)
            h.add({100, 150, 101, 149, h.at(65280 * k), 255, 100000, -3200});
        h.run();
        const auto ps = h.pulses();
        ASSERT_EQ(ps.size(), 1u) << h.lineWith("STATS7 ");
        const int64_t bin = 40000 / 256;
        EXPECT_NEAR(ps[0].CF, 2437000 + (125 - 128) * bin, bin);
        EXPECT_NEAR(ps[0].BW, 49 * bin, 2 * bin);
    }
}

// A spread sender over bins 94..202 fills the dwell; for 3 ms a carrier two bins wide sweeps
// through it, a bin every 96 us. The chip cuts the sender's record wherever the carrier stands, in
// step with the carrier's pieces, or (a quieter chip) keeps it whole. A carrier standing well over
// the sender a bin is another sender: its sweep comes out as a chirp beside the sender's pulse.
// One no denser than the sender is part of it.
TEST(StageTest, ANarrowCarrierStandingOverASpreadSenderStaysOutOfItsPulse) {
    struct Case {
        const char* what;
        bool cut;       // the sender's records end where the carrier's do
        int carrierDb;  // the carrier's peak; the sender's is -47 dB over 107 bins
        int chirps;
    } cases[] = {
        {"sender cut around the carrier", true, -50, 1},
        {"sender whole under the carrier", false, -50, 1},
        {"a carrier no denser than the sender", false, -64, 0},
    };
    constexpr int32_t kStep = 3840, kFrom = 16 * kStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdHarness h;
        h.validThroughout();
        const int16_t sender = -47 * 128, carrier = int16_t(c.carrierDb * 128);
        for (int32_t t = 0; t < 400000; t += kStep) {
            const int k = (t - kFrom) / kStep, bin = 120 + k;
            const bool on = t >= kFrom && k < 30;
            if (on)
                h.add({bin - 1, bin + 2, bin, bin + 1, h.at(t), 15, 3000, carrier});
            if (c.cut && on) {
                h.add({94, bin - 1, 95, bin - 2, h.at(t), 15, 30000, int16_t(-49 * 128)});
                h.add({bin + 2, 202, bin + 3, 201, h.at(t), 15, 30000, int16_t(-52 * 128)});
            } else if (c.cut || t % 65280 == 0) {
                h.add({94, 202, 95, 201, h.at(t), c.cut ? 15u : 255u, 100000, sender});
            }
        }
        h.run();
        EXPECT_EQ(count(h, 1), c.chirps);
        const auto ps = h.pulses();
        const auto wide = std::find_if(ps.begin(), ps.end(), [](const pdPulse_t& p) { return p.BW > 15000; });
        ASSERT_NE(wide, ps.end());
        EXPECT_GE(wide->Dur, 390000u);  // the sender fills the dwell either way
        for (const pdPulse_t& p : ps)
            if (p.Type == 1) {
                EXPECT_EQ(p.Tstmp, h.at(kFrom));
                EXPECT_NEAR(p.Dur, 30 * kStep, 256);
                EXPECT_LT(p.BW, 34 * 157);  // the carrier's course, not the sender's band
            }
        if (!c.chirps)
            EXPECT_EQ(ps.size(), 1u);
    }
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
