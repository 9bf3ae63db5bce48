/*
 * Checks timers, the start gate, thread creation and the basic kernel calls. TaskTimerTest runs
 * without the tick thread and moves time on by calling kiTimerTick itself, so expiries fall on
 * known ticks; ClockTimerTest uses the real tick thread. The component under test counts its
 * timeouts and marker messages in comp, which the test thread polls through atomics. Blocking its
 * task lets timeouts pile up in the queue, and a marker sent after the release shows when
 * everything queued before it has been handled.
 */
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <atomic>
#include <thread>

namespace {

alignas(8) uint8_t msgArea[64 * 1024];

constexpr uint32_t MSG_BLOCK = 0x10;
constexpr uint32_t MSG_MARK = 0x11;

struct TimerComp {
    std::atomic<bool> blocked{false};
    std::atomic<bool> release{false};
    std::atomic<int> periodicHits{0};
    std::atomic<int> oneShotHits{0};
    std::atomic<int> marks{0};
    std::atomic<uint32_t> missed{0};
    std::atomic<uint32_t> periodicTicks[8] = {};  // the tick of each of the first periodic timeouts
    std::atomic<uint32_t> oneShotTick{0};
    peTimerHandle_t periodic = 0;
    peTimerHandle_t oneShot = 0;
};

TimerComp comp;

int compInit(peComponentId_t id, void*)
{
    // The periodic timer runs from creation with a period of 5 ticks; the one-shot of 3 ticks is
    // created stopped, and tests start it themselves.
    comp.periodic = peTimerCreate(5, KI_TIMER_PERIODIC, 1, id, nullptr);
    comp.oneShot = peTimerCreate(3, KI_TIMER_ONESHOT, 0, id, &comp);
    return 0;
}

void compMsg(peComponentId_t, void*, peMsgHandle_t h)
{
    if (peMsgGetId(h) == MSG_BLOCK) {
        comp.blocked = true;
        waitUntil([] { return comp.release.load(); });
        comp.blocked = false;
    } else {
        comp.marks++;
    }
    peMsgFree(h);
}

void compTimeout(peComponentId_t, void*, peTimerHandle_t t)
{
    if (t == comp.periodic) {
        // Taking the missed count also clears it, so a later timeout reports just what was missed
        // since this one.
        comp.missed = kiTimerTakeMissed(t);
        const int hit = comp.periodicHits;
        if (hit < 8)
            comp.periodicTicks[hit] = peGetSysTicks();
        // Counted after the tick is stored: a test that sees the new count can already read the
        // entry it stands for.
        comp.periodicHits++;
    } else {
        EXPECT_EQ(peTimerGetUserData(t), &comp);
        comp.oneShotTick = peGetSysTicks();
        comp.oneShotHits++;
    }
}

const peComponentDef_t compDef = {compInit, compMsg, compTimeout};

class TaskTimerTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The fields are set back before the platform starts, while no task can be touching them.
        comp.blocked = comp.release = false;
        comp.periodicHits = comp.oneShotHits = comp.marks = 0;
        comp.missed = 0;
        startLog();
        startPlatform(false);
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Msgs", msgArea, sizeof msgArea, 5, 1, peMsgTotalSize(256));
        peTaskCreate("T1", 0, 10, 1, 1);
        peComponentRegister(5, &compDef, 1, 5, "TST", nullptr);
        // A component without a task, in whose name the test thread may allocate and send.
        peComponentRegister(6, nullptr, PE_TASK_ID_NONE, 5, "SENDER", nullptr);
        peStart();
    }

    void send(uint32_t id)
    {
        void* d = nullptr;
        peMsgHandle_t h = peMsgAlloc(id, 0, 6, &d);
        ASSERT_NE(h, 0u);
        peMsgSend(h, 5);
    }

    // Returns once the task sits inside compMsg, so whatever is queued from here on waits for the
    // release.
    void block()
    {
        comp.release = false;
        send(MSG_BLOCK);
        ASSERT_TRUE(waitUntil([] { return comp.blocked.load(); }));
    }

    // Releases the task and waits until it handled everything queued before a marker.
    void releaseAndSettle()
    {
        // Read before the marker is sent; read afterwards it might already include the marker, and
        // the wait would not end. With a task that isn't blocked this is a plain flush of its
        // queue.
        int before = comp.marks;
        comp.release = true;
        send(MSG_MARK);
        ASSERT_TRUE(waitUntil([&] { return comp.marks > before; }));
    }

    static void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            kiTimerTick();
    }
};

