#pragma once
// One millisecond of a call manager on a virtual-clock card, as the daemon's threads run it.

#include "platform/card/SimulatedCard.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"

// Commits what was queued, runs the manager's timer (it queues the input copies the card's DMA
// runs), moves the card on 1 ms, takes its interrupt and runs the calls that became ready.
inline void dspmCardStep(halCtx_t& hal, platform::SimulatedCard& card) {
    dspm_Commit(dspm_Ctx());
    int sr = wrap_Lock(hal, "test");
    dspm_TimerCb(&dspm_Ctx().dspm.timer.tmr);
    wrap_Unlock(hal, sr);
    card.advance(hals0tmr_UsToTicks(hal, 1000));
    sr = wrap_Lock(hal, "wrap_irqThread");
    hals0misc_Isr(hal);
    wrap_Unlock(hal, sr);
    dspm_Ctx().dspm.wakeHeld = 1;
    dspm_RunC(dspm_Ctx());
}
