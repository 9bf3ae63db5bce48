#include "sensor/src/smc/tests/ChipEngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "platform/card/SceneParser.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/smc/smc1_reg.h"

// The scheduler driving the real chip layer of a virtual-clock card that renders the default
// scene: blocks set up per dwell, data buffers collected and copied, statistics processed.
namespace {

using Stop = ChipEngineStop;
using CoreChipTest = ChipEngineFixture;

// A monitor of LBE..RBE (kHz) on the first radio: dwells of dwellUs, a sweep between the bounds
// (us), no level set by hand.
void planMonitor(smcEngine_t& engine, smc1sched_t& s, uint32_t flags, uint32_t lbe, uint32_t rbe, uint32_t dwellUs, uint32_t minSweep,
                 uint32_t maxSweep) {
    s.sch = &s;
    s.radio = smc1reg_Get(engine, 0);
    s.Flags = flags;
    s.LBE = lbe;
    s.RBE = rbe;
    s.DecRate = 1;
    s.BW = 255;
    s.DwellTime = hals0tmr_UsToTicks(*engine.If.hal, dwellUs);
    s.ShortDwellTime = s.DwellTime;
    s.MinSweep = minSweep;
    s.MaxSweep = maxSweep;
    s.RefLevel = s.ManGain = s.RerThresh = SMC_LEVEL_NOT_SET;
}

TEST_F(CoreChipTest, StatisticsDwellsRunThroughTheChipLayerAndGiveBackEveryBlock) {
    const uint32_t hostFree = smc0poolV_freeBytes(&layers->hal().wrap.L0_Host);
    planMonitor(engine(), sched, smc1sched_flag_Stats | smc1sched_flag_RER | smc1sched_flag_Random, 2400000, 2483500, 2000, 20000,
                200000);
    ASSERT_NE(sched.radio, nullptr);
    sched.Bps = 10;
    sched.ShortDwellTime = hals0tmr_UsToTicks(layers->hal(), 500);
    int sr = wrap_Lock(layers->hal(), "test");
    ASSERT_EQ(smc1sched_Add(engine(), &sched), 0);
    wrap_Unlock(layers->hal(), sr);
    try {
        run(400 * 40000ull);
    } catch (const Stop& s) {
        FAIL() << "stopped: " << s.what() << (log.empty() ? "" : " after " + log.back());
    }
    EXPECT_GT(processed, 20);
    EXPECT_EQ(engine().smcCB.Slip, 0u);
    EXPECT_EQ(engine().smcCB.Abort, 0u);
    EXPECT_GE(engine().smcCB.Sweeps, 3u);
    // The statistics filled the schedule's bins: the oven at 2,452 MHz stands well above the
    // quiet top of the band (2,482 MHz, beyond every emitter of the scene).
    const int oven = static_cast<int>((2452000 - sched.LBE) * 128 / 20000);
    const int quiet = static_cast<int>((2482000 - sched.LBE) * 128 / 20000);
    EXPECT_GT(sched.BinStats[oven].Level, sched.BinStats[quiet].Level + 20 * 128);
    // Every dwell was released: host copies and snapshot blocks are all back.
    sr = wrap_Lock(layers->hal(), "test");
    smc1sched_Cancel(engine(), &sched);
    wrap_Unlock(layers->hal(), sr);
    run(20 * 40000ull);
    EXPECT_EQ(sched.refCnt, 0);
    EXPECT_EQ(smc0poolV_freeBytes(&layers->hal().wrap.L0_Host), hostFree);
}

TEST_F(CoreChipTest, SpurAvoidanceMovesAPlannedCentreOffMarkedBins) {
    planMonitor(engine(), sched, smc1sched_flag_Stats, 2420000, 2470000, 2000, 20000, 200000);
    sched.Resolution = 4000;
    int sr = wrap_Lock(layers->hal(), "test");
    ASSERT_EQ(smc1sched_Add(engine(), &sched), 0);
    // The first dwell is planned at the lowest position with fine offset 0; its bins and two
    // either side carry spur flags.
    const uint32_t planned = sched.CF1[sched.CF1_Cnt - 1];
    const int c = static_cast<int>((int64_t(planned) - sched.LBE) * 128 / 20000);
    for (int b = c - 2; b <= c + 2; ++b)
        sched.SpurFlags[b] = 0xFF;
    wrap_Unlock(layers->hal(), sr);
    run(100 * 40000ull);
    // The plan lies within two steps of LBE, so the candidates start at the plan itself; the
    // first clean one above it wins, a later clean one above the plan does not take a tie.
    EXPECT_EQ(firstCF, planned + 1000);
}

TEST_F(CoreChipTest, ClientSchedulesThatPassTheCheckNeverStopTheDaemon) {
    std::mt19937 rng(1214);
    int admitted = 0;
    const uint32_t hostFree = smc0poolV_freeBytes(&layers->hal().wrap.L0_Host);
    for (int round = 0; round < 60; ++round) {
        auto* s = new smc1sched_t{};
        s->sch = s;
        s->Release = [](smcEngine_t&, smc1sched_t* x) { delete x; };
        s->radio = smc1reg_Get(engine(), 0);
        s->Flags = smc1sched_flag_Stats | smc1sched_flag_RER | ((rng() & 1) ? smc1sched_flag_Random : 0) |
                   ((rng() & 1) ? smc1sched_flag_PD : 0);
        s->LBE = 2340000 + rng() % 220000;
        s->RBE = s->LBE + rng() % 150000;
        s->Resolution = (rng() & 1) ? 500 + rng() % 8000 : 0;
        s->DecRate = static_cast<uint8_t>(1 + rng() % 8);
        s->BW = static_cast<uint8_t>(rng() % 256);
        s->Window = static_cast<uint8_t>(rng() % 6);
        s->DwellTime = hals0tmr_UsToTicks(layers->hal(), 300 + rng() % 3000);
        s->ShortDwellTime = s->DwellTime / 4;
        s->MinSweep = 1000 + rng() % 50000;
        s->MaxSweep = s->MinSweep * (1 + rng() % 20);
        s->RefLevel = s->ManGain = s->RerThresh = SMC_LEVEL_NOT_SET;
        if (smc1sched_Check(layers->hal(), &layers->blocks(), s)) {
            delete s;
            continue;
        }
        int sr = wrap_Lock(layers->hal(), "test");
        const int rc = smc1sched_Add(engine(), s);
        wrap_Unlock(layers->hal(), sr);
        if (rc != 0) {
            delete s;
            continue;
        }
        ++admitted;
        try {
            run(40 * 40000ull);
            sr = wrap_Lock(layers->hal(), "test");
            smc1sched_Cancel(engine(), s);
            wrap_Unlock(layers->hal(), sr);
            run(10 * 40000ull);
        } catch (const Stop& stop) {
            FAIL() << "round " << round << " stopped: " << stop.what();
        }
    }
    EXPECT_GT(admitted, 8);
    EXPECT_EQ(smc0poolV_freeBytes(&layers->hal().wrap.L0_Host), hostFree);  // every unread data copy freed with its dwell
    EXPECT_EQ(engine().smcCB.Active, nullptr);
    EXPECT_EQ(engine().smcCB.Cancelled, nullptr);
}

// Takes what a pool has free, in as few blocks as it takes; gives it back when it goes.
class PoolHog {
public:
    explicit PoolHog(smc0poolV_t* pool) {
        int ranges = 0;
        for (uint32_t size; (size = smc0poolV_largest(pool, &ranges) & ~0x7Fu) != 0;) {
            smc0blk_t* b = smc0poolV_alloc(pool, 7, size, 0x7F);
            if (!b)
                break;
            taken_.push_back(b);
        }
    }
    ~PoolHog() { giveBack(); }
    PoolHog(const PoolHog&) = delete;
    PoolHog& operator=(const PoolHog&) = delete;
    void giveBack() {
        for (smc0blk_t* b : taken_)
            smc0poolV_free(b);
        taken_.clear();
    }

private:
    std::vector<smc0blk_t*> taken_;
};

TEST_F(CoreChipTest, AHostShortOfBlocksHoldsTheChipAndAnOverrunAfterALongWaitIsSurvived) {
    // Bursts every 3 us: one 40 ms dwell gives more pulse records than the detector's two halves
    // and its spare hold, so the chip needs further halves within the dwell.
    card->setScene(std::make_shared<platform::Scene>(platform::SceneParser::parse(
        "seed 3\nnoise -166\nemitter burst name=b freq=2440 bw=10000 power=-40 duty=50 period=3\n", "dense.scene")));
    planMonitor(engine(), sched, smc1sched_flag_Stats | smc1sched_flag_RER | smc1sched_flag_PD, 2420000, 2460000, 40000, 100000,
                1000000);
    int sr = wrap_Lock(layers->hal(), "test");
    ASSERT_EQ(smc1sched_Add(engine(), &sched), 0);
    wrap_Unlock(layers->hal(), sr);
    const hals0bufCtrl_t& pd = layers->hal().buf.ctrl[2];
    // Runs until the pulse detector has used its spare and waits for a further half: the chip
    // then holds the dwell once its halves are full.
    const auto runUntilShort = [&] {
        for (int ms = 0; ms < 3000 && (pd.NeedMore < 2 || pd.Spare); ++ms)
            run(40000);
        ASSERT_TRUE(pd.NeedMore >= 2 && !pd.Spare) << "most pulse bytes a dwell gave: " << pd.MaxUsed;
    };
    try {
        for (int ms = 0; ms < 2000 && processed < 2; ++ms)
            run(40000);
        ASSERT_GE(processed, 2);
        {
            // Copies wait for host memory, so no chip block comes back either.
            PoolHog host(&layers->hal().wrap.L0_Host), chip(&layers->hal().wrap.L0_ZUrN);
            runUntilShort();
            const int before = processed;
            run(100 * 40000ull);  // a host late by 100 ms is waited for
            EXPECT_EQ(engine().smcCB.SchedState, smc0sched_state_dwell);
            EXPECT_LE(processed, before + 1);
        }
        run(100 * 40000ull);
        EXPECT_EQ(layers->hal().buf.overruns[2], 0u);  // nothing lost
        {
            PoolHog host(&layers->hal().wrap.L0_Host), chip(&layers->hal().wrap.L0_ZUrN);
            runUntilShort();
            run(600 * 40000ull);  // one late by more than half a second is not
        }
        const int before = processed;
        run(400 * 40000ull);
        EXPECT_GT(processed, before + 3);  // and the dwells go on
    } catch (const Stop& s) {
        FAIL() << "stopped: " << s.what() << (log.empty() ? "" : " after " + log.back());
    }
    EXPECT_GE(layers->hal().buf.overruns[2], 1u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("data buffer 2 overran") != std::string::npos; }), 1);
    EXPECT_EQ(pd.NeedMore, 0);
    sr = wrap_Lock(layers->hal(), "test");
    smc1sched_Cancel(engine(), &sched);
    wrap_Unlock(layers->hal(), sr);
    run(20 * 40000ull);
}

