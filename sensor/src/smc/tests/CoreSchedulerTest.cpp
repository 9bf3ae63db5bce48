#include <algorithm>
#include <set>

#include "sensor/src/smc/tests/CoreFixture.h"

using corefixture::CoreFixture;
using corefixture::lengths;
using corefixture::numbers;
using corefixture::starts;
using corefixture::tuned;

namespace {

constexpr uint64_t kMs = 40000;  // ticks

class CoreSchedulerTest : public CoreFixture {
protected:
    void start() {
        int sr = wrap_Lock(*hal, "test");
        smc0sched_Init(engine());
        wrap_Unlock(*hal, sr);
    }
};

TEST_F(CoreSchedulerTest, WithoutSchedulesTheStepIdlesEveryFiftyMilliseconds) {
    start();
    run(1000 * kMs);
    // 50 ms plus up to 65,535 ticks of jitter per period.
    EXPECT_GE(engine().smcCB.NumSched, 15u);
    EXPECT_LE(engine().smcCB.NumSched, 21u);
    EXPECT_EQ(engine().smcCB.Alpha, 0);
    EXPECT_TRUE(tuned.empty());
    EXPECT_GE(engine().smcCB.TimeIdle, 1000 * kMs);
}

TEST_F(CoreSchedulerTest, RandomScheduleVisitsEveryPositionOncePerSweepAndEveryOffsetOncePerCycle) {
    start();
    smc1sched_t* s = sched(2420000, 2470000, smc1sched_flag_Random, 1000, 6000, 600000, 4000);
    ASSERT_EQ(add(s), 0);
    ASSERT_EQ(s->CF2_Cnt, 4);
    const std::vector<uint32_t> base(s->CF1, s->CF1 + s->CF1_Cnt);
    const std::set<uint32_t> positions(base.begin(), base.end());
    const int n = s->CF1_Cnt;
    run(600 * kMs);
    ASSERT_GE(tuned.size(), size_t(n * 12));
    std::set<std::vector<uint32_t>> orders;
    std::vector<uint32_t> offsets;
    for (size_t k = 0; k + n <= tuned.size(); k += n) {
        std::vector<uint32_t> sweep(tuned.begin() + k, tuned.begin() + k + n);
        // One fine offset for the whole sweep; taking it away leaves every position once.
        const uint32_t offset = *std::min_element(sweep.begin(), sweep.end()) - *positions.begin();
        std::vector<uint32_t> stripped;
        for (uint32_t f : sweep)
            stripped.push_back(f - offset);
        EXPECT_EQ(std::set<uint32_t>(stripped.begin(), stripped.end()), positions) << "sweep " << k / n;
        orders.insert(stripped);
        offsets.push_back(offset);
    }
    for (size_t c = 0; c + 4 <= offsets.size(); c += 4)
        EXPECT_EQ(std::set<uint32_t>(offsets.begin() + c, offsets.begin() + c + 4),
                  (std::set<uint32_t>{0, 4000, 8000, 12000}))
            << "cycle " << c / 4;
    EXPECT_GT(orders.size(), 3u);  // a new order each sweep
    EXPECT_EQ(engine().smcCB.Slip, 0u);
    EXPECT_GE(engine().smcCB.Sweeps, 12u);
}

TEST_F(CoreSchedulerTest, FixedOrderRunsUpwardsAndNumbersStartAtZero) {
    start();
    static int seeds;
    seeds = 0;
    engine().If.sched.seedFile = [] { ++seeds; };
    smc1sched_t* s = sched(2420000, 2470000, 0, 1000, 6000, 600000, 4000);
    ASSERT_EQ(add(s), 0);
    const int n = s->CF1_Cnt;
    run(300 * kMs);
    ASSERT_GE(tuned.size(), size_t(n * 8));
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(tuned[k], s->CF1[n - 1 - k]);             // lowest first, offset 0
        EXPECT_EQ(tuned[n + k], s->CF1[n - 1 - k] + 4000);  // next sweep, next offset
    }
    ASSERT_GE(numbers.size(), 70u);
    for (size_t k = 0; k < numbers.size(); ++k)
        EXPECT_EQ(numbers[k], k);
    EXPECT_EQ(seeds, 1);
}

