#include "sensor/src/kernel/ki_timer.h"

#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

std::mutex listLock;    // the timer list
std::mutex counterLock; // timer count and missed counts
kiTimer_t* timerList = nullptr;
uint32_t ticksPerSecond = 100;
std::atomic<uint32_t> tickCount{0};
int timerCount = 0;

kiTimer_t* timerOf(peTimerHandle_t h) { return static_cast<kiTimer_t*>(peHandleGetPtr(h, PE_TAG_TIME)); }

void tickThread(void*)
{
    while (!kiStopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kiGetServicePeriodMs()));
        kiTimerTick();
    }
}

void expire(kiTimer_t* t)
{
    PE_ASSERT(t->timerState != KI_TIMER_STATE_STOPPED);
    PE_ASSERT(t->timerState != KI_TIMER_STATE_DELETED);
    if (t->type == KI_TIMER_PERIODIC)
        t->remaining = t->period;
    t->timerState = KI_TIMER_STATE_EXPIRED;
    if (t->fTimeoutMsgOnQueue) {
        kiMsgSignal(t->taskId);
        if (t->type == KI_TIMER_PERIODIC) {
            std::lock_guard<std::mutex> g(counterLock);
            t->missed++;
        }
        return;
    }
    t->fTimeoutMsgOnQueue = 1;
    kiMsgPost(t->timeoutMsg, t->taskId);
}

void unlinkTimer(kiTimer_t* t)
{
    if (t->next == t) {
        timerList = nullptr;
    } else {
        t->prev->next = t->next;
        t->next->prev = t->prev;
        if (timerList == t)
            timerList = t->next;
    }
    t->next = t->prev = nullptr;
}

void freeTimer(kiTimer_t* t)
{
    peMsg_t* m = peMsgPtrLocked(t->timeoutMsg);
    m->msgId = KI_MSG_TIMER_FREED;
    m->msgFlags &= ~1u;
    peMsgFreeInternal(t->timeoutMsg);
    peHandleRelease(t->handle);
    t->objectType = PE_TAG_FREE;
    t->~kiTimer_t();
    kiMemFree(t);
}

} // namespace

void kiTimerInit(uint32_t tps)
{
    ticksPerSecond = tps;
    timerList = nullptr;
    tickCount = 0;
    timerCount = 0;
    if (kiServiceThreadsOn())
        kiTaskCreateThread("KI_TMR", tickThread, nullptr, 0, 0, 20, nullptr);
    kiTaskWdInit();
}

void kiTimerReset()
{
    timerList = nullptr;
    tickCount = 0;
    timerCount = 0;
}

uint32_t kiTimerGetTicks() { return tickCount; }
uint32_t kiTimerGetTicksPerSec() { return ticksPerSecond; }
int kiTimerCount() { return timerCount; }

void kiTimerTick()
{
    if (!kiTaskIsStarted())
        return;
    std::lock_guard<std::mutex> g(listLock);
    tickCount++;
    kiTimer_t* t = timerList;
    if (!t)
        return;
    do {
        std::lock_guard<std::mutex> tg(t->lock);
        if (t->remaining && --t->remaining == 0)
            expire(t);
        t = t->next;
    } while (t != timerList);
}

peTimerHandle_t kiTimerCreate(uint32_t ticks, int type, int startNow, peTaskId_t taskId, peComponentId_t compId,
                              void* userData)
{
    PE_ASSERT_T(kiTaskVerifyIdGetPtr(taskId)->fAllocated, "kiTaskVerifyIdGetPtr(taskId)->fAllocated");
    if (ticks == 0)
        ticks = 1;
    peMemPoolId_t poolId = peComponentGetPoolId(compId);
    void* mem = kiMemAlloc(sizeof(kiTimer_t), poolId);
    if (!mem)
        return 0;
    auto* t = new (mem) kiTimer_t{};
    t->objectType = PE_TAG_TIME;
    t->handle = peHandleAlloc(t, PE_TAG_TIME, compId);
    void* data = nullptr;
    t->timeoutMsg = t->handle ? peMsgAllocInternal(KI_MSG_TIMEOUT, 4, compId, poolId, 0, &data) : 0;
    if (!t->handle || !t->timeoutMsg) {
        if (t->handle)
            peHandleRelease(t->handle);
        t->~kiTimer_t();
        kiMemFree(mem);
        return 0;
    }
    std::memcpy(data, &t->handle, 4);
    t->type = type;
    t->period = ticks;
    t->taskId = taskId;
    t->peMgt.compId = compId;
    t->peMgt.userData = userData;
    t->timerState = startNow ? KI_TIMER_STATE_RUNNING : KI_TIMER_STATE_STOPPED;
    t->remaining = startNow ? ticks : 0;
    {
        std::lock_guard<std::mutex> g(listLock);
        if (!timerList) {
            t->next = t->prev = t;
        } else {
            t->next = timerList;
            t->prev = timerList->prev;
            timerList->prev->next = t;
            timerList->prev = t;
        }
        timerList = t;
    }
    std::lock_guard<std::mutex> g(counterLock);
    timerCount++;
    return t->handle;
}

