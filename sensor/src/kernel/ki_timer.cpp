/*
 * Timers sit in a circular list, each with an absolute due tick and one timeout message allocated
 * in advance. The tick thread, or a tick made by hand, moves the tick count on and posts the
 * message of each timer that has fallen due to its task. kiTimerTimeoutCheck must then be called
 * for that message: it marks it as off the queue and says whether to deliver or drop it. Stopping,
 * restarting or deleting a timer doesn't recall a queued message, so a deleted timer lives on
 * until that check frees it.
 */
#include "sensor/src/kernel/ki_timer.h"

#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_msg.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_comp.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_msg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>

// Locks are taken in the order list, timer, counter; expire() takes the counter lock while the
// other two are held.
struct kiTimerState {
    std::mutex listLock;    // the timer list, the tick count and the tick thread's plan
    std::mutex counterLock; // timer count and missed counts
    std::condition_variable tickCv;
    kiTimer_t* timerList = nullptr;
    uint32_t ticksPerSecond = 100;
    // Atomic because currentTick() also runs without the list lock, as in kiTimerGetTicks.
    std::atomic<uint64_t> tickCount{0};  // ticks applied to the timers
    int timerCount = 0;
    // With the tick thread, ticks are read off the steady clock from the start gate on (0 before
    // it); the thread sleeps until the next timer falls due instead of waking every tick.
    bool clockDriven = false;
    std::atomic<int64_t> clockBaseNs{0};  // 0: not started
    int clockPeriodMs = 10;
    uint64_t wakeTick = UINT64_MAX;       // the tick the thread sleeps until
};

kiTimerState* kiTimerStateNew() { return new kiTimerState; }
void kiTimerStateFree(kiTimerState* state) { delete state; }

namespace {

constexpr auto kIdleWait = std::chrono::seconds(1);

kiTimerState& K() { return *kiParts().timers; }

kiTimer_t* timerOf(peTimerHandle_t h) { return static_cast<kiTimer_t*>(peHandleGetPtr(h, PE_TAG_TIME)); }

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The tick a timer started now counts from.
uint64_t currentTick()
{
    // Without the tick thread, time is just the number of ticks made by hand. With it, 257 ms
    // after the start at 10 ms a tick gives tick 25. Before the start the result is 0, so timers
    // armed early count from the start gate.
    if (!K().clockDriven)
        return K().tickCount;
    const int64_t base = K().clockBaseNs.load();
    return base ? uint64_t(steadyNs() - base) / (uint64_t(K().clockPeriodMs) * 1000000u) : 0;
}

void expire(kiTimer_t* t)
{
    PE_ASSERT(t->timerState != KI_TIMER_STATE_STOPPED);
    PE_ASSERT(t->timerState != KI_TIMER_STATE_DELETED);
    // The next due tick builds on the old one, not on the current tick, so a late wake-up doesn't
    // shift a periodic timer's rhythm.
    t->due = t->type == KI_TIMER_PERIODIC ? t->due + t->period : UINT64_MAX;
    t->timerState = KI_TIMER_STATE_EXPIRED;
    // The single message can't be queued twice. The task is only signalled again, and a periodic
    // timer counts the expiry as missed.
    if (t->fTimeoutMsgOnQueue) {
        kiMsgSignal(t->taskId);
        if (t->type == KI_TIMER_PERIODIC) {
            std::lock_guard<std::mutex> g(K().counterLock);
            t->missed++;
        }
        return;
    }
    // Set before the post, because kiTimerTimeoutCheck asserts the flag before it takes the
    // timer's lock.
    t->fTimeoutMsgOnQueue = 1;
    kiMsgPost(t->timeoutMsg, t->taskId);
}

// Applies every tick up to `now` (list lock held); returns the next tick a timer falls due.
uint64_t advanceTo(uint64_t now)
{
    if (now > K().tickCount)
        K().tickCount = now;
    uint64_t next = UINT64_MAX;
    kiTimer_t* t = K().timerList;
    if (!t)
        return next;
    do {
        std::lock_guard<std::mutex> tg(t->lock);
        // Catches up on every period passed: with period 3, due at 10 and the count at 17, it
        // expires for 10, 13 and 16 and is next due at 19. If no message was queued before, that
        // is one post and two missed.
        while (t->due <= K().tickCount)
            expire(t);
        next = std::min(next, t->due);
        // The guard still refers to the previous timer's mutex, so moving `t` on here doesn't
        // change which lock is released.
        t = t->next;
    } while (t != K().timerList);
    return next;
}

void tickThread(void*)
{
    kiTaskWaitStart();
    // Held except while waiting, so a timer armed or a stop signalled between the plan and the
    // wait isn't overlooked.
    std::unique_lock<std::mutex> g(K().listLock);
    K().clockBaseNs = steadyNs();
    const std::chrono::steady_clock::time_point base{std::chrono::nanoseconds(K().clockBaseNs.load())};
    while (!kiStopping()) {
        K().wakeTick = advanceTo(currentTick());
        // Wakes at least once a second even with nothing due. Otherwise tick 40 at 10 ms means 400
        // ms after the base; an early wake-up just plans again.
        auto until = std::chrono::steady_clock::now() + kIdleWait;
        if (K().wakeTick != UINT64_MAX)
            until = std::min(until, base + std::chrono::milliseconds(int64_t(K().wakeTick) * K().clockPeriodMs));
        K().tickCv.wait_until(g, until);
    }
    K().wakeTick = UINT64_MAX;
}

// Starts `t` counting from now (list and timer locks held); wakes the tick thread when the
// timer falls due before the tick it sleeps until.
void arm(kiTimer_t* t)
{
    // The current tick is rounded down, so the first expiry comes up to one tick sooner than the
    // full period: armed at 19 ms with period 1, it is due at 20 ms.
    t->due = currentTick() + t->period;
    if (K().clockDriven && t->due < K().wakeTick)
        K().tickCv.notify_one();
}

void unlinkTimer(kiTimer_t* t)
{
    // A timer that links to itself is the last one in the ring.
    if (t->next == t) {
        K().timerList = nullptr;
    } else {
        t->prev->next = t->next;
        t->next->prev = t->prev;
        if (K().timerList == t)
            K().timerList = t->next;
    }
    t->next = t->prev = nullptr;
}

// The timer must be unlinked, with its message off the queue and its lock free, as the mutex is
// destroyed here. The destructor is called by hand because the timer was built with placement new
// in pool memory.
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
    K().ticksPerSecond = tps;
    K().timerList = nullptr;
    K().tickCount = 0;
    K().timerCount = 0;
    K().clockBaseNs = 0;
    K().wakeTick = UINT64_MAX;
    // Period and mode are read once, before the thread starts; later changes to the service
    // settings don't reach the timers until the next init.
    K().clockPeriodMs = kiGetServicePeriodMs();
    K().clockDriven = kiServiceThreadsOn() != 0;
    kiAddStopWake({[](void*) { kiTimerWake(); }, nullptr});
    if (K().clockDriven)
        kiTaskCreateThread("KI_TMR", tickThread, nullptr, 0, 0, 20, nullptr);
}

