#pragma once
// Components: the table of components with their operation tables, tasks and pools, and the
// component active on each thread.

#include "sensor/src/kernel/pe_types.h"

typedef int (*peInitFn_t)(peComponentId_t compId, void* context);
typedef void (*peMsgRcvFn_t)(peComponentId_t compId, void* context, peMsgHandle_t hMsg);
typedef void (*peTimeoutFn_t)(peComponentId_t compId, void* context, peTimerHandle_t hTimer);

struct peComponentDef_t {
    peInitFn_t initFn;
    peMsgRcvFn_t msgRcvFn;
    peTimeoutFn_t timeoutFn;
};

struct peComponent_t {
    peObjectType_t objectType; // "COMP"
    int fAllocated;
    peComponentId_t compId;
    const peComponentDef_t* pDef;
    const char* name;          // not copied
    peTaskId_t taskId;         // 0xFFF without a task
    peMemPoolId_t poolId;      // messages and timers come from here
    void* context;
    uint64_t bannerSpace;      // array banner of the next entry
};

struct peCompState;
peCompState* peCompStateNew();
void peCompStateFree(peCompState* state);

// The table for ids 0..maxCompId, from the initial pool.
void peComponentInit(peComponentId_t maxCompId);
// Components may be registered until the platform starts.
void peComponentsStarted();
int peIsUserInitialized();
void peComponentReset();
intptr_t peComponentRegister(peComponentId_t compId, const peComponentDef_t* pDef, peTaskId_t taskId,
                             peMemPoolId_t poolId, const char* name, void* context);
peComponent_t* peComponentVerifyIdGetPtr(peComponentId_t compId);
int peComponentCheckActiveId(peComponentId_t compId);
peTaskId_t peComponentGetTaskId(peComponentId_t compId);
peMemPoolId_t peComponentGetPoolId(peComponentId_t compId);
peMemPoolId_t peComponentSetPoolId(peComponentId_t compId, peMemPoolId_t poolId);
peComponentId_t* peGetActiveCompIdPtr();
peComponentId_t peComponentGetMaxId();
