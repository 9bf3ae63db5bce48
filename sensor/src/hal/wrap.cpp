/*
 * Sets up the chip layer and keeps it running: wrap_Init lays out the memory pools, starts the
 * hardware service and the engine, and starts the LED timer. After that the interrupt thread waits
 * for the card and runs the interrupt service under the engine lock. Gain, LED and pool state live
 * in hal.wrap, which other parts of the program also read and write. On a fatal error the dump
 * takes the lock over by force and prints that state.
 */
#include "sensor/src/hal/wrap.h"

#include <cstdio>
#include <string>
#include <thread>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/zurn.h"

namespace {

// L2_Host's descriptors: each of the classifiers' 1024 engine-call records may hold up to three
// blocks while it waits for the host routines a pass later, and free ranges take descriptors
// too; with 512 a busy Bluetooth band ran out of them with most of the bytes free.
constexpr uint16_t kL2HostDescriptors = 4096;

std::string usText(const halCtx_t& hal, uint64_t ticks) { return std::to_string(hals0tmr_TicksToUs64(hal, ticks)); }

}  // namespace

// --- Gain and antenna -------------------------------------------------------------------------

int wrap_GainIndex(halCtx_t& hal, int level) {
    wrapState_t& w = hal.wrap;
    // Integer division drops the fraction toward zero, so half a step is added with the sign of
    // the level: 64 gives 1, 63 gives 0 and -64 gives -1.
    const int q = level >= 0 ? (level + 64) / 128 : (level - 64) / 128;
    const int idx = q + 56;
    if (idx < 0)
        w.gainIndex = 0;
    else
        w.gainIndex = static_cast<int16_t>(idx < w.gainEnd ? idx : w.gainEnd);
    // Unclamped, so the caller can see that a level was out of range: -7300 returns -1 while
    // gainIndex is 0.
    return idx;
}

void wrap_GainStep(halCtx_t& hal, int gainErr1, int maxGain) {
    wrapState_t& w = hal.wrap;
    w.lastGainErr1 = gainErr1;
    if (w.gainStart < 0) {
        w.gainIndex = -1;
        w.gainEnd = static_cast<int16_t>(maxGain);
    } else if (w.gainStart <= w.gainIndex && w.gainIndex < w.gainEnd) {
        // Only an index inside [gainStart, gainEnd) moves up by one.
        w.gainIndex = static_cast<int16_t>(w.gainIndex + 1);
    } else {
        // Reached from outside the steps and also from gainEnd itself, which makes the index go
        // around: start 10 and end 12 give 10, 11, 12, 10.
        w.gainIndex = w.gainStart;
    }
}

int wrap_LastGainErr(const halCtx_t& hal) { return hal.wrap.lastGainErr1; }

uint8_t wrap_AntennaSelect(uint8_t mask, uint8_t a) {
    if (mask == 0)
        return 0;
    if (a & 0x80) {  // antenna pair
        // Bit k of a pair request needs antenna k + 1 in the mask, hence the shift. The shift also
        // drops the pair flag, so it is put back only when a requested pair is left: mask 0x0A
        // with 0x81 gives 0x81, mask 0x05 with 0x84 gives 0.
        uint8_t r = a & (mask >> 1);
        return r ? static_cast<uint8_t>(r | 0x80) : 0;
    }
    if (a < 8 && (mask >> a) & 1)
        return a;
    // The next antenna above the request is preferred. When the mask has none there, or the
    // request is no antenna number, the search starts at 0. As the mask is not zero, the loop
    // finds one either way.
    unsigned start = (a >= 8 || mask < (1u << a)) ? 0 : a;
    for (unsigned k = start; k < 8; ++k)
        if ((mask >> k) & 1)
            return static_cast<uint8_t>(k);
    return 0;
}

// --- LED ------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kLedTickUs = 66666;
// Indexed by the highest activity bit plus one, with entry 0 for no activity. A pattern is shown
// from bit 0 upward, one bit a tick, and ends after its highest set bit.
const uint32_t ledPatterns[9] = {0x00004000, 0x3FFFFFFE, 0x3FEFFBFE, 0x3EFBEFBE, 0x3BDDDDEE,
                                 0x376DDB76, 0x35B6B6D6, 0x2D5AAD5A, 0x2AAAAAAA};
}  // namespace

