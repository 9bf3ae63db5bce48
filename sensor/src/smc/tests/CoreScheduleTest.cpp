#include <random>

#include "sensor/src/smc/tests/CoreFixture.h"

using corefixture::CoreFixture;

namespace {

class CoreScheduleTest : public CoreFixture {};

std::vector<uint32_t> table(const uint32_t* t, int n) { return std::vector<uint32_t>(t, t + n); }

TEST_F(CoreScheduleTest, BandIsCutIntoCentresFineOffsetsPeriodsAndLoad) {
    // 2,400,000 to 2,483,500 kHz at decimation 1: 107 bins of 156.25 kHz, 16 tuning steps per dwell.
    smc1sched_t* s = sched(2400000, 2483500, smc1sched_flag_Stats, 10000, 60000, 600000);
    ASSERT_EQ(add(s), 0);
    EXPECT_EQ(s->BW, 107);
    EXPECT_EQ(s->LBE, 2400000u);
    EXPECT_EQ(s->RBE, 2483438u);
    EXPECT_EQ(s->nBins, 535);
    EXPECT_EQ(table(s->CF1, s->CF1_Cnt),
              (std::vector<uint32_t>{2476000, 2462000, 2449000, 2435000, 2422000, 2408000}));
    EXPECT_EQ(table(s->CF2, s->CF2_Cnt), std::vector<uint32_t>{0});
    EXPECT_EQ(s->MinSweep, 400000u);   // 60 ms over six positions, in ticks
    EXPECT_EQ(s->MaxSweep, 3600000u);  // slack: 600 ms over six positions minus the minimum
    EXPECT_EQ(s->Load, 346);           // ceil((400,000 + 32,000) x 3200 / 4,000,000)
    EXPECT_EQ(s->BusyLong, 72000);
    EXPECT_EQ(s->BusyPeak, 6 * 72000);
    EXPECT_EQ(s->refCnt, 1);
    EXPECT_EQ(engine().smcCB.TotalLoad, 346);
    EXPECT_EQ(engine().smcCB.Active, s);
    // Occupancy maps start with every covered bin marked and nothing beyond.
    EXPECT_TRUE(smc1sched_BitmapTest(s, 0, 0));
    EXPECT_TRUE(smc1sched_BitmapTest(s, 534, 600));
    EXPECT_FALSE(smc1sched_BitmapTest(s, 535, 700));
    EXPECT_EQ(s->BinClass[0], 3);
    EXPECT_EQ(s->BinClass[-1], 0);
    EXPECT_TRUE(log.end() != std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("SchedAdd: Freq=2400000:2483438/535 Dwells=6*1(6B) Time=10000(", 0) == 0;
    }));
}

TEST_F(CoreScheduleTest, FineOffsetsSpanOneDwellFromTheLargestDown) {
    // Resolution 4 MHz over a 16 MHz receive band: four offsets of 4 steps.
    smc1sched_t* s = sched(2400000, 2483500, 0, 10000, 60000, 600000, 4000);
    ASSERT_EQ(add(s), 0);
    EXPECT_EQ(table(s->CF2, s->CF2_Cnt), (std::vector<uint32_t>{12000, 8000, 4000, 0}));
    EXPECT_EQ(s->CF1[s->CF1_Cnt - 1], 2396000u);  // the base moved down by 12 steps
}

