/*
 * Time is counted in quarter seconds: a kick stamps the thread's table entry with the current
 * count, and the handler compares those stamps with it. A handler step looks at a single entry;
 * one more than 7 seconds late makes it judge the whole table, log the late entries and possibly
 * raise the fatal error. Steps come from the service thread or are made by hand. A thread must
 * register before it kicks, since the kick is checked against the index and key handed out then.
 */
#include "sensor/src/kernel/ki_taskwd.h"

#include "sensor/src/kernel/KernelSink.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_log.h"
#include "sensor/src/kernel/ki_task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct kiWdState {
    kiWdEntry_t wdTaskMgt[KI_WD_MAX_TASKS];
    std::atomic<uint32_t> numWdTask{0};
    std::atomic<uint32_t> quarterSecs{0};
    // Steps since the last quarter second, passes still to run and the next entry to look at. Only
    // the handler and the reset touch these three, so they are plain integers.
    uint32_t callCount = 0;
    uint32_t passesOwed = 0;
    uint32_t position = 0;
    std::atomic<int> logOnly{0};
    std::atomic<const kiWdChipClock_t*> chipNow{nullptr};  // set once the card part of the system exists
    std::mutex wakeLock;
    std::condition_variable wakeCv;
};

kiWdState* kiWdStateNew() { return new kiWdState; }
void kiWdStateFree(kiWdState* state) { delete state; }

namespace {

constexpr int kStepsPerWake = 25;

kiWdState& W() { return *kiParts().watchdog; }

void wdThread(void*)
{
    kiTaskWaitStart();
    if (kiStopping())
        return;
    kiParts().sink->addDumpStep({[](void*) { kiTaskWdShow(); }, nullptr});
    // A quarter second's steps at once, four wake-ups a second instead of one a step; a pass
    // over the entries then runs within one wake-up.
    const auto period = std::chrono::milliseconds(kiGetServicePeriodMs());
    auto next = std::chrono::steady_clock::now();
    // The lock is held from the kiStopping() test into the wait, and kiTaskWdWake notifies under
    // it, so a stop can't fall between the two unnoticed.
    std::unique_lock<std::mutex> g(W().wakeLock);
    while (!kiStopping()) {
        next += kStepsPerWake * period;
        W().wakeCv.wait_until(g, next, [] { return kiStopping(); });
        if (kiStopping())
            break;
        const auto now = std::chrono::steady_clock::now();
        // With 10 ms steps a wake-up is due every 250 ms. Waking over 500 ms late restarts the
        // schedule from now; a smaller delay is made up by shorter waits.
        if (now - next > 2 * kStepsPerWake * period)
            next = now;  // after a stall, no burst of steps to catch up
        g.unlock();
        for (int i = 0; i < kStepsPerWake; i++)
            kiTaskWdHandler();
        g.lock();
    }
}

void checkAll()
{
    uint32_t now = W().quarterSecs;
    uint32_t slow = 0, normal = 0;
    uint32_t n = W().numWdTask;
    for (uint32_t i = 0; i < n; i++) {
        kiWdEntry_t& e = W().wdTaskMgt[i];
        // Unsigned subtraction keeps the age right when the quarter-second count wraps.
        uint32_t late = now - e.lastKick;
        uint32_t limit = e.pri == -1 ? 28 : 14;
        if (late < limit)
            continue;
        // An entry that stays late is logged again only after another full limit (7 seconds for
        // class -1, else 3.5). An age of 30 prints as 7.50.
        if (now - e.lastReport >= limit) {
            e.lastReport = now;
            kiLog(0, "Task Watchdog detected deliquent task %s by %d.%d secs (pri=%d)", e.name,
                         (int)(late / 4), (int)(late % 4) * 25, e.pri);
        }
        if (e.pri == 0) {
            if (late > slow)
                slow = late;
        } else if (e.pri != -1) {
            if (late > normal)
                normal = late;
        }
    }
    // A normal task must be over 7 seconds late and 1.5 seconds later than the most overdue slow
    // task: 30 against 24 fires, 30 against 25 does not. A slow task fires by itself only beyond
    // 60 seconds.
    if ((normal > 28 && normal >= slow + 6) || slow > 240) {
        if (W().logOnly) {
            kiLog(0, "TASK WATCHDOG (log only)");
            return;
        }
        peFatalError(__FILE__, __LINE__, 0, "TASK WATCHDOG");
    }
}

} // namespace

