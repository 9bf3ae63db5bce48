// The statistics stages one by one, from hand-made records and sums; the scene round trips in
// StatisticsTest and RoundTripTest check them together.

#include "sensor/src/dwell/hals_st_stages.h"

#include "sensor/src/dwell/tests/DwellTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One record's fields, written as the statistics block packs them (most significant bit first).
struct RecordSpec {
    uint32_t header = 0x1234;
    int32_t A = 0, B = 0;
    uint32_t nFFT = 100;
    uint32_t duty[HALS_ST_BINS] = {};
    uint64_t ave[HALS_ST_BINS] = {};
    int32_t max[HALS_ST_BINS] = {};
    std::vector<uint32_t> rangeDuty;
    std::vector<uint64_t> rangeAve;
};

class BitWriter {
public:
    void put(uint64_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (pos_ % 32 == 0)
                words.push_back(0);
            words.back() |= static_cast<uint32_t>((v >> i) & 1) << (31 - pos_ % 32);
            ++pos_;
        }
    }
    std::vector<uint32_t> words;

private:
    size_t pos_ = 0;
};

std::vector<uint32_t> pack(const RecordSpec& s) {
    BitWriter w;
    w.put(0, 2);
    w.put(static_cast<uint32_t>(s.A) & 0x3FF, 10);
    w.put(static_cast<uint32_t>(s.B) & 0x1FF, 9);
    w.put(s.nFFT, 11);
    for (int b = 0; b < HALS_ST_BINS; ++b) {
        w.put(s.duty[b], 11);
        w.put(s.ave[b], 37);
        w.put(static_cast<uint32_t>(s.max[b]) & 0x3FF, 10);
    }
    for (size_t k = 0; k < s.rangeDuty.size(); ++k) {
        w.put(s.rangeDuty[k], 11);
        w.put(s.rangeAve[k], 37);
        w.put(0xFFFF, 16);
    }
    std::vector<uint32_t> out{s.header};
    out.insert(out.end(), w.words.begin(), w.words.end());
    return out;
}

