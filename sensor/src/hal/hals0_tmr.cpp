/*
 * Extends the chip's 32-bit counter to a 64-bit clock and runs many one-shot timers on its single
 * compare register. Armed timers are kept sorted by due time, and the register is set for the
 * first. On a timer interrupt hals0tmr_Process takes due timers off the list, runs their callbacks
 * and sets the register for the next. The housekeeping timer re-arms itself, which keeps the list
 * filled and the wrap count current.
 */
#include "sensor/src/hal/hals0_tmr.h"

#include <string>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/wrap_lock.h"

namespace {

constexpr const char* SRC = "hals0_tmr";

uint32_t counter(const halCtx_t& hal) { return halRegRead(hal, ZURN_CLOCK_COUNTER); }

// Cancelling also calls the callback, hence the state test. The next second is counted from the
// end of the work, so the period is slightly longer than a second.
void housekeepingTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    halCtx_t& hal = hals0tmr_Owner(tmr);
    hal.wrap.trace[1] = 0x12;
    if (hal.tmr.housekeepingWork)
        hal.tmr.housekeepingWork(hal);
    hals0tmr_start(hal, tmr, static_cast<int32_t>(hal.tmr.tick1s));
}

// Index of the first armed timer with a later When.
int firstLater(const hals_t* timers, uint64_t when) {
    // For due times 10, 20, 20, 30 and when = 20 the result is 3, so timers with equal times fire
    // in the order they were started.
    int lo = 0, hi = timers->nTimers;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (timers->Timers[mid]->When <= when)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// A counter below the mark kept in tmrExt has wrapped once: with tmrExt 0x1F0 and counter
// 0x05000000 the time is 0x205000000. Only one wrap can be told, so hals0tmr_CheckWrap must run
// within each counter period.
uint64_t hals0tmr_Now(halCtx_t& hal) {
    uint32_t& tmrExt = hal.tmr.tmrExt;
    const uint32_t T = (tmrExt & 0xFF) << 24;
    uint32_t high = tmrExt >> 8;
    const uint32_t c = counter(hal);
    const uint32_t d = c - T;
    if (c < T)
        ++high;
    if (static_cast<int32_t>(d) < 0) {
        tmrExt = high << 8 | c >> 24;
        halLog(hal, "HAL", 1, "WrapError2");
    }
    return uint64_t(high) << 32 | c;
}

void hals0tmr_CheckWrap(halCtx_t& hal) {
    uint32_t& tmrExt = hal.tmr.tmrExt;
    const uint32_t T = (tmrExt & 0xFF) << 24;
    const uint32_t c = counter(hal);
    const uint32_t d = c - T;
    // Moves the mark once the counter is a sixteenth of its range past it, well before the half
    // range that is logged as an error.
    if (d > 0x0FFFFFFF) {
        tmrExt = ((tmrExt >> 8) + (c < T ? 1 : 0)) << 8 | c >> 24;
        if (static_cast<int32_t>(d) < 0)
            halLog(hal, "HAL", 1, "WrapError1");
    }
}

// Adding half the divisor rounds to nearest: with kTmrCvtDiv 5 and kTmrCvtMul 2, 3 us give (15 +
// 1) / 2 = 8 ticks. Longer times are silently cut to kMaxUs.
uint32_t hals0tmr_UsToTicks(const halCtx_t& hal, uint32_t us) {
    const halsext_t& halsext = hal.halsext;
    HAL_CHECK(hal, SRC, halsext.kMaxUs != 0);
    uint64_t u = us < halsext.kMaxUs ? us : halsext.kMaxUs;
    return static_cast<uint32_t>((u * halsext.kTmrCvtDiv + halsext.kTmrCvtMul / 2) / halsext.kTmrCvtMul);
}

uint32_t hals0tmr_TicksToUs(const halCtx_t& hal, uint32_t ticks) {
    const halsext_t& halsext = hal.halsext;
    HAL_CHECK(hal, SRC, halsext.kMaxUs != 0);
    uint64_t t = ticks < halsext.kMaxTicks ? ticks : halsext.kMaxTicks;
    return static_cast<uint32_t>((t * halsext.kTmrCvtMul + halsext.kTmrCvtDiv / 2) / halsext.kTmrCvtDiv);
}

// Has no upper limit, so the caller must keep the product within 64 bits.
uint64_t hals0tmr_UsToTicks64(const halCtx_t& hal, uint64_t us) {
    const halsext_t& halsext = hal.halsext;
    HAL_CHECK(hal, SRC, halsext.kMaxUs != 0);
    return (us * halsext.kTmrCvtDiv + halsext.kTmrCvtMul / 2) / halsext.kTmrCvtMul;
}

uint64_t hals0tmr_TicksToUs64(const halCtx_t& hal, uint64_t ticks) {
    const halsext_t& halsext = hal.halsext;
    HAL_CHECK(hal, SRC, halsext.kMaxUs != 0);
    return (ticks * halsext.kTmrCvtMul + halsext.kTmrCvtDiv / 2) / halsext.kTmrCvtDiv;
}

// The list holds the pointer itself, so the record must stay alive until it fires or is cancelled.
void hals0tmr_start(halCtx_t& hal, hals0tmr_t* tmr, int32_t ticks) {
    const int sr = wrap_Lock(hal, "hals0tmr_start");
    hals_t* const timers = &hal.timers;
    const uint64_t tick10us = hal.tmr.tick10us;
    HAL_CHECK(hal, SRC, tmr->State != hals0tmr_state_arm);
    if (ticks < 1)
        ticks = static_cast<int32_t>(tick10us);
    tmr->When = hals0tmr_Now(hal) + static_cast<int64_t>(ticks);
    tmr->State = hals0tmr_state_arm;
    HAL_CHECK_T(hal, SRC, timers->nTimers < HALS_NTMR, "hal->nTimers < HALS_NTMR");
    const int at = firstLater(timers, tmr->When);
    for (int k = timers->nTimers; k > at; --k)
        timers->Timers[k] = timers->Timers[k - 1];
    timers->Timers[at] = tmr;
    ++timers->nTimers;
    if (at == 0) {
        // A compare value the counter is about to pass would only match after a wrap.
        uint64_t compare = tmr->When;
        halRegWrite(hal, ZURN_TIMER_COMPARE, static_cast<uint32_t>(compare));
        int TMO = 1000;
        // With fewer than 8 ticks left, the compare value moves to 10 us from now and is tested
        // again. When stays unchanged, so hals0tmr_Process then finds the timer due.
        for (uint64_t now = hals0tmr_Now(hal); compare < now + 8; now = hals0tmr_Now(hal)) {
            HAL_CHECK(hal, SRC, --TMO != 0);
            compare = now + tick10us;
            halRegWrite(hal, ZURN_TIMER_COMPARE, static_cast<uint32_t>(compare));
        }
    }
    wrap_Unlock(hal, sr);
}

void hals0tmr_cancel(halCtx_t& hal, hals0tmr_t* tmr) {
    const int sr = wrap_Lock(hal, "hals0tmr_cancel");
    hals_t* const timers = &hal.timers;
    if (tmr->State == hals0tmr_state_arm) {
        int k = firstLater(timers, tmr->When) - 1;
        while (k >= 0 && timers->Timers[k] != tmr && timers->Timers[k]->When == tmr->When)
            --k;
        HAL_CHECK_T(hal, SRC, k >= 0 && timers->Timers[k] == tmr, "k >= 0 && hal->Timers[k] == tmr");
        for (; k + 1 < timers->nTimers; ++k)
            timers->Timers[k] = timers->Timers[k + 1];
        --timers->nTimers;
        // The callback tells a cancel from an expiry by State. The compare register is left alone:
        // an early interrupt finds nothing due and sets the next time.
        tmr->State = hals0tmr_state_cancel;
        tmr->Callback(tmr);
        hal.wrap.trace[1] = 0;
    }
    wrap_Unlock(hal, sr);
}

void hals0tmr_Process(halCtx_t& hal) {
    hals0tmr_CheckWrap(hal);
    hals_t* const timers = &hal.timers;
    int TMO = 1000;
    for (;;) {
        const uint64_t t64 = hals0tmr_Now(hal);
        HAL_CHECK_T(hal, SRC, t64 > timers->Tstmp, "t64 > hal->Tstmp");
        timers->Tstmp = t64;
        HAL_CHECK_T(hal, SRC, timers->nTimers != 0, "hal->nTimers != 0");
        hals0tmr_t* tmr = timers->Timers[0];
        HAL_CHECK(hal, SRC, tmr->State == hals0tmr_state_arm);
        if (tmr->When > t64) {
            halRegWrite(hal, ZURN_TIMER_COMPARE, static_cast<uint32_t>(tmr->When));
            // The counter may have passed the value before it was written, so return only with at
            // least 8 ticks to spare.
            if (tmr->When >= hals0tmr_Now(hal) + 8)
                return;
            HAL_CHECK(hal, SRC, --TMO != 0);
            continue;
        }
        // Removed before the callback runs, so that the callback can start the same record again.
        for (int k = 0; k + 1 < timers->nTimers; ++k)
            timers->Timers[k] = timers->Timers[k + 1];
        --timers->nTimers;
        HAL_CHECK_T(hal, SRC, timers->nTimers == 0 || timers->Timers[0]->When >= tmr->When, "hal->nTimers == 0 || hal->Timers[0]->When >= tmr->When");
        tmr->State = hals0tmr_state_expired;
        const uint64_t late = t64 - tmr->When;
        if (late > hal.tmr.tick10ms) {
            halLog(hal, "HAL", 1, "Late(%s)", std::to_string(hals0tmr_TicksToUs64(hal, late)).c_str());
            wrap_CheckPause(hal, late);
        }
        tmr->Callback(tmr);
        hal.wrap.trace[1] = 0;
    }
}

void hals0tmr_Init(halCtx_t& hal) {
    hals0tmrState_t& t = hal.tmr;
    hals_t* const timers = &hal.timers;
    // The mark must be set before the first hals0tmr_Now, and the tick values before the first
    // start, which uses tick10us.
    t.tmrExt = 1u << 8 | counter(hal) >> 24;
    timers->nTimers = 0;
    timers->Tstmp = hals0tmr_Now(hal);
    t.tick1s = hals0tmr_UsToTicks(hal, 1000000);
    t.tick10ms = hals0tmr_UsToTicks(hal, 10000);
    t.tick10us = hals0tmr_UsToTicks(hal, 10);
    t.housekeeping = {hals0tmr_t{0, housekeepingTick, 0, hals0tmr_state_idle}, &hal};
    hals0tmr_start(hal, &t.housekeeping.tmr, static_cast<int32_t>(t.tick1s));
}

void hals0tmr_BusyWait(halCtx_t& hal, int32_t us) {
    if (us <= 0)
        return;
    const uint32_t ticks = hals0tmr_UsToTicks(hal, static_cast<uint32_t>(us));
    const uint32_t start = counter(hal);
    // The unsigned difference survives a counter wrap: from 0xFFFFFFF0 to 0x10 is 0x20 ticks.
    while (counter(hal) - start < ticks) {
    }
}