TEST_F(CoreScheduleTest, EdgeCasesOfTheGeometry) {
    // RBE at or below LBE after clipping: one bin and one position.
    smc1sched_t* narrow = sched(2450000, 2450000);
    ASSERT_EQ(add(narrow), 0);
    EXPECT_EQ(narrow->nBins, 1);
    EXPECT_EQ(narrow->CF1_Cnt, 1);
    // A fixed schedule: 253 bins, one position at the nearest tuning step.
    smc1sched_t* fixed = sched(2437400, 0, smc1sched_flag_Fixed);
    ASSERT_EQ(add(fixed), 0);
    EXPECT_EQ(fixed->nBins, 253);
    EXPECT_EQ(fixed->CF1_Cnt, 1);
    EXPECT_EQ(fixed->CF2_Cnt, 1);
    EXPECT_EQ(fixed->CF1[0], 2437000u);
    EXPECT_EQ(fixed->RBE - fixed->LBE, (160u * 31500 + 64) / 128);
    // A maximum sweep time below the minimum: no slack, so alpha cannot stretch it.
    smc1sched_t* noSlack = sched(2400000, 2483500, 0, 1000, 600000, 60000);
    ASSERT_EQ(add(noSlack), 0);
    EXPECT_EQ(noSlack->MaxSweep, 0u);
    // A dwell longer than the slowest period: load 6400, refused without side effects.
    const uint16_t before = engine().smcCB.TotalLoad;
    smc1sched_t* heavy = sched(2437000, 2437000, 0, 100000, 1000, 5000);
    EXPECT_EQ(add(heavy), 1);
    EXPECT_EQ(heavy->Load, 0);
    EXPECT_EQ(engine().smcCB.TotalLoad, before);
    // A demand-driven schedule is admitted like any other and serves the demands.
    smc1sched_t* demand = sched(2400000, 2483500, smc1sched_flag_Demand);
    EXPECT_EQ(add(demand), 0);
    EXPECT_EQ(engine().smcCB.DemandSched, demand);
}

TEST_F(CoreScheduleTest, AdmissionBoundaryIsTheLargestLoadWithinTheLimit) {
    // 3047 x 4301 = 13,105,147 is within 13,107,200; 3048 x 4301 = 13,109,448 is not.
    smc1sched_t* probe = sched(2400000, 2483500);
    ASSERT_EQ(add(probe), 0);
    const uint16_t load = probe->Load;
    int sr = wrap_Lock(*hal, "test");
    smc1sched_Cancel(engine(), probe);
    wrap_Unlock(*hal, sr);
    engine().smcCB.TotalLoad = static_cast<uint16_t>(3048 - load);
    EXPECT_EQ(add(sched(2400000, 2483500)), 1);
    engine().smcCB.TotalLoad = static_cast<uint16_t>(3047 - load);
    EXPECT_EQ(add(sched(2400000, 2483500)), 0);
    EXPECT_EQ(engine().smcCB.TotalLoad, 3047);
}

TEST_F(CoreScheduleTest, AlphaMatchesABruteForceSearch) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<smc1sched_t> set(1 + rng() % 5);
        engine().smcCB.Active = nullptr;
        for (auto& s : set) {
            s = smc1sched_t{};
            s.BusyPeak = static_cast<int32_t>(rng() % 400000);
            s.MinSweep = 1000 + rng() % 2000000;
            s.MaxSweep = (rng() % 4) ? rng() % 20000000 : 0;
            s.next = engine().smcCB.Active;
            engine().smcCB.Active = &s;
        }
        smc1sched_CalcAlpha(engine(), nullptr, 0);
        uint32_t expect = 0x8000;
        for (uint32_t a = 0; a <= 0x8000; ++a) {
            uint64_t sum = 0;
            for (auto& s : set) {
                const uint64_t per = s.MinSweep + ((uint64_t(s.MaxSweep) * a) >> 15);
                sum += (uint64_t(s.BusyPeak) * 4301 + per - 1) / per;
            }
            if (sum <= 4096) {
                expect = a;
                break;
            }
        }
        EXPECT_EQ(engine().smcCB.Alpha, expect) << "round " << round;
    }
    engine().smcCB.Active = nullptr;
    smc1sched_CalcAlpha(engine(), nullptr, 0);
    EXPECT_EQ(engine().smcCB.Alpha, 0);
}

TEST_F(CoreScheduleTest, PeakOnlyRisesThroughCalcAlphaAndShortDwellsCorrectBusy) {
    smc1sched_t* s = sched(2400000, 2483500, smc1sched_flag_Stats);
    ASSERT_EQ(add(s), 0);
    const int32_t peak = s->BusyPeak;
    smc1sched_CalcAlpha(engine(), s, peak - 5);
    EXPECT_EQ(s->BusyMax, peak - 5);
    EXPECT_EQ(s->BusyPeak, peak);
    smc1sched_CalcAlpha(engine(), s, peak + 7);
    EXPECT_EQ(s->BusyPeak, peak + 7);
    // A short dwell of the current sweep that turns out busy adds long minus short busy.
    smc0dwell_t d{};
    d.Engine = &engine();
    d.sch = s;
    s->SweepStart = 1000;
    s->PrevSweepStart = 500;
    s->BusyCur = 10;
    s->BusyPrev = 20;
    d.Start = 1200;
    smc1sched_MakeBusy(&d);
    EXPECT_EQ(s->BusyCur, 10 + s->BusyLong - s->BusyShort);
    d.Start = 700;  // previous sweep
    smc1sched_MakeBusy(&d);
    EXPECT_EQ(s->BusyPrev, 20 + s->BusyLong - s->BusyShort);
    d.Start = 100;  // older than both: nothing
    smc1sched_MakeBusy(&d);
    EXPECT_EQ(s->BusyPrev, 20 + s->BusyLong - s->BusyShort);
}