// A record of flat power `ave` in every bin.
RecordSpec flat(uint64_t ave, int32_t B = 0, uint32_t nFFT = 100) {
    RecordSpec s;
    s.B = B;
    s.nFFT = nFFT;
    for (int b = 0; b < HALS_ST_BINS; ++b)
        s.ave[b] = ave;
    return s;
}

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> records) {
    std::vector<uint32_t> out;
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

double factor(smc2aq_lin_t f) { return f.Mant / std::ldexp(1.0, f.Shift); }

// Sums of flat power `perFft` a bin over `fft` FFTs.
std::unique_ptr<halsStSums_t> flatSums(uint64_t perFft, uint32_t fft = 100) {
    auto s = std::make_unique<halsStSums_t>();
    s->SumFFT = fft;
    for (int b = 0; b < HALS_ST_BINS; ++b) {
        s->Sum[b] = perFft * fft;
        s->Max[b] = INT32_MIN;
    }
    return s;
}

TEST(StatisticsStages, DecodeReadsEveryFieldAtItsWidthAndSign) {
    RecordSpec s;
    s.header = 0xCAFE1234;
    s.A = -512;  // the field's extremes
    s.B = 255;
    s.nFFT = 2047;
    s.duty[0] = 2047;
    s.ave[0] = (1ull << 37) - 1;
    s.max[0] = -1;
    s.duty[128] = 5;
    s.ave[128] = 0x123456789ull;
    s.max[128] = 511;
    s.max[255] = -512;
    s.ave[255] = 1;
    s.rangeDuty = {7, 2047};
    s.rangeAve = {3, (2047ull << 26) - 2047};
    const std::vector<uint32_t> words = pack(s);
    ASSERT_EQ(words.size(), hals1st_RecordWords(2));

    auto r = std::make_unique<halsStRecord_t>();
    ASSERT_EQ(hals1st_DecodeRecord(words.data(), 2, r.get()), nullptr);
    EXPECT_EQ(r->Header, 0xCAFE1234u);
    EXPECT_EQ(r->A, -512);
    EXPECT_EQ(r->B, 255);
    EXPECT_EQ(r->nFFT, 2047u);
    EXPECT_EQ(r->Duty[0], 2047u);
    EXPECT_EQ(r->Ave[0], (1ull << 37) - 1);
    EXPECT_EQ(r->Max[0], -1);
    EXPECT_EQ(r->Duty[128], 5u);
    EXPECT_EQ(r->Ave[128], 0x123456789ull);
    EXPECT_EQ(r->Max[128], 511);
    EXPECT_EQ(r->Max[255], -512);
    EXPECT_EQ(r->Ave[255], 1u);
    EXPECT_EQ(r->RangeDuty[0], 7u);
    EXPECT_EQ(r->RangeAve[0], 3u);
    EXPECT_EQ(r->RangeDuty[1], 2047u);
    EXPECT_EQ(r->RangeAve[1], (2047ull << 26) - 2047);
}

TEST(StatisticsStages, DecodeReadsRandomFieldsAtEveryPlaceInTheirWords) {
    // Every field of every bin random, so each width starts at many bit positions of a word and
    // the 37-bit ones span two and three words.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](int bits) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 11) & ((1ull << bits) - 1);
    };
    for (int round = 0; round < 4; ++round) {
        RecordSpec s;
        s.header = static_cast<uint32_t>(next(32));
        s.A = static_cast<int32_t>(next(10)) - 512;
        s.B = static_cast<int32_t>(next(9)) - 256;
        s.nFFT = 2047;
        for (int b = 0; b < HALS_ST_BINS; ++b) {
            s.duty[b] = static_cast<uint32_t>(next(11));
            s.ave[b] = next(37);
            s.max[b] = static_cast<int32_t>(next(10)) - 512;
        }
        for (int k = 0; k < 3; ++k) {
            s.rangeDuty.push_back(static_cast<uint32_t>(next(11)));
            s.rangeAve.push_back(next(26) * s.rangeDuty.back());
        }
        const std::vector<uint32_t> words = pack(s);
        ASSERT_EQ(words.size(), hals1st_RecordWords(3));
        auto r = std::make_unique<halsStRecord_t>();
        ASSERT_EQ(hals1st_DecodeRecord(words.data(), 3, r.get()), nullptr) << round;
        EXPECT_EQ(r->Header, s.header);
        EXPECT_EQ(r->A, s.A);
        EXPECT_EQ(r->B, s.B);
        for (int b = 0; b < HALS_ST_BINS; ++b) {
            ASSERT_EQ(r->Duty[b], s.duty[b]) << "bin " << b;
            ASSERT_EQ(r->Ave[b], s.ave[b]) << "bin " << b;
            ASSERT_EQ(r->Max[b], s.max[b]) << "bin " << b;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r->RangeDuty[k], s.rangeDuty[size_t(k)]) << "range " << k;
            EXPECT_EQ(r->RangeAve[k], s.rangeAve[size_t(k)]) << "range " << k;
        }
    }
}