void kiTaskWdWake()
{
    std::lock_guard<std::mutex> g(W().wakeLock);
    W().wakeCv.notify_all();
}

void kiTaskWdSetLogOnly(int on) { W().logOnly = on; }
int kiTaskWdLogOnly() { return W().logOnly; }
void kiTaskWdSetChipTimer(const kiWdChipClock_t* clock) { W().chipNow = clock; }

// Entries beyond the count are ignored, so the table needs no clearing. Log-only mode and the chip
// clock keep their settings.
void kiTaskWdReset()
{
    W().numWdTask = 0;
    W().quarterSecs = 0;
    W().callCount = W().passesOwed = W().position = 0;
}

void kiTaskWdInit()
{
    kiAddStopWake({[](void*) { kiTaskWdWake(); }, nullptr});
    if (kiServiceThreadsOn())
        kiTaskCreateThread("KI_WD_TMR", wdThread, nullptr, 0, 0, 20, nullptr);
}

int kiTaskWdRegister(int* indexOut, intptr_t* keyOut, const char* name, int pri)
{
    int level = kiCritEnter();
    uint32_t n = W().numWdTask;
    if (n >= (uint32_t)KI_WD_MAX_TASKS) {
        kiCritLeave(level);
        peFatalError(__FILE__, __LINE__, 0, "numWdTask < (30)");
    }
    kiWdEntry_t& e = W().wdTaskMgt[n];
    e.lastKick = W().quarterSecs;
    // Backdated by the longest limit so that the first late report isn't held back; at count 0
    // this wraps, and the subtraction in checkAll still yields 28.
    e.lastReport = W().quarterSecs - 28;
    e.name = name;
    e.pri = pri;
    e.tstmp = 0;
    // Raised last: the handler reads the table without the critical section and must not see a
    // half-filled entry.
    W().numWdTask = n + 1;
    kiCritLeave(level);
    *indexOut = (int)n;
    *keyOut = reinterpret_cast<intptr_t>(&W().wdTaskMgt[n]);
    return KI_WD_KICK_PERIOD_MS;
}

void kiTaskWdKick(int index, intptr_t key)
{
    // Thread priorities are not raised on this platform, so there is no start priority to restore.
    PE_ASSERT_T(index < KI_WD_MAX_TASKS, "index < (30)");
    PE_ASSERT_T(index >= 0 && index < (int)W().numWdTask, "index < (int) numWdTask");
    // The key is the entry's own address, so an index paired with another task's key is caught
    // here.
    PE_ASSERT_T(key == reinterpret_cast<intptr_t>(&W().wdTaskMgt[index]), "key == ((int)&(wdTaskMgt[index]))");
    W().wdTaskMgt[index].lastKick = W().quarterSecs;
    // Loaded once, so the null test and the call use the same pointer.
    const kiWdChipClock_t* const clock = W().chipNow.load();
    W().wdTaskMgt[index].tstmp = clock ? clock->now(clock->self) : 0;
}

void kiTaskWdHandler()
{
    if (++W().callCount >= 25) {
        W().callCount = 0;
        uint32_t q = ++W().quarterSecs;
        // One pass over the table is owed per second; more than one owed means the previous pass
        // hasn't finished.
        if (q % 4 == 0) {
            if (++W().passesOwed > 1)
                kiLog(0, "kiTaskWdHandler: Warning!  WD is falling behind in checking tasks\n");
        }
    }
    if (W().passesOwed == 0)
        return;
    // The wrap ends a pass, yet this step still goes on to look at entry 0.
    if (W().position >= W().numWdTask) {
        W().passesOwed--;
        W().position = 0;
    }
    if (W().numWdTask == 0)
        return;
    if (W().quarterSecs - W().wdTaskMgt[W().position].lastKick > 28)
        checkAll();
    W().position++;
}

void kiTaskWdShow()
{
    uint32_t now = W().quarterSecs;
    const kiWdChipClock_t* const chip = W().chipNow.load();
    for (uint32_t i = 0; i < W().numWdTask; i++) {
        kiWdEntry_t& e = W().wdTaskMgt[i];
        if (i == 0)
            kiLog(0, "WdTask %s last=%u pri=%d tstmp=%u now=%u", e.name, now - e.lastKick, e.pri,
                         e.tstmp, chip ? chip->now(chip->self) : 0u);
        else
            kiLog(0, "WdTask %s last=%u pri=%d tstmp=%u", e.name, now - e.lastKick, e.pri,
                         e.tstmp);
    }
}
