#include "sensor/src/kernel/ki_task.h"

#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/SignalStack.h"
#include "platform/sync/ThreadName.h"

#include <pthread.h>
#include <unistd.h>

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

kiTaskEnv_t taskEnv;

// The start gate: closed from kiInit until kiTaskStartAll.
std::mutex gateLock;
std::condition_variable gateCv;
bool gateOpen = false;

// The global recursive critical section.
std::mutex critLock;
std::atomic<uintptr_t> critOwner{0};
int critLevel = 0;

std::atomic<bool> stopping{false};
std::atomic<int> servicePeriodMs{10};
std::atomic<int> serviceThreadsOn{1};

std::mutex threadsLock;
std::vector<std::thread> threads;

constexpr int kMaxStopWakes = 8;
std::atomic<void (*)()> stopWakes[kMaxStopWakes];

thread_local int startPriority = -2;

struct kiStart_t {
    kiThreadBody_t body;
    void* argument;
    int priority;
    const char* name;
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    uintptr_t handle = 0;
    uintptr_t stackTop = 0;
};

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
        std::lock_guard<std::mutex> g(st->m);
        startPriority = st->priority;
        st->handle = kiSelfThread();
        st->stackTop = currentStackTop();
        st->started = true;
    }
    st->cv.notify_all();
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
    delete a;
    body(id);
}

} // namespace

void kiSemaRelease(kiSema_t* s)
{
    {
        std::lock_guard<std::mutex> g(s->m);
        if (s->count < s->max)
            s->count++;
    }
    s->cv.notify_one();
}

bool kiSemaWait(kiSema_t* s, int timeoutMs)
{
    std::unique_lock<std::mutex> g(s->m);
    if (!s->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [s] { return s->count > 0 || stopping.load(); }))
        return false;
    if (s->count == 0)
        return false;
    s->count--;
    return true;
}

uintptr_t kiSelfThread() { return static_cast<uintptr_t>(pthread_self()); }
int kiTaskGetStartPriority() { return startPriority; }
void kiSetServicePeriodMs(int ms) { servicePeriodMs = ms > 0 ? ms : 1; }
int kiGetServicePeriodMs() { return servicePeriodMs; }
void kiSetServiceThreads(int on) { serviceThreadsOn = on; }
int kiServiceThreadsOn() { return serviceThreadsOn; }
bool kiStopping() { return stopping; }

void kiAddStopWake(void (*wake)())
{
    for (auto& w : stopWakes) {
        void (*none)() = nullptr;
        if (w.load() == wake || w.compare_exchange_strong(none, wake))
            return;
    }
    peFatalError(__FILE__, __LINE__, 0, "too many stop wake-ups");
}
peTaskId_t kiTaskGetMaxId() { return taskEnv.maxTaskId; }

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

uint64_t kiGetUsecs()
{
    static const auto base = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base);
    return (uint64_t)ms.count() * 1000u;
}

void kiInit(peMemPoolId_t maxPoolId, peTaskId_t maxTaskId, int statsOn, int redlineOn, void* area,
            uint32_t areaSize, uint32_t ticksPerSecond)
{
    stopping = false;
    taskEnv.maxTaskId = 0;
    taskEnv.pTaskTable = nullptr;
    taskEnv.numTasks = 0;
    taskEnv.started = 0;
    kiGetUsecs();
    kiMemInit(maxPoolId, statsOn, redlineOn, area, areaSize);
    kiTaskInit(maxTaskId);
    critOwner = 0;
    critLevel = 0;
    {
        std::lock_guard<std::mutex> g(gateLock);
        gateOpen = false;
    }
    kiTimerInit(ticksPerSecond);
}

void kiTaskInit(peTaskId_t maxTaskId)
{
    PE_ASSERT(maxTaskId <= 0x0FFE);
    auto* table = static_cast<kiTask_t*>(kiMemAllocArray(sizeof(kiTask_t), maxTaskId + 1u, kiMemGetInitPool()));
    PE_ASSERT_T(table != nullptr, "kiEnv.taskEnv.pTaskTable != ((void *)0)");
    for (uint32_t i = 0; i <= maxTaskId; i++) {
        uint64_t banner = table[i].bannerSpace;
        auto* t = new (&table[i]) kiTask_t{};
        t->bannerSpace = banner;
        t->objectType = PE_TAG_TASK;
        t->taskId = (peTaskId_t)i;
        t->activeComp = PE_COMP_ID_NONE;
    }
    taskEnv.pTaskTable = table;
    taskEnv.maxTaskId = maxTaskId;
    static crashHook_t showHook = {kiTaskShow, nullptr};
    crashHookRegister(&showHook);
}

void kiTaskCreateThread(const char* name, kiThreadBody_t body, void* argument, uint32_t stackSize, int reserved,
                        unsigned priority, uintptr_t* handleOut)
{
    // The stack size is not applied; threads get the default stack.
    auto st = std::make_shared<kiStart_t>();
    st->body = body;
    st->argument = argument;
    st->priority = (int)kiTaskMapPriority(priority);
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
        std::lock_guard<std::mutex> g(threadsLock);
        threads.push_back(std::move(t));
    }
    crashThreadRegister(handle, top ? 0x100000u : 0u, (uint32_t)getpid(), top, name);
    if (handleOut)
        *handleOut = handle;
}