TEST(StatisticsStages, RecordsThatCannotBeTrueAreRefusedWithTheirCheck) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        int nRanges;
        bool sumMode;
        const char* failed;
    };
    RecordSpec fewFfts = flat(10, 0, 7);
    RecordSpec busyBin = flat(10);
    busyBin.duty[77] = 101;
    RecordSpec busyRange = flat(10);
    busyRange.rangeDuty = {101};
    busyRange.rangeAve = {0};
    RecordSpec loudRange = flat(1000);
    loudRange.rangeDuty = {4};
    loudRange.rangeAve = {(4ull << 26) - 3};
    RecordSpec overRecord = flat(1000);
    overRecord.rangeDuty = {4};
    overRecord.rangeAve = {1001};
    const RecordSpec loudBin = flat(100 * 0x3FFFFFFull + 1);
    // Sixteen full records and one more: one FFT over what the counter holds.
    std::vector<uint32_t> full;
    for (int i = 0; i < 16; ++i)
        full = join({full, pack(flat(1, 0, 2047))});
    const std::vector<uint32_t> over = join({full, pack(flat(1, 0, 16))});
    std::vector<uint32_t> cut = pack(flat(10));
    cut.pop_back();
    const Case cases[] = {
        {"a record cut short", cut, 0, false, "words.size() % recWords == 0"},
        {"under eight FFTs", pack(fewFfts), 0, false, "nFFT >= 8 && SumFFT <= SumMax"},
        {"more FFTs in all than the counter holds", over, 0, false, "nFFT >= 8 && SumFFT <= SumMax"},
        {"a bin active in more FFTs than the record has", pack(busyBin), 0, false, "Duty <= nFFT"},
        {"a range active in more FFTs than the record has", pack(busyRange), 1, false, "Duty <= nFFT"},
        {"a range louder than full scale over its duty", pack(loudRange), 1, true, "Ave <= (((uint64_t)Duty) << 26) - Duty"},
        {"a bin louder than full scale", pack(loudBin), 0, false, "Ave <= MaxAve"},
        {"a range louder than the record's loudest bin", pack(overRecord), 1, false, "sumMode || Ave <= agcMaxAve1"},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<halsStSums_t>();
        const char* failed = hals1st_Sum(c.words.data(), c.words.size(), c.nRanges, c.sumMode, s.get());
        ASSERT_NE(failed, nullptr) << c.what;
        EXPECT_EQ(std::string(failed), c.failed) << c.what;
    }
    // The same figures are fine where they are not checked (sum mode), and at the limits.
    auto s = std::make_unique<halsStSums_t>();
    EXPECT_EQ(hals1st_Sum(pack(loudBin).data(), hals1st_RecordWords(0), 0, true, s.get()), nullptr);
    EXPECT_EQ(hals1st_Sum(pack(overRecord).data(), hals1st_RecordWords(1), 1, true, s.get()), nullptr);
    EXPECT_EQ(hals1st_Sum(pack(flat(100 * 0x3FFFFFFull)).data(), hals1st_RecordWords(0), 0, false, s.get()), nullptr);
    const std::vector<uint32_t> atLimit = join({full, pack(flat(1, 0, 15))});
    EXPECT_EQ(hals1st_Sum(atLimit.data(), atLimit.size(), 0, false, s.get()), nullptr);
    EXPECT_EQ(s->SumFFT, 0x7FFFu);
}

TEST(StatisticsStages, GainStepsScaleByTheGainDifference) {
    struct Case {
        bool first;
        int32_t refB, B;
        double rec, acc;  // the factors
        int32_t refAfter, shift;
    };
    const Case cases[] = {
        {true, 40, -3, 1.0, 1.0, -3, 0},          // the first record sets the reference
        {false, -3, -3, 1.0, 1.0, -3, 0},         // same gain: added as it is
        {false, 0, 12, 0.5012, 1.0, 0, 0},        // 3 dB more gain: the record counts half
        {false, 0, 40, 0.1, 1.0, 0, 0},           // 10 dB more
        {false, 12, 0, 1.0, 0.5012, 0, -384},     // 3 dB less: the sums so far count half
        {false, 100, 20, 1.0, 0.01, 20, -2560},   // 20 dB less
    };
    for (const Case& c : cases) {
        const halsStGainStep_t g = hals1st_GainStep(c.first, c.refB, c.B);
        EXPECT_NEAR(factor(g.Rec), c.rec, c.rec * 1e-3) << c.refB << " " << c.B;
        EXPECT_NEAR(factor(g.Acc), c.acc, c.acc * 1e-3) << c.refB << " " << c.B;
        EXPECT_EQ(g.RefB, c.refAfter) << c.refB << " " << c.B;
        EXPECT_EQ(g.Shift, c.shift) << c.refB << " " << c.B;
    }
}

