/*
 * Logs the scheduler's state and its held and current dwells, with dwell lengths and ages
 * converted from ticks to microseconds. dspm_ShowSched takes the engine lock around the state
 * line, the hold list and the current dwell, so they describe one moment. dspm_ShowDwells takes no
 * lock, so a direct caller must itself keep the list from changing.
 */
#include "sensor/src/smc/dspm_show.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"

namespace {

void showDwell(const smc0dwell_t* d, uint64_t now, const char* name)
{
    char age[SMC_FMT_LEN];
    // A start later than the caller's now gives age 0 rather than a huge unsigned difference.
    const uint64_t ticks = now > d->Start ? now - d->Start : 0;
    smcFmtInt64(static_cast<int64_t>(hals0tmr_TicksToUs64(*d->Engine->If.hal, ticks)), age);
    halLog(*d->Engine->If.hal, "DSPM", 0, "%s: Nr=%d refCnt=%d PriMask=%02X CF=%d F=%08X PD=%d RER=%d TDPD=%d d%d Time=%d Age=%s", name,
           static_cast<int>(d->Nr), d->refCnt, d->PriMask, static_cast<int>(d->CF), d->Flags, d->nPD, d->nRER,
           d->nTDPD, d->DecRate, static_cast<int>(hals0tmr_TicksToUs(*d->Engine->If.hal, d->DwellTime)), age);
}

}  // namespace

void dspm_ShowDwells(smc0dwell_t* list, uint64_t now, const char* name)
{
    // The lists hold at most the eight dwell records; a longer walk means a broken chain.
    int n = 0;
    for (const smc0dwell_t* d = list; d && n < SMC0_NDWELL; d = d->next, n++)
        showDwell(d, now, name);
}

void dspm_ShowSched(smcEngine_t& engine, uint64_t now)
{
    smcCB_t& smcCB = engine.smcCB;
    int sr = wrap_Lock(*engine.If.hal, "dspm_ShowSched");
    const smc0dwell_t* cur = smcCB.Current;
    // Without a current dwell its fields print as 0 and Nr is the next number to be given out.
    halLog(*engine.If.hal, "DSPM", 0, "SchedState=%d; CF=%d; F=%08X; Time=%d; Wake=%c%c; Nr=%d;", smcCB.SchedState,
           cur ? static_cast<int>(cur->CF) : 0, cur ? cur->Flags : 0u,
           cur ? static_cast<int>(hals0tmr_TicksToUs(*engine.If.hal, cur->DwellTime)) : 0, smcCB.WakeMsg ? '2' : '-',
           engine.If.dspm && engine.If.dspm->dspm.wakeHeld ? 'D' : '-', cur ? static_cast<int>(cur->Nr) : static_cast<int>(smcCB.NextNr));
    dspm_ShowDwells(smcCB.HoldList, now, "HOLD");
    if (cur)
        showDwell(cur, now, "CURR");
    wrap_Unlock(*engine.If.hal, sr);
}
