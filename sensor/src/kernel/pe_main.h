#pragma once
// Platform environment: start, tasks and the delivery of messages to components.

#include "sensor/src/kernel/pe_comp.h"
#include "sensor/src/kernel/pe_types.h"

void peInit(peMemPoolId_t maxPoolId, peTaskId_t maxTaskId, peComponentId_t maxCompId, int statsOn, int stackCheckOn,
            int redlineOn, void* area, uint32_t areaSize, uint32_t ticksPerSecond);
void peStart();
void peWaitStart();
void peTaskCreate(const char* name, uint32_t stackSize, unsigned priority, peTaskId_t taskId, int noWatchdog);
// Delivers one message on the task's thread (the task loop and tests).
void peMsgDeliver(peMsgHandle_t h, peTaskId_t taskId);
void peTaskMain(peTaskId_t taskId);
// Ends every kernel thread and the platform's tables (the kernel object's end).
void peShutdown();