TEST_F(CoreChipTest, CallManagerBlocksComeFromTheEnginePools) {
    const uint32_t hostFree = smc0poolV_freeBytes(&layers->hal().wrap.L2_Host);
    const uint32_t cardFree = smc0poolV_freeBytes(&layers->hal().wrap.L2_ZUrN);
    dspm_blk_t* h = dspm_Ctx().env.alloc(1000, 3, true);
    dspm_blk_t* c = dspm_Ctx().env.alloc(1000, 3, false);
    ASSERT_TRUE(h && c);
    EXPECT_EQ(h->Size, 1024u);
    EXPECT_EQ(h->Flags, dspm_blk_HOST);
    EXPECT_EQ(c->Flags, dspm_blk_CHIP);
    const auto hostAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h->Addr));
    EXPECT_GE(hostAddr, layers->hal().wrap.L2_Host.Base);
    EXPECT_LT(hostAddr, layers->hal().wrap.L2_Host.Base + layers->hal().wrap.L2_Host.Capacity);
    EXPECT_EQ(hostAddr % 128, 0u);
    h->Addr[1023] = 0x5A;  // the block is real host memory
    EXPECT_EQ(smc0poolV_freeBytes(&layers->hal().wrap.L2_Host), hostFree - 1024);
    dspm_Ctx().env.free(h);
    dspm_Ctx().env.free(c);
    EXPECT_EQ(smc0poolV_freeBytes(&layers->hal().wrap.L2_Host), hostFree);
    EXPECT_EQ(smc0poolV_freeBytes(&layers->hal().wrap.L2_ZUrN), cardFree);
}

TEST_F(CoreChipTest, TestDwellMeasuresOnceAtAFixedGainAndReleasesItsSchedule) {
    static std::vector<std::vector<int32_t>> results;
    results.clear();
    layers->hal().wrap.gainStart = -1;
    EXPECT_FALSE(smc1sched_TestDwell(engine(), 3000000, 0, 40, nullptr, nullptr));  // no radio there
    ASSERT_TRUE(smc1sched_TestDwell(engine(), 2452000, 0, 40, [](void*, const int32_t* v) { results.push_back({v[0], v[1], v[2]}); }, nullptr));
    EXPECT_EQ(layers->hal().wrap.gainStart, 40);
    run(200 * 40000ull);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_GT(results[0][0], -120 * 128);  // the oven's level, not the floor of an empty result
    EXPECT_LT(results[0][0], 0);
    EXPECT_EQ(layers->hal().wrap.gainStart, -1);  // the console's gain setting is back
    EXPECT_EQ(engine().smcCB.Active, nullptr);
    EXPECT_EQ(engine().smcCB.Cancelled, nullptr);  // released (and freed by its callback)
    EXPECT_EQ(engine().smcCB.TotalLoad, 0);
}

}  // namespace
