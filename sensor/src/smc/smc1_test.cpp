/*
 * Takes one 50 ms measurement at a single frequency and hands three figures to the requester's
 * callback. The request builds a statistics schedule, may pin the gain stepping to one index, and
 * admits the schedule before hooking up an end-of-dwell record. When the first dwell ends, that
 * record's handler works out the figures, puts the saved gain range back, unhooks itself and
 * cancels the schedule, then calls the requester. Schedule and bookkeeping share one heap record,
 * which the schedule's release hook deletes.
 */
#include <algorithm>
#include <cstring>

#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

// One test dwell: a fixed statistics schedule that is cancelled after its first dwell.
struct TestRun {
    smc1sched_t sch;                       // first: the schedule's release finds the run
    smc2eod_t eod;                         // its end-of-dwell record
    void (*done)(void* self, const int32_t* values);  // the requester's completion
    void* self;                            // and its record
    int16_t savedStart;                    // gain stepping before the override
    int16_t savedEnd;
    bool finished;
    smcEngine_t* engine;                   // the engine running it
};

void released(smcEngine_t&, smc1sched_t* sch) { delete reinterpret_cast<TestRun*>(sch); }

void dwellDone(smc2eod_t* rec, smc0dwell_t* dwell) {
    auto* run = static_cast<TestRun*>(rec->User);
    halCtx_t* hal = run->engine->If.hal;
    // A later dwell end returns here, so the gain is restored, the schedule cancelled and the
    // requester called just once.
    if (run->finished)
        return;
    run->finished = true;
    smc1sched_t* s = &run->sch;
    // Value 0: the average level of the 64 bins around the centre; 1 and 2: the noise-floor
    // figures of the statistics pass.
    int32_t values[3] = {0, run->engine->If.dwell->st.hals1st_Noise[0], run->engine->If.dwell->st.hals1st_Noise[1]};
    if (s->BinStats && (dwell->Flags & smc1sched_flag_Stats)) {
        // The window is clipped to the covered bins: 255 bins give c = 127 and bins 95 to 158,
        // while 40 bins give c = 20 and all 40. The sum is divided by the bins actually visited.
        const int c = s->nBins / 2;
        int64_t sum = 0;
        int n = 0;
        for (int b = std::max(0, c - 32); b < std::min<int>(s->nBins, c + 32); ++b, ++n)
            sum += s->BinStats[b].Level;
        values[0] = n ? static_cast<int32_t>(sum / n) : 0;
    }
    hal->wrap.gainStart = run->savedStart;
    hal->wrap.gainEnd = run->savedEnd;
    smc2eod_regDel(rec);
    smc1sched_Cancel(*run->engine, s);
    halLog(*hal, "SMC", 2, "Calling radtest_MonCloseDone.");
    if (run->done)
        run->done(run->self, values);
}

}  // namespace

// False means done is not called for this request, because its end-of-dwell record is registered
// after admission has succeeded. On true the result arrives later, through dwellDone.
bool smc1sched_TestDwell(smcEngine_t& engine, uint32_t freqKhz, int radio, int gainIndex,
                         void (*done)(void* self, const int32_t* values), void* self) {
    halCtx_t* hal = engine.If.hal;
    smcCB_t& smcCB = engine.smcCB;
    smc1reg_t* r = smc1reg_Find(engine, freqKhz);
    if (!r || !smcCB.K)
        return false;
    auto* run = new TestRun{};
    smc1sched_t* s = &run->sch;
    s->sch = s;
    s->Release = released;
    s->radio = r;
    s->Flags = smc1sched_flag_Fixed | smc1sched_flag_Stats;
    s->LBE = s->RBE = freqKhz;
    s->DecRate = 1;
    s->BW = 255;
    s->Bps = 10;
    (void)radio;  // both chains run in every dwell here
    s->DwellTime = s->ShortDwellTime = hals0tmr_UsToTicks(*engine.If.hal, 50000);
    s->MinSweep = s->MaxSweep = 100000;
    s->RefLevel = s->RerThresh = SMC_LEVEL_NOT_SET;
    s->ManGain = SMC_LEVEL_NOT_SET;
    run->done = done;
    run->self = self;
    run->engine = &engine;
    run->eod = smc2eod_t{nullptr, s, smc2eod_Every, run, dwellDone};
    // Held from saving the gain range until the end-of-dwell record is registered, so other
    // holders of this lock see the override, the admission and the registration as one step.
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_TestDwell");
    run->savedStart = hal->wrap.gainStart;
    run->savedEnd = hal->wrap.gainEnd;
    // Equal start and end pin the stepping to one index; a negative index leaves the current range
    // in force.
    if (gainIndex >= 0) {
        hal->wrap.gainStart = static_cast<int16_t>(gainIndex);
        hal->wrap.gainEnd = static_cast<int16_t>(gainIndex);
        hal->wrap.gainIndex = static_cast<int16_t>(gainIndex);
    }
    const int rc = smc1sched_Add(engine, s);
    if (rc != 0) {
        hal->wrap.gainStart = run->savedStart;
        hal->wrap.gainEnd = run->savedEnd;
        if (s->refCnt > 0)
            smc1sched_Cancel(engine, s);  // admitted, then refused by a hook: released later
        wrap_Unlock(*engine.If.hal, sr);
        if (s->refCnt == 0 && !s->Tables)
            delete run;
        halLog(*hal, "SMC", 1, "SMC Monitor Add Failed");
        return false;
    }
    smc2eod_regAdd(&run->eod);
    wrap_Unlock(*engine.If.hal, sr);
    return true;
}