TEST(StatisticsStages, RecordsAtDifferentGainsAddUpAtOneReference) {
    // The same signal at 0 dB and at 10 dB more gain (ten times the power), in either order:
    // the sums come out at the lower gain, the shift saying how far the reference moved.
    const std::vector<uint32_t> lowFirst = join({pack(flat(1000000, 0)), pack(flat(10000000, 40))});
    const std::vector<uint32_t> highFirst = join({pack(flat(10000000, 40)), pack(flat(1000000, 0))});
    auto a = std::make_unique<halsStSums_t>();
    auto b = std::make_unique<halsStSums_t>();
    ASSERT_EQ(hals1st_Sum(lowFirst.data(), lowFirst.size(), 0, false, a.get()), nullptr);
    ASSERT_EQ(hals1st_Sum(highFirst.data(), highFirst.size(), 0, false, b.get()), nullptr);
    for (const halsStSums_t* s : {a.get(), b.get()}) {
        EXPECT_EQ(s->nRecords, 2);
        EXPECT_EQ(s->SumFFT, 200u);
        EXPECT_EQ(s->RefB, 0);
        EXPECT_NEAR(static_cast<double>(s->Sum[9]), 2000000.0, 2000.0);
        EXPECT_EQ(s->MaxAve, 10000000u);
    }
    EXPECT_EQ(a->Shift, 0);
    EXPECT_EQ(b->Shift, -1280);
    EXPECT_EQ(b->B, 0);  // the last record's

    // Sum mode adds the records as they come.
    auto c = std::make_unique<halsStSums_t>();
    ASSERT_EQ(hals1st_Sum(highFirst.data(), highFirst.size(), 0, true, c.get()), nullptr);
    EXPECT_EQ(c->Sum[9], 11000000u);
    EXPECT_EQ(c->Shift, 0);
    EXPECT_EQ(c->MaxAve, 0u);

    // Maxima keep the largest, duties add, and the random pool's bytes come from the first record.
    RecordSpec one = flat(10), two = flat(10);
    one.header = 0xAB00 | 0x5A;
    one.max[128] = 3;
    one.duty[128] = 9;
    two.max[128] = 7;
    two.duty[128] = 2;
    two.max[3] = -4;
    const std::vector<uint32_t> words = join({pack(one), pack(two)});
    ASSERT_EQ(hals1st_Sum(words.data(), words.size(), 0, false, c.get()), nullptr);
    EXPECT_EQ(c->Max[128], 7 * 128);
    EXPECT_EQ(c->Max[3], 0);
    EXPECT_EQ(c->Duty[128], 11u);
    EXPECT_EQ(c->Seed[0], 3 ^ 0x5A);
    EXPECT_EQ(c->Seed[1], 9 ^ 0xAB);

    // No records: nothing summed, no maxima.
    ASSERT_EQ(hals1st_Sum(nullptr, 0, 0, false, c.get()), nullptr);
    EXPECT_EQ(c->nRecords, 0);
    EXPECT_EQ(c->SumFFT, 0u);
    EXPECT_EQ(c->Max[0], INT32_MIN);
}

TEST(StatisticsStages, AverageLevelsKeepPowersUnderOneChipUnit) {
    const int32_t unit = hals1st_AverageDb(100, 100);
    EXPECT_NEAR(unit, -64 * 3.0103 * 128, 2);  // 1 of 2^64
    EXPECT_EQ(hals1st_AverageDb(400, 100), hals1st_AverageDb(4, 1));
    EXPECT_NEAR(hals1st_AverageDb(25, 100) - unit, -6.0206 * 128, 2);    // a quarter unit
    // A thousandth is 66 / 2^16 with the sixteen fraction bits the average keeps.
    EXPECT_NEAR(hals1st_AverageDb(1, 1000) - unit, 10 * std::log10(66 / 65536.0) * 128, 2);
    EXPECT_EQ(hals1st_AverageDb(0, 100), smc2aq_Db64(0, 7));
    EXPECT_EQ(hals1st_AverageDb(100, 0), smc2aq_Db64(0, 7));
    EXPECT_LE(hals1st_AverageDb(~0ull, 1), 0);  // full scale saturates, never wraps
}

TEST(StatisticsStages, LevelsTakeTheReferenceAndInterpolateTheCentreUnlessKept) {
    for (bool keep : {false, true}) {
        auto s = flatSums(0);
        s->A = -10;
        s->B = 20;
        s->RefB = 16;
        s->Shift = -128;
        s->Sum[126] = 1000;
        s->Sum[127] = s->Sum[128] = s->Sum[129] = 99999;
        s->Sum[130] = 5000;
        s->Max[126] = 400;
        s->Max[130] = 800;
        s->Duty[126] = 4;
        s->Duty[130] = 8;
        const halsStLevels_t l = hals1st_Levels(s.get(), 4960, false, keep);
        EXPECT_EQ(l.Agc[1], -10 * 32 - 4960);
        EXPECT_EQ(l.Agc[2], 20 * 32 + 4960 + 128);
        EXPECT_EQ(l.Ref, 4960 - 128 - 13871);
        if (keep) {
            EXPECT_EQ(s->Sum[128], 99999u);
            EXPECT_EQ(l.Agc[0], hals1st_AverageDb(3 * 99999, 100) + 16 * 32 + 128 + 13871);
        } else {
            EXPECT_EQ(l.Agc[0], 0);
            EXPECT_EQ(s->Sum[127], 2000u);
            EXPECT_EQ(s->Sum[128], 3000u);
            EXPECT_EQ(s->Sum[129], 4000u);
            EXPECT_EQ(s->Max[128], 600);
            EXPECT_EQ(s->Duty[129], 7u);
        }
    }
}