void kiTaskCreate(const char* name, kiTaskBody_t body, uint32_t stackSize, unsigned priority, peTaskId_t taskId)
{
    PE_ASSERT_T(taskId <= taskEnv.maxTaskId, "taskId <= kiEnv.taskEnv.maxTaskId");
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
    kiTaskCreateThread(name, taskThreadBody, arg, stackSize, 0, priority, &task->thread);
    taskEnv.numTasks++;
}

kiTask_t* kiTaskVerifyIdGetPtr(peTaskId_t taskId)
{
    PE_ASSERT_T(taskId <= taskEnv.maxTaskId, "taskId <= kiEnv.taskEnv.maxTaskId");
    kiTask_t* t = &taskEnv.pTaskTable[taskId];
    PE_ASSERT_T(t->objectType == PE_TAG_TASK,
                "pTask->objectType == ((peObjectType_t)('T' + ('A' << 8) + ('S' << 16) + ('K' << 24)))");
    PE_ASSERT_T(kiMemCheckArrayElementRedlineBanner(t, sizeof(kiTask_t)),
                "kiMemCheckArrayElementRedlineBanner (pTask, sizeof(kiTask_t))");
    return t;
}

kiTask_t* kiTaskGetCurrent()
{
    if (!taskEnv.pTaskTable || taskEnv.numTasks == 0)
        return nullptr;
    uintptr_t self = kiSelfThread();
    int seen = 0;
    for (uint32_t i = 0; i <= taskEnv.maxTaskId && seen < taskEnv.numTasks; i++) {
        kiTask_t* t = &taskEnv.pTaskTable[i];
        if (!t->fAllocated)
            continue;
        seen++;
        if (t->thread == self)
            return kiTaskVerifyIdGetPtr((peTaskId_t)i);
    }
    return nullptr;
}

peMsgQueue_t* kiTaskGetLocalQueue(peTaskId_t taskId) { return &kiTaskVerifyIdGetPtr(taskId)->localQueue; }

void kiTaskWaitStart()
{
    std::unique_lock<std::mutex> g(gateLock);
    while (!gateOpen && !stopping)
        gateCv.wait_for(g, std::chrono::milliseconds(100));
}

void kiTaskStartAll()
{
    taskEnv.started = 1;
    {
        std::lock_guard<std::mutex> g(gateLock);
        gateOpen = true;
    }
    gateCv.notify_all();
}

int kiTaskIsStarted() { return taskEnv.started; }

int kiTaskCheckStack(peTaskId_t taskId)
{
    // Stack checking is off in the daemon and there are no stack objects here.
    return 1;
}

int kiCritEnter()
{
    uintptr_t self = kiSelfThread();
    if (critOwner.load() == self)
        return ++critLevel;
    critLock.lock();
    critOwner = self;
    if (critLevel != 0) {
        critOwner = 0;
        critLock.unlock();
        peFatalError(__FILE__, __LINE__, 0, "kiCritEnv.lockedLevel == 1");
    }
    critLevel = 1;
    return 1;
}

void kiCritLeave(int level)
{
    PE_ASSERT_T(critOwner.load() == kiSelfThread(), "((kiCritEnv.lockThread) == (selfThread))");
    PE_ASSERT_T(critLevel == level, "kiCritEnv.lockedLevel == lockedLevel");
    --critLevel;
    PE_ASSERT_T(critLevel >= 0, "kiCritEnv.lockedLevel >= 0");
    if (critLevel == 0) {
        critOwner = 0;
        critLock.unlock();
    }
}

void kiTaskShowQueues()
{
    if (!taskEnv.pTaskTable)
        return;
    for (uint32_t i = 0; i <= taskEnv.maxTaskId; i++)
        if (taskEnv.pTaskTable[i].fAllocated)
            deLog2Printf(peSysLog(), 0, "Task Id '%d'  Message Queue Cnt '%d'", (int)i,
                         (int)taskEnv.pTaskTable[i].taskQueue.count);
}

void kiTaskShow()
{
    if (!taskEnv.pTaskTable)
        return;
    for (uint32_t i = 0; i <= taskEnv.maxTaskId; i++)
        if (taskEnv.pTaskTable[i].fAllocated)
            deLog2Printf(peSysLog(), 0, "TaskId(%d)thread(0x%x)actComp(%d)", (int)i, 0,
                         (int)taskEnv.pTaskTable[i].activeComp);
}

void kiShutdown()
{
    stopping = true;
    gateCv.notify_all();
    kiTimerWake();
    kiTaskWdWake();
    for (auto& w : stopWakes)
        if (void (*wake)() = w.load())
            wake();
    if (taskEnv.pTaskTable)
        for (uint32_t i = 0; i <= taskEnv.maxTaskId; i++)
            taskEnv.pTaskTable[i].msgSema.cv.notify_all();
    std::vector<std::thread> all;
    {
        std::lock_guard<std::mutex> g(threadsLock);
        all.swap(threads);
    }
    for (auto& t : all)
        if (t.joinable())
            t.join();
    kiTimerReset();
    kiTaskWdReset();
    if (taskEnv.pTaskTable)
        for (uint32_t i = 0; i <= taskEnv.maxTaskId; i++)
            taskEnv.pTaskTable[i].~kiTask_t();
    taskEnv.pTaskTable = nullptr;
    taskEnv.maxTaskId = 0;
    taskEnv.numTasks = 0;
    taskEnv.started = 0;
    {
        std::lock_guard<std::mutex> g(gateLock);
        gateOpen = false;
    }
    kiMemReset();
}