// A sweep of exactly five 50 Hz (six 60 Hz) mains cycles with no slack, as a trace stream asks for:
// spread, it keeps its positions in order and its rate, and each position starts in every part
// of either mains cycle instead of keeping one phase.
TEST_F(CoreSchedulerTest, SpreadSweepsKeepTheirOrderAndRateAndMeetEveryPhaseOfTheMainsCycle) {
    start();
    smc1sched_t* s = sched(2420000, 2470000, smc1sched_flag_Spread, 1000, 100000, 100000);
    ASSERT_EQ(add(s), 0);
    const int n = s->CF1_Cnt;
    ASSERT_GE(n, 2);
    constexpr int kSweeps = 60;
    run(kSweeps * 100 * kMs);
    ASSERT_GE(tuned.size(), size_t(n * (kSweeps - 2)));
    ASSERT_EQ(starts.size(), lengths.size());
    std::vector<uint64_t> firsts;
    for (size_t k = 0; k < tuned.size(); ++k) {
        EXPECT_EQ(tuned[k], s->CF1[n - 1 - k % n]) << "dwell " << k;
        if (k % n == 0 && k < starts.size())
            firsts.push_back(starts[k]);
    }
    for (const double cycleMs : {20.0, 50.0 / 3}) {
        SCOPED_TRACE(cycleMs);
        const auto cycle = static_cast<uint64_t>(cycleMs * kMs);
        int quarters[4] = {};
        for (uint64_t t : firsts)
            ++quarters[(t % cycle) * 4 / cycle];
        for (int q : quarters)
            EXPECT_GE(q, kSweeps / 12) << "starts in each quarter of the cycle";
    }
    EXPECT_EQ(engine().smcCB.Slip, 0u);
}

