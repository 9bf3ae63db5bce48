#include "sensor/src/dspm/dspm_comp.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"

void (*dspm_returnWake)(peMsgHandle_t msg);

namespace {
peMsgHandle_t wakeMsg;
int wdIndex = -1;
intptr_t wdKey;

// The wake may be sent from any thread (the chip timer's among them): a message the DSPM task
// received belongs to that task, so a fresh one owned by SMC L0 goes out when none is kept.
void sendWake() {
    peMsgHandle_t m = wakeMsg;
    wakeMsg = 0;
    if (!m) {
        void* data = nullptr;
        m = peMsgAlloc(DSPM_MSG_WAKE, 0, DSPM_WAKE_OWNER, &data);
    }
    if (m)
        peMsgSend(m, DSPM_COMP_ID);
    else
        dspm.wakeHeld = 1;  // the next wake tries again
}

void kick() {
    if (wdIndex >= 0)
        kiTaskWdKick(wdIndex, wdKey);
}
}  // namespace

peMsgHandle_t dspm_WakeMsg() { return wakeMsg; }

int dspm_CompInit(peComponentId_t compId, void*) {
    void* data = nullptr;
    wakeMsg = peMsgAlloc(DSPM_MSG_WAKE, 0, DSPM_WAKE_OWNER, &data);
    if (!wakeMsg)
        return -1;
    dspm.wakeHeld = 1;
    dspm_env.sendWake = sendWake;
    dspm_env.kickWatchdog = kick;
    peTimerCreate(peTimeToTicks(3, 1), 2, 1, compId, nullptr);
    kiTaskWdRegister(&wdIndex, &wdKey, "DSPM", 0);
    return 0;
}

void dspm_CompMsgRcv(peComponentId_t, void*, peMsgHandle_t msg) {
    if (peMsgGetId(msg) != DSPM_MSG_WAKE) {
        peMsgFree(msg);
        return;
    }
    int sr = wrap_Lock("dspm_CompMsgRcv");
    if (dspm_returnWake)
        dspm_returnWake(msg);
    else
        peMsgFree(msg);
    dspm.wakeHeld = 1;
    wrap_Unlock(sr);
    dspm_RunC();
}

void dspm_CompTimeout(peComponentId_t, void*, peTimerHandle_t) { kick(); }