TEST_F(TaskTimerTest, PeriodicTimerOfBlockedTaskReportsMissedTicks)
{
    block();
    ticks(5);  // expires and queues its timeout
    // Ticks 6 to 17 hold the expiries at 10 and 15. The first timeout is still queued, so they add
    // to its missed count and queue nothing of their own.
    ticks(12); // two more expiries while the timeout waits
    releaseAndSettle();
    EXPECT_EQ(comp.periodicHits, 1);
    EXPECT_EQ(comp.missed, 2u);
    // The period is not shifted by the delay: the next expiry is at tick 20, the third of these
    // five.
    ticks(5);
    ASSERT_TRUE(waitUntil([] { return comp.periodicHits == 2; }));
    EXPECT_EQ(comp.missed, 0u);
}

TEST_F(TaskTimerTest, OneShotFiresOnceAndCanBeRearmed)
{
    // With the periodic timer stopped, the one-shot is the only source of timeouts in this test.
    kiTimerStop(comp.periodic);
    kiTimerStart(comp.oneShot);
    ticks(3);
    ASSERT_TRUE(waitUntil([] { return comp.oneShotHits == 1; }));
    // Twenty idle ticks are more than six of its periods; the flush afterwards makes sure that a
    // stray timeout would have been counted.
    ticks(20);
    releaseAndSettle();
    EXPECT_EQ(comp.oneShotHits, 1);
    kiTimerStart(comp.oneShot);
    ticks(3);
    ASSERT_TRUE(waitUntil([] { return comp.oneShotHits == 2; }));
}

TEST_F(TaskTimerTest, TimerStoppedAfterExpiryDeliversNothing)
{
    kiTimerStop(comp.periodic);
    kiTimerStart(comp.oneShot);
    block();
    ticks(3);
    // The timeout already waits in the queue when the timer is stopped, and must be discarded when
    // the task takes it.
    kiTimerStop(comp.oneShot);
    releaseAndSettle();
    EXPECT_EQ(comp.oneShotHits, 0);
}

TEST_F(TaskTimerTest, DeletedTimerIsFreedWhenItsQueuedTimeoutIsTaken)
{
    kiTimerStop(comp.oneShot);
    int timers = kiTimerCount();
    uint32_t msgs = peMsgCount();
    uint32_t handles = peHandleFreeCount();
    block();
    ticks(5);
    kiTimerDelete(comp.periodic);
    EXPECT_EQ(kiTimerCount(), timers - 1);
    // Queueing the timeout used no further handle, since the timer's message existed before the
    // expiry. That leaves one handle less than at the start, the one of the blocking message.
    EXPECT_EQ(peHandleFreeCount(), handles - 1) << "the blocking message; the timer is held until its timeout is taken";
    releaseAndSettle();
    EXPECT_EQ(comp.periodicHits, 0);
    // The blocking message has returned its handle, and the timer and its own message give back
    // one each, so there are two more than at the start. That message also explains the count of
    // messages minus one.
    EXPECT_EQ(peHandleFreeCount(), handles + 2) << "timer and its timeout message";
    EXPECT_EQ(peMsgCount(), msgs - 1);
}

// With the tick thread, which sleeps until a timer falls due: ticks count on the clock from the
// start gate (not from creation), no timeout comes early, a one-shot started while the thread
// sleeps fires once.
class ClockTimerTest : public KernelTest {};