TEST_F(CoreSchedulerTest, StalledChipCountsSlipsAndPullsSchedulesForward) {
    start();
    smc1sched_t* s = sched(2420000, 2470000, smc1sched_flag_Random, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    run(50 * kMs);
    EXPECT_EQ(engine().smcCB.Slip, 0u);
    corefixture::tuneStalled = true;
    run(100 * kMs);  // the tuning in flight ends; the next one never does
    const uint32_t steps = engine().smcCB.NumSched;
    run(5000 * kMs, 40 * kMs);
    EXPECT_EQ(engine().smcCB.NumSched, steps);  // the scheduler is stuck in tune
    EXPECT_EQ(engine().smcCB.SchedState, smc0sched_state_tune);
    corefixture::tuneStalled = false;
    int sr = wrap_Lock(*hal, "test");
    smc0sched_TuneDone(engine(), 1, 1);
    wrap_Unlock(*hal, sr);
    run(20 * kMs);
    EXPECT_GE(engine().smcCB.Slip, 1u);
    const uint64_t now = hals0tmr_Now(*hal);
    EXPECT_GE(s->Due + engine().smcCB.SlipLimit, now);  // pulled forward, no dwell made up
}

TEST_F(CoreSchedulerTest, UnlockedSynthesizerCountsAndTheDwellRunsAnyway) {
    start();
    corefixture::tuneStalled = true;
    smc1sched_t* s = sched(2437000, 2437000, 0, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    run(60 * kMs);
    ASSERT_EQ(engine().smcCB.SchedState, smc0sched_state_tune);
    corefixture::tuneStalled = false;
    int sr = wrap_Lock(*hal, "test");
    smc0sched_TuneDone(engine(), 0, 1);
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(engine().smcCB.Syn, 1u);
    EXPECT_TRUE(logged("@LD: 0 "));
    run(10 * kMs);
    EXPECT_FALSE(numbers.empty());
}

TEST_F(CoreSchedulerTest, OverlongDwellFailsAndReturnsItsRecord) {
    start();
    smc1sched_t* s = sched(2437000, 2437000, 0, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    run(60 * kMs);
    const uint64_t before = engine().smcCB.DwellsSched;
    // The dwell-end interrupt is served only after 27 s.
    while (engine().smcCB.SchedState != smc0sched_state_dwell)
        run(kMs / 10, 400);
    card->advance(27000 * kMs);
    int sr = wrap_Lock(*hal, "test");
    smc0sched_DwellIrq(engine());
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(engine().smcCB.Abort, 1u);
    EXPECT_EQ(engine().smcCB.DwellsSched, before);
    int free = 0;
    for (smc0dwell_t* d = engine().smcCB.FreeList; d; d = d->next)
        ++free;
    EXPECT_EQ(free + (engine().smcCB.Current ? 1 : 0), SMC0_NDWELL);
}

TEST_F(CoreSchedulerTest, FixedAndImmediateDwells) {
    start();
    wrap_GainStep(*hal, -37, 70);  // the radio's last tuning
    smc1sched_t* s = sched(2437000, 0, smc1sched_flag_Fixed | smc1sched_flag_Immediate, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    // The immediate schedule runs at once: no tuning wait, no tuning, the last tuning's gain error.
    EXPECT_EQ(engine().smcCB.SchedState, smc0sched_state_dwell);
    ASSERT_NE(engine().smcCB.Current, nullptr);
    const uint32_t f = engine().smcCB.Current->Flags;
    EXPECT_TRUE((f & smc1dwell_flag_First) && (f & smc1dwell_flag_Last));
    EXPECT_EQ(engine().smcCB.Current->PowOffset, -37);
    run(30 * kMs);
    EXPECT_GE(numbers.size(), 3u);
    EXPECT_TRUE(tuned.empty());
    EXPECT_EQ(wrap_LastGainErr(*hal), -37);
}

TEST_F(CoreSchedulerTest, EveryDwellIsTunedThroughTheGivenRadioWithItsModeAndKeepsItsAnswer) {
    start();
    corefixture::tuneOffsetKhz = 3;
    corefixture::tuneGainErr = -21;
    // Fixed schedules whose antenna sets the mode's bit 0 (antenna 3: none selected).
    struct Case {
        uint32_t cf;
        uint8_t antenna;
        uint32_t mode;
    } cases[] = {{2412000, 1, 1}, {2437000, 3, 0}, {2462000, 0, 1}};
    for (const Case& c : cases) {
        smc1sched_t* s = sched(c.cf, 0, smc1sched_flag_Fixed, 1000, 6000, 60000);
        s->Antenna = c.antenna;
        ASSERT_EQ(add(s), 0) << c.cf;
    }
    // The first dwell waits for the radio with its answer in place.
    for (int k = 0; k < 1000 && tuned.empty(); ++k)
        run(kMs / 10, 400);
    ASSERT_EQ(engine().smcCB.SchedState, smc0sched_state_tune);
    ASSERT_EQ(tuned.size(), 1u);
    EXPECT_EQ(engine().smcCB.Current->CF, tuned[0] + 3);
    EXPECT_EQ(engine().smcCB.Current->PowOffset, -21);
    run(100 * kMs);
    ASSERT_EQ(tuned.size(), corefixture::modes.size());
    for (const Case& c : cases) {
        size_t seen = 0;
        for (size_t k = 0; k < tuned.size(); ++k)
            if (tuned[k] == c.cf) {
                ++seen;
                EXPECT_EQ(corefixture::modes[k], c.mode) << c.cf;
            }
        EXPECT_GE(seen, 3u) << c.cf;
        // The dwells ran where the radio said it tuned.
        EXPECT_GE(std::count_if(lengths.begin(), lengths.end(), [&](const auto& l) { return l.first == c.cf + 3; }), 3)
            << c.cf;
    }
    EXPECT_TRUE(std::none_of(lengths.begin(), lengths.end(), [&](const auto& l) { return l.first % 1000 == 0; }));
    // The chip layer keeps the gain bookkeeping of every tuning.
    EXPECT_EQ(wrap_LastGainErr(*hal), -21);
    EXPECT_EQ(hal->wrap.gainEnd, 70);
}

TEST_F(CoreSchedulerTest, ARadioThatCannotTuneStopsTheDaemon) {
    start();
    engine().If.radio.tune = [](uint32_t, uint32_t, radTuneResult_t*) { return -1; };
    ASSERT_EQ(add(sched(2437000, 0, smc1sched_flag_Fixed, 1000, 6000, 60000)), 0);
    EXPECT_EQ(fatalIn([&] { run(100 * kMs); }), "rc == 0");
}

TEST_F(CoreSchedulerTest, HeldDwellExpiresAfterItsPriorityHoldTimeAndThreeDwells) {
    start();
    smc1sched_t* s = sched(2437000, 2437000, 0, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    run(70 * kMs);
    ASSERT_FALSE(corefixture::done.empty());
    // Keep the next finished dwell: a pulse at priority 7 is still listed.
    smc0dwell_t* d = nullptr;
    while (!d) {
        card->advance(400);
        int sr = wrap_Lock(*hal, "test");
        if (card->read32(chipfixture::reg::kIrqCause) & chipfixture::reg::kIfTimer)
            hals0tmr_Process(*hal);
        if ((card->read32(chipfixture::reg::kIrqCause) & chipfixture::reg::kIfDwellEnd) &&
            engine().smcCB.SchedState == smc0sched_state_dwell)
            smc0sched_DwellIrq(engine());
        hals1buf_Complete(*hal);
        wrap_Unlock(*hal, sr);
        d = smc0sched_DoneHead(engine());
    }
    d->PriMask = 0x80;
    smc1sched_DwellFree(d);
    EXPECT_EQ(engine().smcCB.HoldList, d);
    EXPECT_EQ(smc0sched_HoldExpiry(engine(), d), d->Start + 3000 * kMs + 3 * s->DwellTime);
    smc0sched_HoldExpire(engine(), d->Start + 2999 * kMs, nullptr);
    EXPECT_EQ(engine().smcCB.HoldList, d);
    smc0sched_HoldExpire(engine(), smc0sched_HoldExpiry(engine(), d), nullptr);
    EXPECT_EQ(engine().smcCB.HoldList, nullptr);
    EXPECT_TRUE(d->Flags & smc1dwell_flag_Released);
}

TEST_F(CoreSchedulerTest, CancelledScheduleKeepsItsReferenceUntilItsDwellsAreReleased) {
    start();
    static int wakes;
    wakes = 0;
    static int token;
    engine().smcCB.WakeMsg = &token;
    static smcEngine_t* woken;
    woken = &engine();
    engine().If.sched.wake = [](void* m) {
        ++wakes;
        smc0sched_PutWake(*woken, m);
    };
    smc1sched_t* s = sched(2437000, 2437000, 0, 1000, 6000, 60000);
    ASSERT_EQ(add(s), 0);
    // Stop at a dwell in flight, then cancel.
    while (engine().smcCB.SchedState != smc0sched_state_dwell)
        run(kMs / 10, 400);
    int sr = wrap_Lock(*hal, "test");
    smc1sched_Cancel(engine(), s);
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(s->refCnt, 1);  // the dwell in flight
    const int before = wakes;
    run(5 * kMs);
    EXPECT_EQ(s->refCnt, 0);
    EXPECT_GT(wakes, before);
    EXPECT_EQ(engine().smcCB.Cancelled, s);
}

TEST_F(CoreSchedulerTest, BurstLimiterKeepsDwellsWithinItsShareOfEachPeriod) {
    start();
    engine().smcCB.BurstUse = static_cast<uint32_t>(10 * kMs);
    engine().smcCB.BurstPeriod = static_cast<uint32_t>(100 * kMs);
    smc1sched_t* s = sched(2437000, 2437000, 0, 1000, 2000, 2000);  // a dwell every 2 ms
    ASSERT_EQ(add(s), 0);
    run(1000 * kMs);
    // Dwells (with their tuning) run only inside the 10 ms bursts; a dwell begun at a burst's
    // end may run over it.
    EXPECT_GT(engine().smcCB.TimeSched, 30 * kMs);
    EXPECT_LT(engine().smcCB.TimeSched, 150 * kMs);
    engine().smcCB.BurstUse = engine().smcCB.BurstPeriod = 0;
    const uint64_t before = engine().smcCB.TimeSched;
    run(1000 * kMs);
    EXPECT_GT(engine().smcCB.TimeSched - before, 300 * kMs);
}

TEST_F(CoreSchedulerTest, DemandRequestsKeepTheStrongestAskOfEachSide) {
    start();
    smc1sched_t* s = sched(2437000, 2437000);
    ASSERT_EQ(add(s), 0);
    smc0dwell_t d{};
    d.Engine = &engine();
    d.sch = s;
    d.Antenna = 1;
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 0, 2420000, 1, 0), 0);  // neither demanded nor demand-driven
    d.Flags = smc1dwell_flag_Demanded;
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 0, 2420000, 4, 0), -1);  // no such urgency
    const uint64_t now = hals0tmr_Now(*hal);
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 0, 2420000, 1, 0), 1);
    EXPECT_EQ(engine().smcCB.Demand[0].Freq, 2420000u);
    EXPECT_EQ(engine().smcCB.Demand[0].Time, s->DwellTime);  // 0 = the schedule's dwell time
    EXPECT_GE(engine().smcCB.DemandStart, now + 50 * kMs);
    EXPECT_EQ(engine().smcCB.DemandFirst, 0);
    d.Antenna = 3;
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 0, 2410000, 2, 1), 1);
    EXPECT_EQ(engine().smcCB.Demand[0].Freq, 2420000u);  // the lower side keeps the higher frequency
    EXPECT_EQ(engine().smcCB.Demand[0].Level, 2);
    EXPECT_EQ(engine().smcCB.Demand[0].Antenna, 3);
    EXPECT_EQ(engine().smcCB.Demand[0].Time, s->DwellTime);  // the longer time stays
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 1, 2450000, 1, 0), 1);
    EXPECT_EQ(engine().smcCB.DemandFirst, 0);
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 1, 2440000, 3, 0), 1);
    EXPECT_EQ(engine().smcCB.Demand[1].Freq, 2440000u);  // the upper side keeps the lower frequency
    EXPECT_EQ(engine().smcCB.DemandFirst, 1);
    engine().smcCB.DemandExcluded = 1;
    EXPECT_EQ(smc0sched_DemandReq(engine(), &d, 1, 2440000, 3, 0), -1);
}

