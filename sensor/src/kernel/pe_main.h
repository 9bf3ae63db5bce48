#pragma once
// Platform environment: start, tasks and components with their operation tables.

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

void peInit(peMemPoolId_t maxPoolId, peTaskId_t maxTaskId, peComponentId_t maxCompId, int statsOn, int stackCheckOn,
            int redlineOn, void* area, uint32_t areaSize, uint32_t ticksPerSecond);
void peStart();
void peWaitStart();
int peIsUserInitialized();
void peTaskCreate(const char* name, uint32_t stackSize, unsigned priority, peTaskId_t taskId, int noWatchdog);
intptr_t peComponentRegister(peComponentId_t compId, const peComponentDef_t* pDef, peTaskId_t taskId,
                             peMemPoolId_t poolId, const char* name, void* context);
peComponent_t* peComponentVerifyIdGetPtr(peComponentId_t compId);
int peComponentCheckActiveId(peComponentId_t compId);
peTaskId_t peComponentGetTaskId(peComponentId_t compId);
peMemPoolId_t peComponentGetPoolId(peComponentId_t compId);
peMemPoolId_t peComponentSetPoolId(peComponentId_t compId, peMemPoolId_t poolId);
peComponentId_t* peGetActiveCompIdPtr();
peComponentId_t peComponentGetMaxId();
// Delivers one message on the task's thread (the task loop and tests).
void peMsgDeliver(peMsgHandle_t h, peTaskId_t taskId);
void peTaskMain(peTaskId_t taskId);
// Tears the kernel and platform down; only for tests.
void peShutdown();