TEST_F(ClockTimerTest, TimersFallDueOnTheClockFromTheStartGate)
{
    comp.periodicHits = comp.oneShotHits = comp.marks = 0;
    for (auto& t : comp.periodicTicks)
        t = 0;
    startLog();
    startPlatform(true);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Msgs", msgArea, sizeof msgArea, 5, 1, peMsgTotalSize(256));
    peTaskCreate("T1", 0, 10, 1, 1);
    peComponentRegister(5, &compDef, 1, 5, "TST", nullptr);
    // 80 ms are eight ticks at 100 a second, more than one period of 5. If ticks counted from
    // creation, the first timeout would come too early for the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the periodic timer waits at the gate
    peStart();
    ASSERT_TRUE(waitUntil([] { return comp.periodicHits >= 2; }));
    const uint32_t started = peGetSysTicks();
    kiTimerStart(comp.oneShot);
    ASSERT_TRUE(waitUntil([] { return comp.periodicHits >= 6 && comp.oneShotHits >= 1; }));
    // Timeout k is due at tick 5 * (k + 1): 5, 10, 15 and so on. Being late is allowed on a busy
    // machine, being early is not.
    for (int k = 0; k < 6; k++)
        EXPECT_GE(comp.periodicTicks[k], 5u * (k + 1)) << "periodic timeout " << k;
    EXPECT_GE(comp.oneShotTick, started + 3);
    EXPECT_EQ(comp.oneShotHits, 1);
}

// Threads started back to back, each creator's frame reused at once: a new thread must be done
// with its start record before its creator may return (sanitizers see any late touch).
std::atomic<int> burstRan{0};

// Kept out of line so that its frame lies where the frame of the thread-creating call just was;
// volatile keeps the writes from being dropped.
__attribute__((noinline)) void scribbleStack()
{
    volatile unsigned char area[2048];
    for (size_t i = 0; i < sizeof area; ++i)
        area[i] = 0xA5;
}

class ThreadStartTest : public KernelTest {};

TEST_F(ThreadStartTest, ABurstOfThreadsLeavesTheCreatorsStackAlone)
{
    startPlatform(false);
    burstRan = 0;
    constexpr int kThreads = 200;
    for (int i = 0; i < kThreads; ++i) {
        kiTaskCreateThread("BURST", [](void*) { burstRan++; }, nullptr, 0, 0, 10, nullptr);
        scribbleStack();
    }
    // A thread that read its start record after the overwrite would find 0xA5 bytes instead of its
    // function, and the count would fall short.
    EXPECT_TRUE(waitUntil([] { return burstRan == kThreads; }));
}

TEST_F(TaskTimerTest, TimeConversions)
{
    struct {
        int unit;
        uint32_t value;
        uint32_t ticks;
    } cases[] = {{2, 250, 25}, {1, 5000, 0}, {1, 20000, 2}, {3, 7, 700}, {4, 10, 0}};
    for (auto& c : cases)
        EXPECT_EQ(peTimeToTicks(c.unit, c.value), c.ticks) << c.unit << "/" << c.value;
    EXPECT_EQ(peGetTicksPerSec(), 100u);
}

TEST_F(TaskTimerTest, TimerOnATasklessComponentIsFatal)
{
    // Component 6 was registered without a task, so a timeout would have no queue to go to.
    EXPECT_FATAL(peTimerCreate(1, KI_TIMER_PERIODIC, 1, 6, nullptr), "task != PE_TASK_ID_NONE");
}

class KernelBasicsTest : public KernelTest {};

// Layers above wait without time slices and count on the tear-down to wake them: the routine
// runs once per tear-down, after kiStopping() holds, and is added once however often it is added.
std::atomic<int> stopWakes{0};
std::atomic<bool> stoppingSeen{false};