void wrap_LedTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    halCtx_t& hal = hals0tmr_Owner(tmr);
    wrapState_t& w = hal.wrap;
    // The timer is started anew on each expiry; without this the LED would stop after one tick.
    hals0tmr_start(hal, tmr, static_cast<int32_t>(hals0tmr_UsToTicks(hal, kLedTickUs)));
    w.trace[1] = 0x13;
    if (w.ledPattern == 0) {
        w.ledColour = (w.ledWarning.load() & 1) ? 1 : 3;
        // Read and cleared in one step, so that activity OR-ed in by another thread meanwhile
        // counts for the next pattern and is not lost.
        const uint8_t activity = w.ledActivity.exchange(0);
        int top = -1;
        for (int b = 7; b >= 0; --b)
            if ((activity >> b) & 1) {
                top = b;
                break;
            }
        w.ledPattern = ledPatterns[top + 1];
        w.ledWarning = 0;
    }
    zurnHostMode(hal, (w.ledPattern & 1) ? w.ledColour : 0);
    // Once the last set bit is shifted out the pattern is 0, and the next tick chooses a new one.
    w.ledPattern >>= 1;
}

void wrap_LedStart(halCtx_t& hal) {
    wrapState_t& w = hal.wrap;
    // The timer is stored together with its chip layer, because the callback gets only the timer
    // and finds the layer through hals0tmr_Owner.
    w.ledTimer = {hals0tmr_t{0, wrap_LedTick, 0, hals0tmr_state_idle}, &hal};
    hals0tmr_start(hal, &w.ledTimer.tmr, static_cast<int32_t>(hals0tmr_UsToTicks(hal, kLedTickUs)));
}

// --- Interrupt thread ----------------------------------------------------------------------

namespace {
constexpr uint32_t kIrqWaitUs = 500000;
}  // namespace

void wrap_irqThread(halCtx_t& hal) {
    wrapState_t& w = hal.wrap;
    halTaskStart(hal, "SMC L0");
    while (!w.irqStop) {
        halTaskKick(hal);
        zurnWaitIntr(hal, kIrqWaitUs);
        // A stop that came during the wait ends the thread without another interrupt service. The
        // stop does not wake the thread, so a join can take as long as the wait.
        if (w.irqStop)
            break;
        // Set before locking: wrap_Lock saves the priority it finds, and wrap_Unlock neither
        // yields nor lowers it when that was time-critical already.
        halSetPriority(hal, HAL_PRIORITY_TIME_CRITICAL);
        const int sr = wrap_Lock(hal, "wrap_irqThread");
        hals0misc_Isr(hal);
        wrap_Unlock(hal, sr);
    }
}

// The daemon's thread never ends; a stop lets tests and an orderly exit join it.
void wrap_irqStop(halCtx_t& hal) { hal.wrap.irqStop = true; }

void wrap_ReleaseFreeChipMemory(halCtx_t& hal) {
    if (!hal.regs)
        return;
    // The lock keeps the free lists from changing while they are walked, and a free range from
    // being allocated before it is released.
    const int sr = wrap_Lock(hal, "wrap_ReleaseFreeChipMemory");
    for (const smc0poolV_t* p : {&hal.wrap.L0_ZUrN, &hal.wrap.L2_ZUrN})
        for (const smc0blk_t* r = p->FreeList; r; r = r->next)
            hal.regs->releaseChipMemory(r->Addr, r->Size);
    wrap_Unlock(hal, sr);
}

// --- Start-up and the fatal dump --------------------------------------------------------------

namespace {
constexpr uint32_t sdrBase = 0;
}  // namespace