TEST(StatisticsStages, SpursComeOutOfTheBinsTheyAccountFor) {
    // Flat power of 2^40 a bin and FFT is -72.2 dB under full scale; the reference puts it at
    // level 0, so a spur's level is its dB over that floor.
    constexpr int32_t SA = 0;
    const int32_t ref = hals1st_AverageDb(1ull << 40, 1);
    struct Case {
        const char* what;
        int bin;
        int8_t level;          // the spur's correction byte
        int32_t maxima;        // the bins' maxima, 1/256 dB
        bool sumMode;
        int taken;
    };
    const Case cases[] = {
        {"a spur over the floor and the maxima", 60, 127, 0, false, 0x11},
        {"a spur under the maxima", 60, 127, 1000, false, 0x10},
        {"a spur at the edge is left", 1, 127, 0, false, 0},
        {"the last bin a spur can take", 253, 127, 0, false, 0x11},
        {"past it", 254, 127, 0, false, 0},
    };
    for (const Case& c : cases) {
        auto s = flatSums(1ull << 40, 10);
        for (int b = 0; b < HALS_ST_BINS; ++b)
            s->Max[b] = c.maxima;
        const uint8_t bins[4] = {static_cast<uint8_t>(c.bin), 0, 0, 0};
        const int8_t levels[4] = {c.level, 0, 0, 0};
        // The spur's level term sits 1024 (8 dB) under its byte: 127 is the floor plus 0.9 dB.
        EXPECT_EQ(hals1st_Spurs(s.get(), bins, levels, SA, ref + 1024, c.sumMode), c.taken) << c.what;
    }

    // The sum test: a spur's power must reach the bin and both neighbours.
    auto s = flatSums(1ull << 40, 10);
    s->Sum[61] *= 4;  // a signal 6 dB over the floor beside the spur
    const uint8_t bins[4] = {0, 60, 0, 0};
    const int8_t levels[4] = {0, 127, 0, 0};
    EXPECT_EQ(hals1st_Spurs(s.get(), bins, levels, SA, ref + 1024, false), 0x02);
    EXPECT_EQ(s->Sum[61], 4ull * 10 << 40);  // kept
    // In sum mode the sums are 1/4 dB units a FFT: 20 a FFT is 640 (1/128 dB), which the spur
    // reaches from SA 1537 on (its level term is SA + 127 - 1024).
    s = flatSums(20, 10);
    EXPECT_EQ(hals1st_Spurs(s.get(), bins, levels, 1537, 0, true) & 0x20, 0x20);
    s = flatSums(20, 10);
    EXPECT_EQ(hals1st_Spurs(s.get(), bins, levels, 1536, 0, true) & 0x20, 0);
    // Interpolation runs from two bins either side.
    s = flatSums(0, 10);
    s->Sum[58] = 100;
    s->Sum[62] = 500;
    s->Sum[60] = 1;
    hals1st_Spurs(s.get(), bins, levels, SA, ref + 1024, false);
    EXPECT_EQ(s->Sum[59], 200u);
    EXPECT_EQ(s->Sum[60], 300u);
    EXPECT_EQ(s->Sum[61], 400u);
}

