/*
 * Connects the scheduler to the radio, chip, statistics, call manager and capture layers by
 * storing functions in their global hook tables. smc0sched_Install has to run before those layers
 * call through the hooks. Memory for the call manager comes from two pools through shadow records,
 * which share their index with the pool's descriptors, so a record leads back to its block.
 */
#include <cstdlib>

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dspm_test.h"
#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/nsi/nsi_utils.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"

namespace {

// The call manager sees pool blocks as its own block records, one per pool descriptor.
struct DspmShadow {
    smc0poolV_t* pool = nullptr;
    dspm_blk_t* blk = nullptr;
    uint16_t n = 0;
};
DspmShadow shadows[2];  // host, card

// A change of pool or descriptor count replaces the whole array, which invalidates records handed
// out from the old one.
DspmShadow& shadowFor(smc0poolV_t* pool) {
    DspmShadow& s = shadows[pool == &L2_Host ? 0 : 1];
    if (s.pool != pool || s.n != pool->nDesc) {
        std::free(s.blk);
        s.blk = static_cast<dspm_blk_t*>(std::calloc(pool->nDesc, sizeof(dspm_blk_t)));
        s.pool = pool;
        s.n = pool->nDesc;
    }
    return s;
}

// The pools have no lock of their own; the call manager may come here without the engine lock.
dspm_blk_t* dspmAlloc(uint32_t bytes, int pri, bool host) {
    smc0poolV_t* pool = host ? &L2_Host : &L2_ZUrN;
    const int sr = wrap_Lock("smc0poolV_alloc");
    smc0blk_t* b = smc0poolV_alloc(pool, pri & 7, bytes, 127);
    dspm_blk_t* d = nullptr;
    if (b) {
        DspmShadow& s = shadowFor(pool);
        // The shadow takes the descriptor's index; dspmFree relies on this to find the block
        // again.
        d = &s.blk[b - pool->Desc];
        d->Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(b->Addr));
        d->Size = b->Size;
        d->Flags = host ? dspm_blk_HOST : dspm_blk_CHIP;
    }
    wrap_Unlock(sr);
    return d;
}

void dspmFree(dspm_blk_t* blk) {
    if (!blk)
        return;
    for (DspmShadow& s : shadows) {
        if (s.blk && blk >= s.blk && blk < s.blk + s.n) {
            const int sr = wrap_Lock("smc0poolV_free");
            smc0poolV_free(&s.pool->Desc[blk - s.blk]);
            *blk = dspm_blk_t{};
            wrap_Unlock(sr);
            return;
        }
    }
    // A pointer from neither array is fatal, while null was accepted above.
    halFatal("smc0_pool", __LINE__, "blk >= pool->Start && blk < pool->End");
}

// The statistics mark a busy short dwell: it is the dwell SMC L2 is processing.
void makeBusy(halsStSched_t* st) {
    smc0dwell_t* d = smcCB.DoneHead;
    if (d && d->sch && &d->sch->St == st)
        smc1sched_MakeBusy(d);
}

// Returns 1 when a configured buffer still has NeedMore set after the poll; the scheduler then
// starts no dwell and tries again after its idle period.
int buffersBusy() {
    hals0buf_Poll();
    for (const hals0bufCtrl_t& c : hals0buf_ctrl)
        if (c.BlkSize && c.NeedMore)
            return 1;
    return 0;
}

}  // namespace

void smc0sched_Install() {
    radEnv.regAdd = smc1reg_AddRad;
    radEnv.tuneDone = smc0sched_TuneDone;
    radEnv.testDwell = smc1sched_TestDwell;
    radEnv.spurs = smc1reg_RadSpurs;
    hals0misc_handlers.dwellIrq = smc0sched_DwellIrq;
    hals0buf_dwellDone = [](hals0bufDwell_t* b) { smc0sched_DwellDone(static_cast<smc0dwell_t*>(b->Owner)); };
    wrap_hooks.schedInit = smc0sched_Init;
    halsStEnv.makeBusy = makeBusy;
    halsBlocksEnv.endDwell = smc0sched_DwellIrq;
    smc0sched_hooks.bufBusy = buffersBusy;
    smc0sched_hooks.rand16 = nsi_Rand16;
    smc0sched_hooks.rand32 = nsi_Rand32;
    smc0sched_hooks.seedFile = [] { nsi_RandSeedFile(1, nullptr); };
    dspm_env.alloc = dspmAlloc;
    dspm_env.free = dspmFree;
    dspm_env.wakeL2 = smc0sched_WakeL2;
    // Captures know dwells only as untyped pointers. Holding one adds a reference, so it must be
    // matched by one release.
    dspmtest_env.holdDwell = [](void* d) { smc1sched_DwellAddRef(static_cast<smc0dwell_t*>(d)); };
    dspmtest_env.releaseDwell = [](void* d) { smc1sched_DwellFree(static_cast<smc0dwell_t*>(d)); };
}
