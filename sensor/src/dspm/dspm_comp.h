#pragma once

// The DSPM component: runs host calls on its task when the wake message arrives.

#include "sensor/src/kernel/pe_types.h"

constexpr peComponentId_t DSPM_COMP_ID = 10;
constexpr peComponentId_t DSPM_WAKE_OWNER = 7;  // SMC L0 keeps the wake message between wakes
constexpr uint32_t DSPM_MSG_WAKE = 0x901;

// Where a received wake message goes back to is the call manager's `returnWake` (dspm_main.h);
// unset, the component keeps it itself.

// The component's context is the call manager it runs (dspmCtx_t).
int dspm_CompInit(peComponentId_t compId, void* context);
void dspm_CompMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);
void dspm_CompTimeout(peComponentId_t compId, void* context, peTimerHandle_t timer);
struct dspmCtx_t;
// The pending wake message, when the component holds it.
peMsgHandle_t dspm_WakeMsg(const dspmCtx_t& m);