void kiTimerStart(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(t->lock);
    if (t->timerState == KI_TIMER_STATE_RUNNING || t->timerState == KI_TIMER_STATE_EXPIRED)
        return;
    PE_ASSERT(t->timerState == KI_TIMER_STATE_STOPPED);
    t->missed = 0;
    t->timerState = KI_TIMER_STATE_RUNNING;
    t->remaining = t->period;
}

void kiTimerStop(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(t->lock);
    if (t->timerState != KI_TIMER_STATE_STOPPED) {
        t->remaining = 0;
        t->timerState = KI_TIMER_STATE_STOPPED;
    }
}

void kiTimerSetPeriod(peTimerHandle_t h, uint32_t ticks, int restart)
{
    kiTimer_t* t = timerOf(h);
    PE_ASSERT(t->timerState != KI_TIMER_STATE_DELETED);
    kiTimerStop(h);
    t->period = ticks ? ticks : 1;
    if (restart)
        kiTimerStart(h);
}

void kiTimerDelete(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    if (t->timerState == KI_TIMER_STATE_DELETED) {
        PE_ASSERT(t->fTimeoutMsgOnQueue == 1);
        return;
    }
    bool freeNow;
    {
        std::lock_guard<std::mutex> g(listLock);
        std::lock_guard<std::mutex> tg(t->lock);
        t->remaining = 0;
        unlinkTimer(t);
        t->timerState = KI_TIMER_STATE_DELETED;
        freeNow = !t->fTimeoutMsgOnQueue;
    }
    {
        std::lock_guard<std::mutex> g(counterLock);
        timerCount--;
    }
    if (freeNow)
        freeTimer(t);
}

int kiTimerTimeoutCheck(peTimerHandle_t h)
{
    kiTimer_t* t = static_cast<kiTimer_t*>(peHandleObject(h));
    PE_ASSERT(t->fTimeoutMsgOnQueue);
    if (t->type == KI_TIMER_ONESHOT && t->timerState == KI_TIMER_STATE_EXPIRED) {
        std::lock_guard<std::mutex> g(t->lock);
        t->fTimeoutMsgOnQueue = 0;
        t->timerState = KI_TIMER_STATE_STOPPED;
        return KI_TIMER_DELIVER;
    }
    int state;
    {
        std::lock_guard<std::mutex> g(t->lock);
        t->fTimeoutMsgOnQueue = 0;
        state = t->timerState;
        if (state == KI_TIMER_STATE_EXPIRED)
            t->timerState = KI_TIMER_STATE_RUNNING;
    }
    switch (state) {
    case KI_TIMER_STATE_EXPIRED:
        return KI_TIMER_DELIVER;
    case KI_TIMER_STATE_STOPPED:
        return KI_TIMER_DROP_STOPPED;
    case KI_TIMER_STATE_RUNNING:
        return KI_TIMER_DROP_RUNNING;
    case KI_TIMER_STATE_DELETED:
        freeTimer(t);
        return KI_TIMER_DROP_DELETED;
    default:
        peFatalError(__FILE__, __LINE__, 0, "Invalid Timer State");
    }
}

uint32_t kiTimerTakeMissed(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(counterLock);
    uint32_t n = t->missed;
    t->missed = 0;
    return n;
}

kiTimerPeMgt_t* kiTimerGetPeMgt(peTimerHandle_t h) { return &timerOf(h)->peMgt; }

peTimerHandle_t kiTimerFromMsg(peMsgHandle_t msg)
{
    peTimerHandle_t h;
    std::memcpy(&h, peMsgPtrLocked(msg)->body + peMsgPtrLocked(msg)->msgDataOffset, 4);
    return h;
}

uint32_t kiTimeToTicks(int unit, uint32_t value)
{
    switch (unit) {
    case 1:
        return value * ticksPerSecond / 1000000u;
    case 2:
        return value * ticksPerSecond / 1000u;
    case 3:
        return value * ticksPerSecond;
    default:
        return 0;
    }
}