void kiTimerReset()
{
    K().timerList = nullptr;
    K().tickCount = 0;
    K().timerCount = 0;
    K().clockBaseNs = 0;
}

void kiTimerWake()
{
    // Taking the lock first means the tick thread is either waiting or has yet to test
    // kiStopping(), so the notification isn't lost.
    std::lock_guard<std::mutex> g(K().listLock);
    K().tickCv.notify_all();
}

// The low 32 bits only: at 10 ms a tick the value wraps after about 497 days.
uint32_t kiTimerGetTicks() { return static_cast<uint32_t>(currentTick()); }
uint32_t kiTimerGetTicksPerSec() { return K().ticksPerSecond; }
int kiTimerCount() { return K().timerCount; }

void kiTimerTick()
{
    if (!kiTaskIsStarted())
        return;
    std::lock_guard<std::mutex> g(K().listLock);
    advanceTo(K().tickCount + 1);
}

peTimerHandle_t kiTimerCreate(uint32_t ticks, int type, int startNow, peTaskId_t taskId, peComponentId_t compId,
                              void* userData)
{
    PE_ASSERT_T(kiTaskVerifyIdGetPtr(taskId)->fAllocated, "kiTaskVerifyIdGetPtr(taskId)->fAllocated");
    // At least 1, as a periodic timer with period 0 would never move its due tick and advanceTo()
    // would loop forever.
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
    // Allocated now so that an expiry needs no memory. If this or the handle fails, what was
    // obtained is given back and 0 is returned.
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
        // The fields are filled in before the timer joins the list. Its own lock isn't needed for
        // arm(), since the tick thread can't reach it yet and the handle hasn't been returned.
        std::lock_guard<std::mutex> g(K().listLock);
        if (startNow)
            arm(t);
        if (!K().timerList) {
            t->next = t->prev = t;
        } else {
            // Goes in between the old tail and the old head, then becomes the head.
            t->next = K().timerList;
            t->prev = K().timerList->prev;
            K().timerList->prev->next = t;
            K().timerList->prev = t;
        }
        K().timerList = t;
    }
    std::lock_guard<std::mutex> g(K().counterLock);
    K().timerCount++;
    return t->handle;
}