TEST(StatisticsStages, NoiseFloorIsTheLoudestThreeBinsOfTheCalibrationsStretch) {
    const halsStCal_t cal{8, 16};
    auto s = flatSums(1000);
    const int32_t floor = hals1st_AverageDb(1000, 1);
    halsStNoise_t n = hals1st_NoiseFloor(*s, cal, 0, false);
    EXPECT_EQ(n.Noise[0], floor);
    EXPECT_EQ(n.Noise[1], 0);
    // A loud bin inside the stretch above the centre (136..151) lifts the figure; outside it
    // does not; in the stretch below the centre (105..120) it lifts only the second figure.
    struct Case {
        int bin;
        bool first, second;
    };
    for (const Case c : {Case{136, true, false}, Case{151, true, false}, Case{152, false, false}, Case{134, false, false},
                         Case{105, false, true}, Case{120, false, true}, Case{121, false, false}, Case{103, false, false}}) {
        s = flatSums(1000);
        s->Sum[c.bin] *= 28;  // the three bins then average ten times the floor
        n = hals1st_NoiseFloor(*s, cal, 0, true);
        EXPECT_NEAR(n.Noise[0] - floor, c.first ? 1280 : 0, 2) << c.bin;
        EXPECT_NEAR(n.Noise[1] - floor, c.second ? 1280 : 0, 2) << c.bin;
    }
    EXPECT_EQ(hals1st_NoiseFloor(*flatSums(1000), cal, -300, false).Noise[0], floor + 300);

    struct CalCase {
        uint8_t offset, width;
        bool valid;
    };
    for (const CalCase c : {CalCase{3, 63, true}, CalCase{63, 0, true}, CalCase{2, 16, false}, CalCase{64, 16, false},
                            CalCase{8, 64, false}})
        EXPECT_EQ(hals1st_CalValid(halsStCal_t{c.offset, c.width}), c.valid) << int(c.offset) << " " << int(c.width);
}

// A 64-bin dwell at schedule bin 150 of a schedule whose last bin is 200.
struct Schedule : dwelltest::ScheduleBins {
    Schedule() : ScheduleBins(64, 200) {
        dwell.Sched = &sched;
        dwell.FirstBin = 150;
    }
    halsStDwell_t dwell{};
};

int busyCalls = 0;
const halsStDwell_t* busyDwell = nullptr;

TEST(StatisticsStages, BinResultsFillTheDwellsScheduleBinsAndMarkBusyOnce) {
    // 64 bins a dwell: dwell bins 96..159 go to schedule bins 150..213, of which 150..200 are used.
    Schedule t;
    t.dwell.Flags = hals_st_flag_MarkBusy;
    auto s = flatSums(1000);
    for (int b : {100, 101, 159})
        s->Duty[b] = 50;
    busyCalls = 0;
    EXPECT_TRUE(hals1st_BinResults(&t.dwell, *s, 0, [](halsStDwell_t* d) { ++busyCalls, busyDwell = d; }));
    EXPECT_EQ(busyCalls, 1);
    EXPECT_EQ(busyDwell, &t.dwell);  // the marking dwell, whose owner the engine finds
    EXPECT_TRUE(t.sched.Busy);
    EXPECT_EQ(t.sched.ActiveBins, 2);  // 159 maps past the schedule's last bin
    EXPECT_EQ(t.result[154].Duty, 50 * 256);
    EXPECT_EQ(t.result[154].Level, hals1st_AverageDb(1000, 1));
    EXPECT_EQ(t.result[149].Duty, 0);  // before the dwell's bins: untouched
    EXPECT_EQ(t.result[149].Level, 0);
    EXPECT_EQ(t.activity[154], 8);
    EXPECT_EQ(t.activity[201], 0);
    // Bins already active do not mark again; without the flag nothing is marked.
    t.sched.Busy = false;
    EXPECT_FALSE(hals1st_BinResults(&t.dwell, *s, 0, [](halsStDwell_t*) { ++busyCalls; }));
    t.dwell.Flags = 0;
    s->Duty[110] = 1;
    EXPECT_FALSE(hals1st_BinResults(&t.dwell, *s, 0, [](halsStDwell_t*) { ++busyCalls; }));
    EXPECT_EQ(busyCalls, 1);
    EXPECT_FALSE(t.sched.Busy);
    EXPECT_EQ(t.sched.ActiveBins, 3);

    // Levels clamp to 16 bits; the maximum is never under the level; sum mode's levels are the
    // average of the sums (1/32 dB over SA).
    Schedule u;
    s = flatSums(0);
    s->Max[100] = 2 * 3000;
    EXPECT_FALSE(hals1st_BinResults(&u.dwell, *s, 10000, nullptr));
    EXPECT_EQ(u.result[154].Level, INT16_MIN);
    EXPECT_EQ(u.result[154].MaxLevel, 3000);
    EXPECT_EQ(u.result[155].MaxLevel, INT16_MIN);
    u.dwell.Flags = hals_st_flag_SumMode;
    u.dwell.SaLevel = 100;
    s = flatSums(20, 10);
    hals1st_BinResults(&u.dwell, *s, 0, nullptr);
    EXPECT_EQ(u.result[154].Level, 20 * 32 - 100);
}

