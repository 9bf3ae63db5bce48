#pragma once
// Kernel start, tasks, kernel threads, the start gate, the global critical section and the clock.

#include "sensor/src/kernel/ki_crit.h"
#include "sensor/src/kernel/pe_queue.h"
#include "sensor/src/kernel/pe_types.h"

#include <condition_variable>
#include <mutex>

// Counting semaphore with bounded waits.
struct kiSema_t {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    int max = 32767;
};
void kiSemaRelease(kiSema_t* s);
// True when a count was taken within the time-out.
bool kiSemaWait(kiSema_t* s, int timeoutMs);

struct kiTask_t {
    peObjectType_t objectType; // "TASK"
    int fAllocated;            // 1 once created
    peTaskId_t taskId;
    const char* name;
    uintptr_t thread;          // identity of the task's thread
    kiSema_t msgSema;          // released when a message is queued
    peMsgQueue_t taskQueue;    // messages from other tasks and threads
    void* pStack;              // no stack object on this platform
    uint32_t stackSize;        // as requested
    peMsgQueue_t localQueue;   // messages between components of this task
    int noWatchdog;
    int wdIndex;
    intptr_t wdKey;
    peComponentId_t activeComp; // component running now, 0xFFF when none
    uint64_t bannerSpace;      // array banner of the next entry
};

typedef void (*kiTaskBody_t)(peTaskId_t taskId);
typedef void (*kiThreadBody_t)(void* argument);

struct kiTaskState;
kiTaskState* kiTaskStateNew();
void kiTaskStateFree(kiTaskState* state);

void kiTaskInit(peTaskId_t maxTaskId);
void kiTaskCreate(const char* name, kiTaskBody_t body, uint32_t stackSize, unsigned priority, peTaskId_t taskId);
void kiTaskCreateThread(const char* name, kiThreadBody_t body, void* argument, uint32_t stackSize, int reserved,
                        unsigned priority, uintptr_t* handleOut);
kiTask_t* kiTaskVerifyIdGetPtr(peTaskId_t taskId);
kiTask_t* kiTaskGetCurrent();
peMsgQueue_t* kiTaskGetLocalQueue(peTaskId_t taskId);
void kiTaskWaitStart();
void kiTaskStartAll();
int kiTaskIsStarted();
int kiTaskCheckStack(peTaskId_t taskId);
void kiTaskShowQueues();
void kiTaskShow();
uint64_t kiGetUsecs();
peTaskId_t kiTaskGetMaxId();

// Thread priority classes the kernel priorities map to.
enum kiThreadPri_t { KI_PRI_IDLE, KI_PRI_BELOW_NORMAL, KI_PRI_NORMAL, KI_PRI_ABOVE_NORMAL, KI_PRI_TIME_CRITICAL };
kiThreadPri_t kiTaskMapPriority(unsigned priority);

// Period of the tick and watchdog threads (10 ms in the daemon); tests may shorten it, or drive
// both by hand (kiTimerTick, kiTaskWdHandler) when the service threads are off.
void kiSetServicePeriodMs(int ms);
int kiGetServicePeriodMs();
void kiSetServiceThreads(int on);
int kiServiceThreadsOn();
// True while the kernel is being torn down; bounded waits return then.
bool kiStopping();
// Adds a routine kiTaskStopAll calls once kiStopping() holds, before it joins the threads: it
// wakes threads that wait without time slices. Added once; taken out when the stop runs it.
struct kiStopWake_t {
    void (*wake)(void* self);  // the routine
    void* self;                // the record it wakes
};
void kiAddStopWake(kiStopWake_t wake);
// Ends every kernel thread: kiStopping() holds from here on.
void kiTaskStopAll();
// Forgets the tasks (their threads ended).
void kiTaskReset();