TEST_F(KernelBasicsTest, TearDownRunsTheStopWakeUpsOnceStopping)
{
    stopWakes = 0;
    stoppingSeen = false;
    const kiStopWake_t wake = {[](void*) {
                                   stopWakes++;
                                   stoppingSeen = kiStopping();
                               },
                               nullptr};
    kiAddStopWake(wake);
    kiAddStopWake(wake);
    startPlatform(false);
    peStart();
    EXPECT_EQ(stopWakes, 0);
    peShutdown();
    EXPECT_EQ(stopWakes, 1);
    EXPECT_TRUE(stoppingSeen);
    // The owner may end the woken record after its threads stopped; the kernel's end stops again.
    peShutdown();
    EXPECT_EQ(stopWakes, 1);
}

TEST_F(KernelBasicsTest, CriticalSectionNestsPerThread)
{
    EXPECT_EQ(kiCritEnter(), 1);
    // The return value is the nesting level reached, and kiCritLeave must be given that same level
    // back.
    EXPECT_EQ(kiCritEnter(), 2);
    EXPECT_FATAL(kiCritLeave(1), "kiCritEnv.lockedLevel == lockedLevel");
    std::atomic<bool> got{false};
    std::thread other([&] {
        int l = kiCritEnter();
        got = true;
        kiCritLeave(l);
    });
    // Time for the other thread to reach its kiCritEnter. If it is slower than this, the check
    // below passes without proving anything, but it can't fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got) << "another thread waits while this one holds it";
    // The refused leave above did not change the level, so the two real ones still go 2, then 1.
    kiCritLeave(2);
    kiCritLeave(1);
    other.join();
    EXPECT_TRUE(got);
}

TEST_F(KernelBasicsTest, PriorityMap)
{
    struct {
        unsigned pri;
        kiThreadPri_t os;
    } cases[] = {{0, KI_PRI_IDLE},          {1, KI_PRI_BELOW_NORMAL},  {10, KI_PRI_BELOW_NORMAL},
                 {11, KI_PRI_NORMAL},       {12, KI_PRI_NORMAL},       {13, KI_PRI_ABOVE_NORMAL},
                 {14, KI_PRI_ABOVE_NORMAL}, {15, KI_PRI_TIME_CRITICAL}, {20, KI_PRI_TIME_CRITICAL}};
    for (auto& c : cases)
        EXPECT_EQ(kiTaskMapPriority(c.pri), c.os) << c.pri;
}

TEST_F(KernelBasicsTest, TasksWaitForTheStartGate)
{
    startLog();
    startPlatform(false);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Msgs", msgArea, sizeof msgArea, 5, 1, peMsgTotalSize(256));
    comp.marks = 0;
    peTaskCreate("T1", 0, 12, 1, 1);
    peComponentRegister(5, &compDef, 1, 5, "TST", nullptr);
    peComponentRegister(6, nullptr, PE_TASK_ID_NONE, 5, "SENDER", nullptr);
    void* d = nullptr;
    peMsgHandle_t h = peMsgAlloc(MSG_MARK, 0, 6, &d);
    // The message is accepted before the start and stays queued, as the task runs no handler yet.
    peMsgSend(h, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(comp.marks, 0) << "not before peStart";
    // Component 5 belongs to a task and isn't active on this thread, so it may not be used as a
    // sender here; component 6 has no task and could.
    EXPECT_FATAL(peMsgAlloc(MSG_MARK, 0, 5, &d), "peComponentCheckActiveId (thisCompId)");
    peStart();
    EXPECT_TRUE(waitUntil([] { return comp.marks == 1; }));
    // Components and tasks can only be added before peStart.
    EXPECT_FATAL(peComponentRegister(7, &compDef, 1, 5, "LATE", nullptr), "peEnv.fUserInitialized == 0");
    EXPECT_FATAL(peTaskCreate("T2", 0, 10, 2, 1), "peEnv.fUserInitialized == 0");
}

} // namespace