TEST(StatisticsStages, BinResultsReachTheTopBinOfAFixedMonitor) {
    // A fixed monitor's schedule is one dwell: 253 bins, dwell bins 2..254.
    dwelltest::ScheduleBins t(253, 252);
    halsStDwell_t dwell{};
    dwell.Sched = &t.sched;
    auto s = flatSums(1000);
    s->Duty[254] = 10;
    hals1st_BinResults(&dwell, *s, 0, nullptr);
    EXPECT_EQ(t.result[252].Level, hals1st_AverageDb(1000, 1));
    EXPECT_EQ(t.result[252].Duty, 10 * 256);
    EXPECT_EQ(t.sched.ActiveBins, 1);
    // Quiet again, the top bin's activity counts down and its occupancy clears.
    s->Duty[254] = 0;
    for (int i = 0; i < 8; ++i)
        hals1st_BinResults(&dwell, *s, 0, nullptr);
    EXPECT_EQ(t.sched.ActiveBins, 0);
    EXPECT_EQ(t.occ0[31], 0);
    // A full-width dwell stays within the statistics block's 256 bins.
    dwelltest::ScheduleBins w;
    halsStDwell_t wide{};
    wide.Sched = &w.sched;
    hals1st_BinResults(&wide, *flatSums(1000), 0, nullptr);
    EXPECT_EQ(w.result[255].Level, hals1st_AverageDb(1000, 1));
}

struct Peak {
    int bin;
    int16_t level;
};
std::vector<Peak> peaks;

TEST(StatisticsStages, PeaksAreReportedWithTheirFiveBinLevelWhenAsked) {
    dwelltest::ScheduleBins t;
    halsStDwell_t dwell{};
    dwell.Sched = &t.sched;
    auto s = flatSums(1000);
    s->Sum[140] *= 100;  // 20 dB over its neighbours three bins away
    const int32_t ref = hals1st_AverageDb(1000, 1);  // the flat bins at 0 dB
    peaks.clear();
    hals1st_BinResults(&dwell, *s, ref, nullptr, [](halsStDwell_t*, int bin, int16_t level) { peaks.push_back({bin, level}); });
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].bin, 140);
    EXPECT_EQ(peaks[0].level, hals1st_AverageDb(104 * 1000 * 100, 5 * 100) - ref);
    EXPECT_NEAR(peaks[0].level, 10 * std::log10(104.0 / 5) * 128, 2);
    EXPECT_EQ(t.peaks[140] & 1, 1);
    // Without a report hook the history still records it.
    hals1st_BinResults(&dwell, *s, ref, nullptr);
    EXPECT_EQ(t.peaks[140] & 3, 3);
    EXPECT_EQ(peaks.size(), 1u);
}

TEST(StatisticsStages, WholeLevelLeavesTheCentreAndTheEdgesOut) {
    auto quiet = flatSums(1000);
    auto loud = flatSums(1000);
    for (int b : {0, 1, 124, 128, 132, 255})
        loud->Sum[b] *= 1000;
    EXPECT_EQ(hals1st_WholeLevel(*quiet, 0), hals1st_AverageDb(1000, 1));
    EXPECT_EQ(hals1st_WholeLevel(*loud, 0), hals1st_WholeLevel(*quiet, 0));
    loud->Sum[123] *= 245;  // one counted bin 245 times as loud doubles the total
    EXPECT_NEAR(hals1st_WholeLevel(*loud, 0) - hals1st_WholeLevel(*quiet, 0), 3.0103 * 128, 2);
}

TEST(StatisticsStages, ActivityIsTheBusiestBinsDutyAndOdd) {
    struct Case {
        uint32_t maxDuty, fft, activity;
    };
    for (const Case c : {Case{0, 100, 1}, Case{100, 100, 257}, Case{50, 100, 129}, Case{2, 1000, 1}, Case{6, 1000, 3}}) {
        auto s = flatSums(0, c.fft);
        s->Duty[17] = c.maxDuty;
        s->Duty[18] = c.maxDuty / 2;
        EXPECT_EQ(hals1st_Activity(*s), c.activity) << c.maxDuty << "/" << c.fft;
    }
}

}  // namespace
