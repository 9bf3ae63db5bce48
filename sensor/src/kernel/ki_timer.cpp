#include "sensor/src/kernel/ki_timer.h"

#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>

namespace {

std::mutex listLock;    // the timer list, the tick count and the tick thread's plan
std::mutex counterLock; // timer count and missed counts
std::condition_variable tickCv;
kiTimer_t* timerList = nullptr;
uint32_t ticksPerSecond = 100;
std::atomic<uint64_t> tickCount{0};  // ticks applied to the timers
int timerCount = 0;
// With the tick thread, ticks are read off the steady clock from the start gate on (0 before it);
// the thread sleeps until the next timer falls due instead of waking every tick.
bool clockDriven = false;
std::atomic<int64_t> clockBaseNs{0};  // 0: not started
int clockPeriodMs = 10;
uint64_t wakeTick = UINT64_MAX;       // the tick the thread sleeps until
constexpr auto kIdleWait = std::chrono::seconds(1);

kiTimer_t* timerOf(peTimerHandle_t h) { return static_cast<kiTimer_t*>(peHandleGetPtr(h, PE_TAG_TIME)); }

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The tick a timer started now counts from.
uint64_t currentTick()
{
    if (!clockDriven)
        return tickCount;
    const int64_t base = clockBaseNs.load();
    return base ? uint64_t(steadyNs() - base) / (uint64_t(clockPeriodMs) * 1000000u) : 0;
}

void expire(kiTimer_t* t)
{
    PE_ASSERT(t->timerState != KI_TIMER_STATE_STOPPED);
    PE_ASSERT(t->timerState != KI_TIMER_STATE_DELETED);
    t->due = t->type == KI_TIMER_PERIODIC ? t->due + t->period : UINT64_MAX;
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

// Applies every tick up to `now` (list lock held); returns the next tick a timer falls due.
uint64_t advanceTo(uint64_t now)
{
    if (now > tickCount)
        tickCount = now;
    uint64_t next = UINT64_MAX;
    kiTimer_t* t = timerList;
    if (!t)
        return next;
    do {
        std::lock_guard<std::mutex> tg(t->lock);
        while (t->due <= tickCount)
            expire(t);
        next = std::min(next, t->due);
        t = t->next;
    } while (t != timerList);
    return next;
}

void tickThread(void*)
{
    kiTaskWaitStart();
    std::unique_lock<std::mutex> g(listLock);
    clockBaseNs = steadyNs();
    const std::chrono::steady_clock::time_point base{std::chrono::nanoseconds(clockBaseNs.load())};
    while (!kiStopping()) {
        wakeTick = advanceTo(currentTick());
        auto until = std::chrono::steady_clock::now() + kIdleWait;
        if (wakeTick != UINT64_MAX)
            until = std::min(until, base + std::chrono::milliseconds(int64_t(wakeTick) * clockPeriodMs));
        tickCv.wait_until(g, until);
    }
    wakeTick = UINT64_MAX;
}

// Starts `t` counting from now (list and timer locks held); wakes the tick thread when the
// timer falls due before the tick it sleeps until.
void arm(kiTimer_t* t)
{
    t->due = currentTick() + t->period;
    if (clockDriven && t->due < wakeTick)
        tickCv.notify_one();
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
    clockBaseNs = 0;
    wakeTick = UINT64_MAX;
    clockPeriodMs = kiGetServicePeriodMs();
    clockDriven = kiServiceThreadsOn() != 0;
    if (clockDriven)
        kiTaskCreateThread("KI_TMR", tickThread, nullptr, 0, 0, 20, nullptr);
    kiTaskWdInit();
}

void kiTimerReset()
{
    timerList = nullptr;
    tickCount = 0;
    timerCount = 0;
    clockBaseNs = 0;
}

void kiTimerWake()
{
    std::lock_guard<std::mutex> g(listLock);
    tickCv.notify_all();
}

uint32_t kiTimerGetTicks() { return static_cast<uint32_t>(currentTick()); }
uint32_t kiTimerGetTicksPerSec() { return ticksPerSecond; }
int kiTimerCount() { return timerCount; }

void kiTimerTick()
{
    if (!kiTaskIsStarted())
        return;
    std::lock_guard<std::mutex> g(listLock);
    advanceTo(tickCount + 1);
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
    {
        std::lock_guard<std::mutex> g(listLock);
        if (startNow)
            arm(t);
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
    std::lock_guard<std::mutex> g(listLock);
    std::lock_guard<std::mutex> tg(t->lock);
    if (t->timerState == KI_TIMER_STATE_RUNNING || t->timerState == KI_TIMER_STATE_EXPIRED)
        return;
    PE_ASSERT(t->timerState == KI_TIMER_STATE_STOPPED);
    t->missed = 0;
    t->timerState = KI_TIMER_STATE_RUNNING;
    arm(t);
}

void kiTimerStop(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(t->lock);
    if (t->timerState != KI_TIMER_STATE_STOPPED) {
        t->due = UINT64_MAX;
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
        t->due = UINT64_MAX;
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