void kiTimerStart(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(K().listLock);
    std::lock_guard<std::mutex> tg(t->lock);
    // A running timer isn't restarted, and neither is an expired one whose message is still
    // unchecked; kiTimerSetPeriod stops it first for that reason.
    if (t->timerState == KI_TIMER_STATE_RUNNING || t->timerState == KI_TIMER_STATE_EXPIRED)
        return;
    PE_ASSERT(t->timerState == KI_TIMER_STATE_STOPPED);
    t->missed = 0;
    t->timerState = KI_TIMER_STATE_RUNNING;
    arm(t);
}

// Leaves the tick thread's plan alone: it may wake for the old due tick, find nothing to expire
// and plan again.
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
    // A second delete is accepted while the message is still queued, since the timer then still
    // exists.
    if (t->timerState == KI_TIMER_STATE_DELETED) {
        PE_ASSERT(t->fTimeoutMsgOnQueue == 1);
        return;
    }
    bool freeNow;
    {
        std::lock_guard<std::mutex> g(K().listLock);
        std::lock_guard<std::mutex> tg(t->lock);
        t->due = UINT64_MAX;
        unlinkTimer(t);
        t->timerState = KI_TIMER_STATE_DELETED;
        // Decided under both locks: once unlinked, the timer can't expire again, so the flag can't
        // become set afterwards. The freeing waits until the locks are released.
        freeNow = !t->fTimeoutMsgOnQueue;
    }
    {
        std::lock_guard<std::mutex> g(K().counterLock);
        K().timerCount--;
    }
    if (freeNow)
        freeTimer(t);
}

int kiTimerTimeoutCheck(peTimerHandle_t h)
{
    kiTimer_t* t = static_cast<kiTimer_t*>(peHandleObject(h));
    PE_ASSERT(t->fTimeoutMsgOnQueue);
    // A one-shot goes back to stopped and can be started again. One that was stopped, restarted or
    // deleted since its expiry takes the path below.
    if (t->type == KI_TIMER_ONESHOT && t->timerState == KI_TIMER_STATE_EXPIRED) {
        std::lock_guard<std::mutex> g(t->lock);
        t->fTimeoutMsgOnQueue = 0;
        t->timerState = KI_TIMER_STATE_STOPPED;
        return KI_TIMER_DELIVER;
    }
    int state;
    {
        // The state is copied so that the lock is free before freeTimer() destroys it. An expired
        // periodic timer only returns to running, as expire() has already set its next due tick.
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
        // The timer was stopped and restarted after this message was posted, so the timeout
        // belongs to the earlier run.
        return KI_TIMER_DROP_RUNNING;
    case KI_TIMER_STATE_DELETED:
        // The timer, its handle and the message itself are gone after this.
        freeTimer(t);
        return KI_TIMER_DROP_DELETED;
    default:
        peFatalError(__FILE__, __LINE__, 0, "Invalid Timer State");
    }
}

// Reads and clears in one step under the counter lock, so an expiry counted meanwhile shows up in
// the next call.
uint32_t kiTimerTakeMissed(peTimerHandle_t h)
{
    kiTimer_t* t = timerOf(h);
    std::lock_guard<std::mutex> g(K().counterLock);
    uint32_t n = t->missed;
    t->missed = 0;
    return n;
}

kiTimerPeMgt_t* kiTimerGetPeMgt(peTimerHandle_t h) { return &timerOf(h)->peMgt; }

peTimerHandle_t kiTimerFromMsg(peMsgHandle_t msg)
{
    peTimerHandle_t h;
    // Reads back the handle that kiTimerCreate copied into the message data.
    std::memcpy(&h, peMsgPtrLocked(msg)->body + peMsgPtrLocked(msg)->msgDataOffset, 4);
    return h;
}

// Units 1, 2 and 3 are microseconds, milliseconds and seconds; others give 0. Division rounds
// down: at 100 ticks a second 25 ms gives 2 and 9 ms gives 0, which kiTimerCreate raises to 1. The
// product is 32 bits wide, so at that rate values up to 42949672 fit.
uint32_t kiTimeToTicks(int unit, uint32_t value)
{
    switch (unit) {
    case 1:
        return value * K().ticksPerSecond / 1000000u;
    case 2:
        return value * K().ticksPerSecond / 1000u;
    case 3:
        return value * K().ticksPerSecond;
    default:
        return 0;
    }
}
