/*
 * Keeps one current engine for the whole process in a file-local owner. smc_Create ends the
 * previous engine, builds and wires the next one and returns a plain pointer, while smc_Engine
 * hands out the current one. Ending an engine unlinks its timer and pools under the lock first,
 * and only then frees the record.
 */
#include "sensor/src/smc/smc_engine.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The engine the daemon (or a test) created last.
std::unique_ptr<smcEngine_t> current;

// Ends the current engine: nothing of it may stay linked into the chip layer or a pool list.
void release() {
    if (!current)
        return;
    // The lock, the timer and the pools are touched only while a chip layer exists, so the engine
    // has to be ended before that layer for its timer to be cancelled.
    if (hal_Exists()) {
        const int sr = wrap_Lock("smc_Destroy");
        hals0tmr_t& timer = current->smcCB.Timer;
        if (timer.State == hals0tmr_state_arm) {
            timer.Callback = [](hals0tmr_t*) {};
            hals0tmr_cancel(&timer);
        }
        smc2plist_Release(*current);
        wrap_Unlock(sr);
    }
    current.reset();
}

}  // namespace

smcEngineIf_t smc_EngineOwnParts() {
    smcEngineIf_t ifs;
    ifs.sched1.aqMonSet = smc2aq_MonSet;
    ifs.sched1.aqDwellFree = smc2aq_DwellPulses;
    ifs.sched1.plistDwellFree = smc2plist_DwellFree;
    ifs.sched1.testCapture = smcSbTestCapture;
    ifs.demux.cmdRegister = smc2cmd_Register;
    ifs.demux.cmdDispatch = smc2cmd_Dispatch;
    return ifs;
}

smcEngine_t* smc_Create(const smcEngineIf_t& ifs) {
    // Pointers from an earlier smc_Create dangle from here on, because the old engine is freed
    // before the new one is made.
    release();
    current = std::make_unique<smcEngine_t>();
    current->If = ifs;
    current->smcCB.Engine = current.get();
    for (smc0dwell_t& d : current->smcCB.Dwell)
        d.Engine = current.get();
    smc2demuxIf_t& demux = current->If.demux;
    if (dspmCtx_t* m = current->If.dspm) {
        if (!demux.dspmCommit)
            demux.dspmCommit = [m] { dspm_Commit(*m); };
        if (!demux.dspmCanDwell)
            demux.dspmCanDwell = [m](smc0dwell_t* dwell) { return dspm_CanDwell(*m, dwell); };
    }
    if (!demux.showStats)
        demux.showStats = [](uint32_t us) { hals0misc_ShowStats(us); };
    current->smcCB.K = SMC_ADMIT_K;
    return current.get();
}

void smc_Destroy() { release(); }

smcEngine_t& smc_Engine() {
    // There is no engine to return a reference to before smc_Create or after smc_Destroy, so the
    // process stops here.
    if (!current) {
        std::fputs("the monitoring engine is used before it was created\n", stderr);
        std::abort();
    }
    return *current;
}
