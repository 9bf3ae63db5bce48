/*
 * Keeps the table of tasks, starts their threads, and holds the start gate, the stop flag and the
 * semaphores they wait on. The order is kiTaskInit, which needs the memory pools and the sink,
 * then creating tasks, kiTaskStartAll to open the gate, kiTaskStopAll to wake and join the
 * threads, and kiTaskReset to drop the table. Waits here are timed and look at the stop flag, so
 * threads leave by themselves and are not cancelled.
 */
#include "sensor/src/kernel/ki_task.h"

#include "sensor/src/kernel/KernelSink.h"
#include "sensor/src/kernel/SignalStack.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_log.h"
#include "sensor/src/kernel/ki_mem.h"
#include "platform/sync/ThreadName.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

struct kiTaskEnv_t {
    peTaskId_t maxTaskId = 0;
    kiTask_t* pTaskTable = nullptr;
    int numTasks = 0;
    std::atomic<int> started{0};
};

constexpr int kMaxStopWakes = 12;

} // namespace

struct kiTaskState {
    kiTaskEnv_t taskEnv;
    // The start gate: closed from the start until kiTaskStartAll.
    std::mutex gateLock;
    std::condition_variable gateCv;
    bool gateOpen = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> servicePeriodMs{10};
    std::atomic<int> serviceThreadsOn{1};
    std::mutex threadsLock;
    // Guarded by threadsLock. They must be joined before the state is freed, because destroying a
    // joinable std::thread ends the process.
    std::vector<std::thread> threads;
    std::mutex stopWakeLock;
    kiStopWake_t stopWakes[kMaxStopWakes] = {};
    int numStopWakes = 0;
};

kiTaskState* kiTaskStateNew() { return new kiTaskState; }
void kiTaskStateFree(kiTaskState* state) { delete state; }

namespace {

kiTaskState& T() { return *kiParts().tasks; }

struct kiStart_t {
    kiThreadBody_t body;
    void* argument;
    const char* name;
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    uintptr_t handle = 0;
    uintptr_t stackTop = 0;
};

// The attribute call gives the lowest address, so the size is added: 0x10000 with size 0x8000
// gives 0x18000. Returns 0 on failure.
uintptr_t currentStackTop()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) + size : 0;
}

// The start record is shared with the creator: the creator may return (and its stack frame be
// reused) as soon as it sees `started`, which can be before this thread's notify has run.
void threadStart(const std::shared_ptr<kiStart_t>& st)
{
    const SignalStack signalStack;
    kiThreadBody_t body = st->body;
    void* arg = st->argument;
    {
        // Handle and stack top are set under the same lock as started, so a creator that sees the
        // flag also sees both values.
        std::lock_guard<std::mutex> g(st->m);
        st->handle = kiSelfThread();
        st->stackTop = currentStackTop();
        st->started = true;
    }
    st->cv.notify_all();
    // An exception that leaves a thread's function ends the process, so this one is caught here.
    try {
        body(arg);
    } catch (const peFatalStop&) {
        // A test's fatal handler stopped this thread.
    }
}

struct kiTaskArg_t {
    kiTaskBody_t body;
    peTaskId_t taskId;
};

void taskThreadBody(void* arg)
{
    auto* a = static_cast<kiTaskArg_t*>(arg);
    kiTaskBody_t body = a->body;
    peTaskId_t id = a->taskId;
    // The thread owns the record made by kiTaskCreate and frees it before the body, which may run
    // until the kernel stops.
    delete a;
    body(id);
}

} // namespace

// A release at the maximum count is dropped, though a waiter is still notified.
void kiSemaRelease(kiSema_t* s)
{
    {
        std::lock_guard<std::mutex> g(s->m);
        if (s->count < s->max)
            s->count++;
    }
    s->cv.notify_one();
}

// Returns true only when a count was taken. During a stop, remaining counts are still handed out;
// after that the wait returns false at once.
bool kiSemaWait(kiSema_t* s, int timeoutMs)
{
    std::unique_lock<std::mutex> g(s->m);
    if (!s->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [s] { return s->count > 0 || T().stopping.load(); }))
        return false;
    if (s->count == 0)
        return false;
    s->count--;
    return true;
}

void kiSetServicePeriodMs(int ms) { T().servicePeriodMs = ms > 0 ? ms : 1; }
int kiGetServicePeriodMs() { return T().servicePeriodMs; }
void kiSetServiceThreads(int on) { T().serviceThreadsOn = on; }
int kiServiceThreadsOn() { return T().serviceThreadsOn; }
bool kiStopping() { return T().stopping; }

// Registering the same function and self pair again has no effect. A thirteenth distinct pair is
// fatal, and that call is made after the lock is released.
void kiAddStopWake(kiStopWake_t wake)
{
    {
        std::lock_guard<std::mutex> g(T().stopWakeLock);
        for (int i = 0; i < T().numStopWakes; i++)
            if (T().stopWakes[i].wake == wake.wake && T().stopWakes[i].self == wake.self)
                return;
        if (T().numStopWakes < kMaxStopWakes) {
            T().stopWakes[T().numStopWakes++] = wake;
            return;
        }
    }
    peFatalError(__FILE__, __LINE__, 0, "too many stop wake-ups");
}
peTaskId_t kiTaskGetMaxId() { return T().taskEnv.maxTaskId; }