void wrap_Init(halCtx_t& hal) {
    zurnState_t& z = hal.zurn;
    const wrapEngineIf_t& engine = hal.If.engine;
    wrapState_t& w = hal.wrap;
    // Added before anything that can fail, so that a fatal error during start-up is dumped too.
    halAddDumpHook(hal, wrap_DeathDumpStep, &hal);
    wrap_LockInit(hal);
    smc0poolV_create(hal, &w.L0_ZUrN, sdrBase, SMC0_CHIPSPACE, 48, 0, "L0_ZUrN");
    // Seven eighths of the L0 chip memory in KiB: 0x1400000 bytes are 20480 KiB, which gives
    // 17920.
    w.L0Budget = ((SMC0_CHIPSPACE >> 10) * 7) >> 3;
    w.L2ZUrN = smc0poolV_create(hal, &w.L2_ZUrN, sdrBase + SMC0_CHIPSPACE, SMC2_CHIPSPACE, 512, 0, "L2_ZUrN");
    HAL_CHECK_T(hal, "wrap", z.dmaHostMemSize >= SMC0_HOSTSPACE, "dmaHostMemSize >= SMC0_HOSTSPACE");
    smc0poolV_create(hal, &w.L0_Host, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(z.pDmaHostMem)), SMC0_HOSTSPACE, 32, 1,
                     "L0_Host");
    // The pointer counts 32-bit words, so the byte size is divided by 4. Pointer and size move on
    // together and describe what is left behind the pools.
    z.pDmaHostMem += SMC0_HOSTSPACE / 4;
    z.dmaHostMemSize -= SMC0_HOSTSPACE;
    HAL_CHECK_T(hal, "wrap", z.dmaHostMemSize >= SMC2_HOSTSPACE, "dmaHostMemSize >= SMC2_HOSTSPACE");
    w.L2Host = smc0poolV_create(hal, &w.L2_Host, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(z.pDmaHostMem)),
                                   SMC2_HOSTSPACE, kL2HostDescriptors, 1, "L2_Host");
    z.pDmaHostMem += SMC2_HOSTSPACE / 4;
    z.dmaHostMemSize -= SMC2_HOSTSPACE;
    // The pools keep host addresses in 32 bits, so the memory must not run up to the end of that
    // range.
    if (!(reinterpret_cast<uintptr_t>(z.pDmaHostMem) < 0xFFFFF000u))
        halFatal(hal, "wrap", __LINE__, "pDmaHostMem < (uint32_t *) 0xFFFFF000");
    hals0misc_Init(hal, zurnRegs(hal), &w.L0_ZUrN, &w.L0_Host);
    if (engine.dspmInit)
        engine.dspmInit();
    if (engine.schedInit)
        engine.schedInit();
    wrap_LedStart(hal);
    // The two chip pools end at 0x1400000 + 0x500000 = 0x1900000, and the card's memory must reach
    // at least that far.
    if (!(sdrBase + WRAP_CHIP_USED <= hals0misc_MemTestSize(hal)))
        halFatal(hal, "wrap", __LINE__, "sdrBase <= dspm_MemTestSize");
}

void wrap_DeathDump(halCtx_t& hal) {
    const wrapEngineIf_t& engine = hal.If.engine;
    wrapState_t& w = hal.wrap;
    if (!hals0misc_CheckHw(hal))
        return;
    const uint64_t now = hals0tmr_Now(hal);
    // From the innermost holder outward, with the time in microseconds since each level was
    // acquired.
    for (int level = w.level - 1; level >= 0; --level) {
        const char* name = w.names[level].load();
        halLog(hal, "SMC", 0, "Mutex.%s=%s[%d];", name ? name : "", usText(hal, now - w.acquiredAt[level]).c_str(),
               level + 1);
    }
    // Take the lock over for this thread so the dumps below cannot block on a holder.
    w.takenOver = true;
    w.owner = std::this_thread::get_id();
    // Not zero, so that a lock and unlock within the dumps returns to level 2 and does not release
    // lock1, which this thread may not hold.
    w.level = 2;
    char line[64];
    int n = std::snprintf(line, sizeof line, "wrap_trace:");
    for (uint8_t b : w.trace)
        n += std::snprintf(line + n, sizeof line - n, " %02X", b);
    halLog(hal, "SMC", 0, "%s", line);
    if (engine.dspmDump)
        engine.dspmDump();
    smc0pool_Show(hal);
    if (engine.dspmShowSched)
        engine.dspmShowSched(now);
    if (engine.summary)
        engine.summary(now);
    if (engine.pdDeathMarch)
        engine.pdDeathMarch();
}

// `self` is the chip layer that wrap_Init registered with the hook.
void wrap_DeathDumpStep(void* self) { wrap_DeathDump(*static_cast<halCtx_t*>(self)); }
