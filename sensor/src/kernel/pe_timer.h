#pragma once
// Component timers: a timer lives on its component's task and calls its timeout operation.

#include "sensor/src/kernel/pe_types.h"

peTimerHandle_t peTimerCreate(uint32_t ticks, int type, int startNow, peComponentId_t compId, void* userData);
void peTimerStart(peTimerHandle_t h);
void peTimerRestart(peTimerHandle_t h);
void peTimerStop(peTimerHandle_t h);
void peTimerDelete(peTimerHandle_t h);
void peTimerSetPeriod(peTimerHandle_t h, uint32_t ticks, int restart);
void* peTimerGetUserData(peTimerHandle_t h);
uint32_t peTimeToTicks(int unit, uint32_t value);
uint32_t peGetSysTicks();
uint32_t peGetTicksPerSec();