TEST_F(CoreSchedulerTest, ADemandIsServedByADemandedDwellAtItsFrequencyOncePerGap) {
    start();
    smc1sched_t* s = sched(2437000, 2437000, smc1sched_flag_Demand, 10000, 60000, 60000);
    ASSERT_EQ(add(s), 0);
    ASSERT_EQ(engine().smcCB.DemandSched, s);
    smc0dwell_t d{};
    d.Engine = &engine();
    d.sch = s;
    // A demand's frequency is where the cut-off transmitter's far edge ends: the demanded dwell's
    // pulse-detection window ends there (side 0: its upper edge; side 1: its lower edge), so the
    // whole transmitter lies inside it.
    const smc1reg_t* radio = s->radio;
    ASSERT_NE(radio, nullptr);
    const uint32_t half = uint32_t(radio->DecFilt[s->DecRate - 1]->PdWidth) * radio->SampleRate * 250 / s->DecRate / 512;
    ASSERT_GT(half, 2000u);
    const uint32_t low = 2420000 - half, high = 2452000 + half;
    ASSERT_EQ(smc0sched_DemandReq(engine(), &d, 1, 2452000, 1, 0), 1);
    ASSERT_EQ(smc0sched_DemandReq(engine(), &d, 0, 2420000, 3, 0), 1);  // the more urgent side goes first
    auto count = [](uint32_t f) { return std::count(tuned.begin(), tuned.end(), f); };
    run(40 * kMs);
    EXPECT_EQ(count(low), 0) << "served before the demand start";
    run(100 * kMs);
    EXPECT_EQ(count(low), 1);
    EXPECT_EQ(count(2420000), 0) << "centred on the edge, the transmitter is cut again";
    EXPECT_EQ(count(high), 0) << "a second demanded dwell within the gap";
    EXPECT_EQ(engine().smcCB.Demand[0].Level, -1);
    // The band the client asked for goes on at its own pace meanwhile.
    const auto own = count(s->CF1[0]);
    EXPECT_GE(own, 1);
    run(1500 * kMs);
    EXPECT_EQ(count(high), 1);
    EXPECT_EQ(engine().smcCB.DemandServed, 2u);
    // Served demands do not come back.
    run(1600 * kMs);
    EXPECT_EQ(count(low) + count(high), 2);
    EXPECT_GE(count(s->CF1[0]), own + 40);
}

