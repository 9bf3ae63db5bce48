#include "sensor/src/dspm/dspm_comp.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"

namespace {

// The wake may be sent from any thread (the chip timer's among them): a message the DSPM task
// received belongs to that task, so a fresh one owned by SMC L0 goes out when none is kept.
dspmCtx_t& managerOf(void* context) { return *static_cast<dspmCtx_t*>(context); }

void sendWake(dspmCtx_t& c) {
    peMsgHandle_t m = c.wakeMsg;
    c.wakeMsg = 0;
    if (!m) {
        void* data = nullptr;
        m = peMsgAlloc(DSPM_MSG_WAKE, 0, DSPM_WAKE_OWNER, &data);
    }
    if (m)
        peMsgSend(m, DSPM_COMP_ID);
    else
        c.dspm.wakeHeld = 1;  // the next wake tries again
}

void kick(dspmCtx_t& c) {
    if (c.wdIndex >= 0)
        kiTaskWdKick(c.wdIndex, c.wdKey);
}
}  // namespace

peMsgHandle_t dspm_WakeMsg(const dspmCtx_t& m) { return m.wakeMsg; }

int dspm_CompInit(peComponentId_t compId, void* context) {
    dspmCtx_t& c = managerOf(context);
    void* data = nullptr;
    c.wakeMsg = peMsgAlloc(DSPM_MSG_WAKE, 0, DSPM_WAKE_OWNER, &data);
    if (!c.wakeMsg)
        return -1;
    c.dspm.wakeHeld = 1;
    // The component's own part of the call manager's interface.
    c.env.sendWake = [&c] { sendWake(c); };
    c.env.kickWatchdog = [&c] { kick(c); };
    peTimerCreate(peTimeToTicks(3, 1), 2, 1, compId, nullptr);
    kiTaskWdRegister(&c.wdIndex, &c.wdKey, "DSPM", 0);
    return 0;
}

void dspm_CompMsgRcv(peComponentId_t, void* context, peMsgHandle_t msg) {
    if (peMsgGetId(msg) != DSPM_MSG_WAKE) {
        peMsgFree(msg);
        return;
    }
    dspmCtx_t& c = managerOf(context);
    int sr = wrap_Lock(*c.hal, "dspm_CompMsgRcv");
    if (c.returnWake) {
        c.returnWake(msg);
    } else {
        // The received message is this task's now: a fresh one of the wake's owner, as at start,
        // waits for the next wake, which any thread may send.
        peMsgFree(msg);
        if (!c.wakeMsg) {
            void* data = nullptr;
            c.wakeMsg = peMsgAlloc(DSPM_MSG_WAKE, 0, DSPM_WAKE_OWNER, &data);
        }
    }
    c.dspm.wakeHeld = 1;
    wrap_Unlock(*c.hal, sr);
    dspm_RunC(c);
}

void dspm_CompTimeout(peComponentId_t, void* context, peTimerHandle_t) { kick(managerOf(context)); }