TEST_F(CoreScheduleTest, ConsistencyChecksStopTheDaemon) {
    smc1sched_t* even = sched(2400000, 2483500);
    even->BW = 100;
    EXPECT_STREQ(smc1sched_Check(*hal, blocks.get(), even), "(sch->BW & 1) && sch->BW > 0x10");
    EXPECT_EQ(fatalIn([&] { add(even); }), "(sch->BW & 1) && sch->BW > 0x10");
    smc1sched_t* dec = sched(2400000, 2483500);
    dec->DecRate = 7;
    EXPECT_EQ(fatalIn([&] { add(dec); }),
              "sch->DecRate > 0 && sch->DecRate <= 8 && radio->DecFilt[sch->DecRate-1] != 0");
    EXPECT_EQ(smc1sched_Check(*hal, blocks.get(), sched(2400000, 2483500)), nullptr);
    // A band beyond the tuning range: its one bin would lie outside every dwell.
    smc1sched_t* outside = sched(2532687, 2532687, smc1sched_flag_Stats);
    outside->DecRate = 2;
    EXPECT_STREQ(smc1sched_Check(*hal, blocks.get(), outside), "dwell->binLBE <= dwell->binRBE");
    EXPECT_EQ(smc1sched_Check(*hal, blocks.get(), sched(2532687, 2532687)), nullptr);  // no bin window without blocks
    smc1sched_t* idle = sched(2400000, 2483500);
    EXPECT_EQ(fatalIn([&] { smc1sched_Cancel(engine(), idle); }), "prev != 0");
    smc1sched_t* s = sched(2400000, 2483500);
    ASSERT_EQ(add(s), 0);
    EXPECT_EQ(fatalIn([&] { smc1sched_Release(engine(), s); }), "sch->refCnt == 0");
    // Radio registration checks.
    smc1reg_t bad = makeRadio(2390000, 2510000, 2400500, 2500000);
    EXPECT_EQ(fatalIn([&] { smc1reg_Add(engine(), &bad); }),
              "(radio->TuneLBE % radio->TuneStep) <= radio->TuneErr && (radio->TuneRBE % radio->TuneStep) <= radio->TuneErr");
    smc1reg_t slow = makeRadio(2390000, 2510000, 2400000, 2500000);
    slow.SampleRate = 80;
    EXPECT_EQ(fatalIn([&] { smc1reg_Add(engine(), &slow); }),
              "halsext.kTmrCvtMul == radio->fftDiv * 4 && halsext.kTmrCvtDiv == radio->SampleRate * radio->fftMult");
}

TEST_F(CoreScheduleTest, CancelReleasesOnlyWhenTheLastReferenceEnds) {
    smc1sched_t* s = sched(2400000, 2483500);
    ASSERT_EQ(add(s), 0);
    ++s->refCnt;  // a dwell still held
    int sr = wrap_Lock(*hal, "test");
    smc1sched_Cancel(engine(), s);
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(engine().smcCB.Active, nullptr);
    EXPECT_EQ(engine().smcCB.Cancelled, s);
    EXPECT_EQ(engine().smcCB.TotalLoad, 0);
    EXPECT_EQ(s->Load, 0);
    EXPECT_EQ(s->refCnt, 1);
    EXPECT_EQ(fatalIn([&] { smc1sched_Release(engine(), s); }), "sch->refCnt == 0");
    --s->refCnt;
    smc1sched_Release(engine(), s);
    EXPECT_EQ(s->Tables, nullptr);
}

}  // namespace