// The bands are 0, 1 to 10, 11 to 12, 13 to 14, and 15 upwards; 12 is still normal while 13 is
// above normal.
kiThreadPri_t kiTaskMapPriority(unsigned priority)
{
    if (priority == 0)
        return KI_PRI_IDLE;
    if (priority <= 10)
        return KI_PRI_BELOW_NORMAL;
    if (priority <= 12)
        return KI_PRI_NORMAL;
    if (priority <= 14)
        return KI_PRI_ABOVE_NORMAL;
    return KI_PRI_TIME_CRITICAL;
}

// Counts from the first call, which fixes the base, in whole milliseconds: 1234.9 ms later gives
// 1234000. The steady clock keeps it from going backwards.
uint64_t kiGetUsecs()
{
    static const auto base = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base);
    return (uint64_t)ms.count() * 1000u;
}

void kiTaskInit(peTaskId_t maxTaskId)
{
    PE_ASSERT(maxTaskId <= 0x0FFE);
    auto* table = static_cast<kiTask_t*>(kiMemAllocArray(sizeof(kiTask_t), maxTaskId + 1u, kiMemGetInitPool()));
    PE_ASSERT_T(table != nullptr, "kiEnv.taskEnv.pTaskTable != ((void *)0)");
    for (uint32_t i = 0; i <= maxTaskId; i++) {
        // The array's banner lies inside the entry and constructing the task would wipe it, so it
        // is saved and put back. Otherwise kiTaskVerifyIdGetPtr would fail with redlining on.
        uint64_t banner = table[i].bannerSpace;
        auto* t = new (&table[i]) kiTask_t{};
        t->bannerSpace = banner;
        t->objectType = PE_TAG_TASK;
        t->taskId = (peTaskId_t)i;
        t->activeComp = PE_COMP_ID_NONE;
    }
    T().taskEnv.pTaskTable = table;
    T().taskEnv.maxTaskId = maxTaskId;
    kiParts().sink->addDumpStep({[](void*) { kiTaskShow(); }, nullptr});
}

// Returns once the new thread has reported its handle and stack top, so the sink can be told of
// both. The name is kept as a pointer and must stay valid.
void kiTaskCreateThread(const char* name, kiThreadBody_t body, void* argument, uint32_t stackSize, int reserved,
                        unsigned priority, uintptr_t* handleOut)
{
    // The stack size is not applied; threads get the default stack.
    auto st = std::make_shared<kiStart_t>();
    st->body = body;
    st->argument = argument;
    st->name = name;
    std::thread t([st] {
        platform::setCurrentThreadName(st->name);
        threadStart(st);
    });
    {
        std::unique_lock<std::mutex> g(st->m);
        while (!st->started)
            st->cv.wait_for(g, std::chrono::milliseconds(100));
    }
    uintptr_t handle = st->handle;
    uintptr_t top = st->stackTop;
    {
        std::lock_guard<std::mutex> g(T().threadsLock);
        T().threads.push_back(std::move(t));
    }
    kiParts().sink->threadStarted(handle, top, name);
    if (handleOut)
        *handleOut = handle;
}

// Uses a free table entry; an id already in use fails the assertion. The queue and semaphore are
// reset before the thread exists, as its body may use them at once.
void kiTaskCreate(const char* name, kiTaskBody_t body, uint32_t stackSize, unsigned priority, peTaskId_t taskId)
{
    PE_ASSERT_T(taskId <= T().taskEnv.maxTaskId, "taskId <= kiEnv.taskEnv.maxTaskId");
    kiTask_t* task = kiTaskVerifyIdGetPtr(taskId);
    PE_ASSERT(task->fAllocated == 0);
    task->taskQueue.head = task->taskQueue.tail = 0;
    task->taskQueue.count = 0;
    task->fAllocated = 1;
    task->name = name;
    task->pStack = nullptr;
    task->stackSize = stackSize;
    task->msgSema.count = 0;
    task->msgSema.max = 32767;
    auto* arg = new kiTaskArg_t{body, taskId};
    // kiTaskGetCurrent can find the task once both the handle and the count are set, which may be
    // after the body has begun.
    kiTaskCreateThread(name, taskThreadBody, arg, stackSize, 0, priority, &task->thread);
    T().taskEnv.numTasks++;
}

// Checks range, type tag and banners, but not whether the entry is in use; callers that need a
// live task must test fAllocated.
kiTask_t* kiTaskVerifyIdGetPtr(peTaskId_t taskId)
{
    PE_ASSERT_T(taskId <= T().taskEnv.maxTaskId, "taskId <= kiEnv.taskEnv.maxTaskId");
    kiTask_t* t = &T().taskEnv.pTaskTable[taskId];
    PE_ASSERT_T(t->objectType == PE_TAG_TASK,
                "pTask->objectType == ((peObjectType_t)('T' + ('A' << 8) + ('S' << 16) + ('K' << 24)))");
    PE_ASSERT_T(kiMemCheckArrayElementRedlineBanner(t, sizeof(kiTask_t)),
                "kiMemCheckArrayElementRedlineBanner (pTask, sizeof(kiTask_t))");
    return t;
}

