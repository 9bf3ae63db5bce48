#pragma once
// Kernel timers counted in 10 ms ticks; the "KI_TMR" thread wakes only when one falls due.

#include "sensor/src/kernel/pe_types.h"

#include <cstdint>
#include <mutex>

constexpr int KI_TIMER_STATE_STOPPED = 1;
constexpr int KI_TIMER_STATE_RUNNING = 2;
constexpr int KI_TIMER_STATE_EXPIRED = 3;
constexpr int KI_TIMER_STATE_DELETED = 4;

constexpr int KI_TIMER_ONESHOT = 1;
constexpr int KI_TIMER_PERIODIC = 2;

constexpr uint32_t KI_MSG_TIMEOUT = 0xE001;
constexpr uint32_t KI_MSG_TIMER_FREED = 0xE002;

constexpr int KI_TIMER_DELIVER = 0;
constexpr int KI_TIMER_DROP_DELETED = 1000;
constexpr int KI_TIMER_DROP_RUNNING = 1001;
constexpr int KI_TIMER_DROP_STOPPED = 1002;

// The platform part of a timer: its component and the user's value.
struct kiTimerPeMgt_t {
    peComponentId_t compId;
    void* userData;
};

struct kiTimer_t {
    peObjectType_t objectType;  // "TIME"
    int timerState;
    uint32_t missed;            // periodic expiries while the timeout was still queued
    int fTimeoutMsgOnQueue;
    int type;                   // one-shot or periodic
    uint32_t period;            // ticks, at least 1
    peTaskId_t taskId;          // task the timeouts go to
    peMsgHandle_t timeoutMsg;   // message 0xE001 holding the timer's handle
    std::mutex lock;
    kiTimer_t* next;            // circular list of all timers
    kiTimer_t* prev;
    uint64_t due = UINT64_MAX;  // tick it falls due at; UINT64_MAX: not counting
    peTimerHandle_t handle;
    kiTimerPeMgt_t peMgt;
};

struct kiTimerState;
kiTimerState* kiTimerStateNew();
void kiTimerStateFree(kiTimerState* state);

void kiTimerInit(uint32_t ticksPerSecond);
peTimerHandle_t kiTimerCreate(uint32_t ticks, int type, int startNow, peTaskId_t taskId, peComponentId_t compId,
                              void* userData);
void kiTimerStart(peTimerHandle_t h);
void kiTimerStop(peTimerHandle_t h);
void kiTimerSetPeriod(peTimerHandle_t h, uint32_t ticks, int restart);
void kiTimerDelete(peTimerHandle_t h);
int kiTimerTimeoutCheck(peTimerHandle_t h);
uint32_t kiTimerTakeMissed(peTimerHandle_t h);
kiTimerPeMgt_t* kiTimerGetPeMgt(peTimerHandle_t h);
peTimerHandle_t kiTimerFromMsg(peMsgHandle_t msg);
uint32_t kiTimeToTicks(int unit, uint32_t value);
uint32_t kiTimerGetTicks();
uint32_t kiTimerGetTicksPerSec();
// One tick; tests call it directly when the service threads are off.
void kiTimerTick();
// Wakes the tick thread (the kernel is stopping).
void kiTimerWake();
int kiTimerCount();
void kiTimerReset();