TEST_F(CoreSchedulerTest, ADemandedDwellLastsTheTimeAskedForUpToItsLevelsTime) {
    start();
    smc1sched_t* s = sched(2437000, 2437000, smc1sched_flag_Demand, 10000, 60000, 60000);
    ASSERT_EQ(add(s), 0);
    smc0dwell_t d{};
    d.Engine = &engine();
    d.sch = s;
    const uint32_t half = uint32_t(radio.DecFilt[s->DecRate - 1]->PdWidth) * radio.SampleRate * 250 / s->DecRate / 512;
    struct Case {
        int level;
        uint32_t askedUs;  // 0: the schedule's dwell time
        uint32_t expectedUs;
    } cases[] = {
        {3, 40000, 40000},   // longer than the schedule's 10 ms
        {1, 40000, 25000},   // a level-1 ask holds the chip 25 ms at most
        {3, 0, 10000},       // no time given
        {2, 4000, 10000},    // never shorter than the schedule's own dwells
        {3, 900000, 100000}, // the longest level's time
    };
    uint32_t freq = 2440000;
    for (const Case& c : cases) {
        freq += 2000;  // a new frequency for each, to tell its dwell
        ASSERT_EQ(smc0sched_DemandReq(engine(), &d, 0, freq, c.level, hals0tmr_UsToTicks(*hal, c.askedUs)), 1);
        run(1700 * kMs);
        const auto served = std::find_if(lengths.begin(), lengths.end(),
                                          [&](const auto& l) { return l.first == freq - half; });
        ASSERT_NE(served, lengths.end()) << "level " << c.level << ", " << c.askedUs << " us";
        EXPECT_EQ(hals0tmr_TicksToUs(*hal, served->second), c.expectedUs) << "level " << c.level << ", " << c.askedUs << " us";
    }
    // The band's own dwells keep their time.
    for (const auto& l : lengths) {
        if (l.first == s->CF1[0])
            EXPECT_EQ(hals0tmr_TicksToUs(*hal, l.second), 10000u);
    }
}

TEST_F(CoreSchedulerTest, StateChecksStopTheDaemon) {
    start();
    int sr = wrap_Lock(*hal, "test");
    EXPECT_EQ(fatalIn([this] { smc0sched_TuneDone(engine(), 1, 1); }), "smcCB.SchedState == smc0sched_state_tune");
    EXPECT_EQ(fatalIn([this] { smc0sched_DwellIrq(engine()); }), "smcCB.SchedState == smc0sched_state_dwell");
    wrap_Unlock(*hal, sr);
}

}  // namespace
