#include "sensor/src/hal/hals0_tmr.h"

#include <string>

#include "sensor/src/hal/hal.h"

namespace {

constexpr const char* SRC = "hals0_tmr";

hals0tmrState_t& tmrState() { return hal_Ctx().tmr; }

uint32_t counter() { return ZURN_REGREAD(ZURN_CLOCK_COUNTER); }

void housekeepingTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    hal_Ctx().wrap.trace[1] = 0x12;
    if (tmrState().housekeepingWork)
        tmrState().housekeepingWork();
    hals0tmr_start(tmr, static_cast<int32_t>(tmrState().tick1s));
}

// Index of the first armed timer with a later When.
int firstLater(const hals_t* hal, uint64_t when) {
    int lo = 0, hi = hal->nTimers;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (hal->Timers[mid]->When <= when)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

uint64_t hals0tmr_Now() {
    uint32_t& tmrExt = tmrState().tmrExt;
    const uint32_t T = (tmrExt & 0xFF) << 24;
    uint32_t high = tmrExt >> 8;
    const uint32_t c = counter();
    const uint32_t d = c - T;
    if (c < T)
        ++high;
    if (static_cast<int32_t>(d) < 0) {
        tmrExt = high << 8 | c >> 24;
        halLog("HAL", 1, "WrapError2");
    }
    return uint64_t(high) << 32 | c;
}

void hals0tmr_CheckWrap() {
    uint32_t& tmrExt = tmrState().tmrExt;
    const uint32_t T = (tmrExt & 0xFF) << 24;
    const uint32_t c = counter();
    const uint32_t d = c - T;
    if (d > 0x0FFFFFFF) {
        tmrExt = ((tmrExt >> 8) + (c < T ? 1 : 0)) << 8 | c >> 24;
        if (static_cast<int32_t>(d) < 0)
            halLog("HAL", 1, "WrapError1");
    }
}

uint32_t hals0tmr_UsToTicks(uint32_t us) {
    const halsext_t& halsext = hal_Ctx().halsext;
    HAL_ASSERT(SRC, halsext.kMaxUs != 0);
    uint64_t u = us < halsext.kMaxUs ? us : halsext.kMaxUs;
    return static_cast<uint32_t>((u * halsext.kTmrCvtDiv + halsext.kTmrCvtMul / 2) / halsext.kTmrCvtMul);
}

uint32_t hals0tmr_TicksToUs(uint32_t ticks) {
    const halsext_t& halsext = hal_Ctx().halsext;
    HAL_ASSERT(SRC, halsext.kMaxUs != 0);
    uint64_t t = ticks < halsext.kMaxTicks ? ticks : halsext.kMaxTicks;
    return static_cast<uint32_t>((t * halsext.kTmrCvtMul + halsext.kTmrCvtDiv / 2) / halsext.kTmrCvtDiv);
}

uint64_t hals0tmr_UsToTicks64(uint64_t us) {
    const halsext_t& halsext = hal_Ctx().halsext;
    HAL_ASSERT(SRC, halsext.kMaxUs != 0);
    return (us * halsext.kTmrCvtDiv + halsext.kTmrCvtMul / 2) / halsext.kTmrCvtMul;
}

uint64_t hals0tmr_TicksToUs64(uint64_t ticks) {
    const halsext_t& halsext = hal_Ctx().halsext;
    HAL_ASSERT(SRC, halsext.kMaxUs != 0);
    return (ticks * halsext.kTmrCvtMul + halsext.kTmrCvtDiv / 2) / halsext.kTmrCvtDiv;
}

void hals0tmr_start(hals0tmr_t* tmr, int32_t ticks) {
    const int sr = wrap_Lock("hals0tmr_start");
    hals_t* const hal = &hal_Ctx().timers;
    const uint64_t tick10us = tmrState().tick10us;
    HAL_ASSERT(SRC, tmr->State != hals0tmr_state_arm);
    if (ticks < 1)
        ticks = static_cast<int32_t>(tick10us);
    tmr->When = hals0tmr_Now() + static_cast<int64_t>(ticks);
    tmr->State = hals0tmr_state_arm;
    HAL_ASSERT(SRC, hal->nTimers < HALS_NTMR);
    const int at = firstLater(hal, tmr->When);
    for (int k = hal->nTimers; k > at; --k)
        hal->Timers[k] = hal->Timers[k - 1];
    hal->Timers[at] = tmr;
    ++hal->nTimers;
    if (at == 0) {
        // A compare value the counter is about to pass would only match after a wrap.
        uint64_t compare = tmr->When;
        ZURN_REGWRITE(ZURN_TIMER_COMPARE, static_cast<uint32_t>(compare));
        int TMO = 1000;
        for (uint64_t now = hals0tmr_Now(); compare < now + 8; now = hals0tmr_Now()) {
            HAL_ASSERT(SRC, --TMO != 0);
            compare = now + tick10us;
            ZURN_REGWRITE(ZURN_TIMER_COMPARE, static_cast<uint32_t>(compare));
        }
    }
    wrap_Unlock(sr);
}

void hals0tmr_cancel(hals0tmr_t* tmr) {
    const int sr = wrap_Lock("hals0tmr_cancel");
    hals_t* const hal = &hal_Ctx().timers;
    if (tmr->State == hals0tmr_state_arm) {
        int k = firstLater(hal, tmr->When) - 1;
        while (k >= 0 && hal->Timers[k] != tmr && hal->Timers[k]->When == tmr->When)
            --k;
        HAL_ASSERT(SRC, k >= 0 && hal->Timers[k] == tmr);
        for (; k + 1 < hal->nTimers; ++k)
            hal->Timers[k] = hal->Timers[k + 1];
        --hal->nTimers;
        tmr->State = hals0tmr_state_cancel;
        tmr->Callback(tmr);
        hal_Ctx().wrap.trace[1] = 0;
    }
    wrap_Unlock(sr);
}

void hals0tmr_Process() {
    hals0tmr_CheckWrap();
    hals_t* const hal = &hal_Ctx().timers;
    int TMO = 1000;
    for (;;) {
        const uint64_t t64 = hals0tmr_Now();
        HAL_ASSERT(SRC, t64 > hal->Tstmp);
        hal->Tstmp = t64;
        HAL_ASSERT(SRC, hal->nTimers != 0);
        hals0tmr_t* tmr = hal->Timers[0];
        HAL_ASSERT(SRC, tmr->State == hals0tmr_state_arm);
        if (tmr->When > t64) {
            ZURN_REGWRITE(ZURN_TIMER_COMPARE, static_cast<uint32_t>(tmr->When));
            if (tmr->When >= hals0tmr_Now() + 8)
                return;
            HAL_ASSERT(SRC, --TMO != 0);
            continue;
        }
        for (int k = 0; k + 1 < hal->nTimers; ++k)
            hal->Timers[k] = hal->Timers[k + 1];
        --hal->nTimers;
        HAL_ASSERT(SRC, hal->nTimers == 0 || hal->Timers[0]->When >= tmr->When);
        tmr->State = hals0tmr_state_expired;
        const uint64_t late = t64 - tmr->When;
        if (late > tmrState().tick10ms) {
            halLog("HAL", 1, "Late(%s)", std::to_string(hals0tmr_TicksToUs64(late)).c_str());
            wrap_CheckPause(late);
        }
        tmr->Callback(tmr);
        hal_Ctx().wrap.trace[1] = 0;
    }
}

void hals0tmr_Init() {
    hals0tmrState_t& t = tmrState();
    hals_t* const hal = &hal_Ctx().timers;
    t.tmrExt = 1u << 8 | counter() >> 24;
    hal->nTimers = 0;
    hal->Tstmp = hals0tmr_Now();
    t.tick1s = hals0tmr_UsToTicks(1000000);
    t.tick10ms = hals0tmr_UsToTicks(10000);
    t.tick10us = hals0tmr_UsToTicks(10);
    t.housekeeping = hals0tmr_t{0, housekeepingTick, 0, hals0tmr_state_idle};
    hals0tmr_start(&t.housekeeping, static_cast<int32_t>(t.tick1s));
}

void hals0tmr_BusyWait(int32_t us) {
    if (us <= 0)
        return;
    const uint32_t ticks = hals0tmr_UsToTicks(static_cast<uint32_t>(us));
    const uint32_t start = counter();
    while (counter() - start < ticks) {
    }
}