// Searches by thread handle and stops once numTasks used entries have been seen. A thread that is
// not a task gets null.
kiTask_t* kiTaskGetCurrent()
{
    if (!T().taskEnv.pTaskTable || T().taskEnv.numTasks == 0)
        return nullptr;
    uintptr_t self = kiSelfThread();
    int seen = 0;
    for (uint32_t i = 0; i <= T().taskEnv.maxTaskId && seen < T().taskEnv.numTasks; i++) {
        kiTask_t* t = &T().taskEnv.pTaskTable[i];
        if (!t->fAllocated)
            continue;
        seen++;
        if (t->thread == self)
            return kiTaskVerifyIdGetPtr((peTaskId_t)i);
    }
    return nullptr;
}

peMsgQueue_t* kiTaskGetLocalQueue(peTaskId_t taskId) { return &kiTaskVerifyIdGetPtr(taskId)->localQueue; }

// Also returns when the kernel stops, so the caller must check kiStopping. The stop flag is set
// without gateLock and its notify can be missed; the 100 ms limit bounds that delay.
void kiTaskWaitStart()
{
    std::unique_lock<std::mutex> g(T().gateLock);
    while (!T().gateOpen && !T().stopping)
        T().gateCv.wait_for(g, std::chrono::milliseconds(100));
}

void kiTaskStartAll()
{
    T().taskEnv.started = 1;
    {
        // Changing the flag under the lock keeps a waiter from missing the notify between its test
        // and its sleep.
        std::lock_guard<std::mutex> g(T().gateLock);
        T().gateOpen = true;
    }
    T().gateCv.notify_all();
}

int kiTaskIsStarted() { return T().taskEnv.started; }

int kiTaskCheckStack(peTaskId_t taskId)
{
    // Stack checking is off in the daemon and there are no stack objects here.
    return 1;
}

void kiTaskShowQueues()
{
    if (!T().taskEnv.pTaskTable)
        return;
    for (uint32_t i = 0; i <= T().taskEnv.maxTaskId; i++)
        if (T().taskEnv.pTaskTable[i].fAllocated)
            kiLog(0, "Task Id '%d'  Message Queue Cnt '%d'", (int)i,
                         (int)T().taskEnv.pTaskTable[i].taskQueue.count);
}

void kiTaskShow()
{
    if (!T().taskEnv.pTaskTable)
        return;
    for (uint32_t i = 0; i <= T().taskEnv.maxTaskId; i++)
        if (T().taskEnv.pTaskTable[i].fAllocated)
            kiLog(0, "TaskId(%d)thread(0x%x)actComp(%d)", (int)i, 0,
                         (int)T().taskEnv.pTaskTable[i].activeComp);
}

// Must not run on one of the kernel's own threads, which would then try to join itself. The stop
// flag is set first, so that threads woken below see it.
void kiTaskStopAll()
{
    T().stopping = true;
    T().gateCv.notify_all();
    // The wake-ups run from a copy, outside stopWakeLock, so one may call kiAddStopWake without a
    // deadlock.
    kiStopWake_t wakes[kMaxStopWakes];
    int n = 0;
    {
        std::lock_guard<std::mutex> g(T().stopWakeLock);
        n = T().numStopWakes;
        std::copy(T().stopWakes, T().stopWakes + n, wakes);
        // Once per stop: a record a wake-up names may end once its threads are joined.
        T().numStopWakes = 0;
    }
    for (int i = 0; i < n; i++)
        wakes[i].wake(wakes[i].self);
    if (T().taskEnv.pTaskTable)
        for (uint32_t i = 0; i <= T().taskEnv.maxTaskId; i++)
            T().taskEnv.pTaskTable[i].msgSema.cv.notify_all();
    std::vector<std::thread> all;
    {
        // The list is swapped out so that threadsLock is free during the joins, in case a thread
        // still being joined needs it.
        std::lock_guard<std::mutex> g(T().threadsLock);
        all.swap(T().threads);
    }
    for (auto& t : all)
        if (t.joinable())
            t.join();
}

// Call after kiTaskStopAll, when no thread uses the table. The tasks are destroyed in place and
// the table's memory stays with its pool.
void kiTaskReset()
{
    kiTaskEnv_t& env = T().taskEnv;
    if (env.pTaskTable)
        for (uint32_t i = 0; i <= env.maxTaskId; i++)
            env.pTaskTable[i].~kiTask_t();
    env.pTaskTable = nullptr;
    env.maxTaskId = 0;
    env.numTasks = 0;
    env.started = 0;
    {
        std::lock_guard<std::mutex> g(T().gateLock);
        T().gateOpen = false;
    }
}
