/*
 * Builds an engine on the heap and takes it apart again. smc_Create copies the given interface,
 * points the control block and each dwell record back at the engine, then fills the demux entries
 * that the caller left unset. The returned owner's deleter detaches the engine from the chip layer
 * under the lock before freeing it.
 */
#include "sensor/src/smc/smc_create.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_plist.h"

void smcEngineEnd::operator()(smcEngine_t* engine) const {
    // Nothing of the engine may stay linked into the chip layer or a pool list.
    if (halCtx_t* hal = engine->If.hal) {
        const int sr = wrap_Lock(*hal, "smc_Destroy");
        hals0tmr_t& timer = engine->smcCB.Timer;
        if (timer.State == hals0tmr_state_arm) {
            // An empty callback goes in before the cancel, so a late expiry cannot run into the
            // engine being deleted.
            timer.Callback = [](hals0tmr_t*) {};
            hals0tmr_cancel(*hal, &timer);
        }
        smc2plist_Release(*engine);
        wrap_Unlock(*hal, sr);
    }
    delete engine;
}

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

smcEngineOwner_t smc_Create(const smcEngineIf_t& ifs) {
    smcEngineOwner_t engine(new smcEngine_t);
    engine->If = ifs;
    engine->smcCB.Engine = engine.get();
    for (smc0dwell_t& d : engine->smcCB.Dwell)
        d.Engine = engine.get();
    smc2demuxIf_t& demux = engine->If.demux;
    if (dspmCtx_t* m = engine->If.dspm) {
        // An entry the caller set wins. The default keeps a copy of the dspm pointer, so that
        // record must stay alive as long as the engine may call it.
        if (!demux.dspmCommit)
            demux.dspmCommit = [m] { dspm_Commit(*m); };
        if (!demux.dspmCanDwell)
            demux.dspmCanDwell = [m](smc0dwell_t* dwell) { return dspm_CanDwell(*m, dwell); };
    }
    if (!demux.showStats)
        demux.showStats = [](halCtx_t& hal, uint32_t us) { hals0misc_ShowStats(hal, us); };
    engine->smcCB.K = SMC_ADMIT_K;
    return engine;
}

