#include "sensor/src/kernel/pe_main.h"

#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"

#include <new>

namespace {

struct peEnv_t {
    int fInitialized = 0;
    std::atomic<int> fUserInitialized{0};
    peComponentId_t maxCompId = 0;
    peComponent_t* pComponentTable = nullptr;
    int numComponents = 0;
    int stackCheckOn = 0;
    peComponentId_t initActive = PE_COMP_ID_NONE;    // before peStart
    peComponentId_t nonTaskActive = PE_COMP_ID_NONE; // threads that are not tasks
};

peEnv_t peEnv;

void componentInit(peComponentId_t maxCompId)
{
    PE_ASSERT(maxCompId <= (peComponentId_t)0x0FFE);
    auto* table = static_cast<peComponent_t*>(
        kiMemAllocArray(sizeof(peComponent_t), maxCompId + 1u, kiMemGetInitPool()));
    PE_ASSERT_T(table != nullptr, "peEnv.componentEnv.pComponentTable != ((void *)0)");
    for (uint32_t i = 0; i <= maxCompId; i++) {
        table[i].objectType = PE_TAG_COMP;
        table[i].compId = (peComponentId_t)i;
        table[i].taskId = PE_TASK_ID_NONE;
    }
    peEnv.pComponentTable = table;
    peEnv.maxCompId = maxCompId;
}

} // namespace

void peInit(peMemPoolId_t maxPoolId, peTaskId_t maxTaskId, peComponentId_t maxCompId, int statsOn, int stackCheckOn,
            int redlineOn, void* area, uint32_t areaSize, uint32_t ticksPerSecond)
{
    PE_ASSERT(peEnv.fInitialized == 0);
    peMsgReset();
    kiInit(maxPoolId, maxTaskId, statsOn, redlineOn, area, areaSize, ticksPerSecond);
    peEnv.stackCheckOn = stackCheckOn;
    peEnv.initActive = peEnv.nonTaskActive = PE_COMP_ID_NONE;
    const peMemPoolId_t members[1] = {0};
    kiMemLogicalPoolCreate("Debug Pool", 1, 1, 1, members);
    peEnv.maxCompId = maxCompId; // the handle statistics table is sized by it
    peHandleInit();
    componentInit(maxCompId);
    peComponentRegister(0, nullptr, PE_TASK_ID_NONE, kiMemGetInitPool(), "SYS", nullptr);
    peEnv.fInitialized = 1;
}

void peStart()
{
    peEnv.fUserInitialized = 1;
    kiTaskStartAll();
}

void peWaitStart() { kiTaskWaitStart(); }
int peIsUserInitialized() { return peEnv.fUserInitialized; }
peComponentId_t peComponentGetMaxId() { return peEnv.maxCompId; }

void peTaskCreate(const char* name, uint32_t stackSize, unsigned priority, peTaskId_t taskId, int noWatchdog)
{
    PE_ASSERT(peEnv.fUserInitialized == 0);
    kiTask_t* t = kiTaskVerifyIdGetPtr(taskId);
    t->noWatchdog = noWatchdog;
    if (!noWatchdog)
        kiTaskWdRegister(&t->wdIndex, &t->wdKey, name, (int)priority);
    peMsgQueueInit(&t->localQueue);
    kiTaskCreate(name, peTaskMain, stackSize, priority, taskId);
}

intptr_t peComponentRegister(peComponentId_t compId, const peComponentDef_t* pDef, peTaskId_t taskId,
                             peMemPoolId_t poolId, const char* name, void* context)
{
    PE_ASSERT(peEnv.fUserInitialized == 0);
    PE_ASSERT_T(compId <= peEnv.maxCompId, "(compId) <= peEnv.componentEnv.maxCompId");
    PE_ASSERT_T(poolId <= kiMemGetMaxPoolId(), "(poolId) <= kiEnv.memEnv.maxPoolId");
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    PE_ASSERT_T(c->fAllocated == 0, "peComponentVerifyIdGetPtr(compId)->fAllocated == 0");
    c->fAllocated = 1;
    c->pDef = pDef;
    c->name = name;
    c->taskId = taskId;
    c->poolId = poolId;
    c->context = context;
    peEnv.numComponents++;
    if (!pDef || !pDef->initFn)
        return reinterpret_cast<intptr_t>(c);
    peComponentId_t* active = peGetActiveCompIdPtr();
    *active = compId;
    int rc = pDef->initFn(compId, context);
    *active = PE_COMP_ID_NONE;
    return rc;
}

peComponent_t* peComponentVerifyIdGetPtr(peComponentId_t compId)
{
    PE_ASSERT(compId <= peEnv.maxCompId);
    PE_ASSERT(peEnv.pComponentTable != nullptr);
    peComponent_t* c = &peEnv.pComponentTable[compId];
    PE_ASSERT_T(c->objectType == PE_TAG_COMP,
                "pComponent->objectType == ((peObjectType_t)('C' + ('O' << 8) + ('M' << 16) + ('P' << 24)))");
    PE_ASSERT_T(kiMemCheckArrayElementRedlineBanner(c, sizeof(peComponent_t)),
                "kiMemCheckArrayElementRedlineBanner ( pComponent, sizeof(peComponent_t))");
    return c;
}

peComponentId_t* peGetActiveCompIdPtr()
{
    if (!peEnv.fUserInitialized)
        return &peEnv.initActive;
    if (kiTask_t* t = kiTaskGetCurrent())
        return &t->activeComp;
    return &peEnv.nonTaskActive;
}

int peComponentCheckActiveId(peComponentId_t compId)
{
    if (compId > peEnv.maxCompId)
        return 0;
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    if (c->taskId == PE_TASK_ID_NONE)
        return 1;
    return *peGetActiveCompIdPtr() == compId;
}

peTaskId_t peComponentGetTaskId(peComponentId_t compId) { return peComponentVerifyIdGetPtr(compId)->taskId; }
peMemPoolId_t peComponentGetPoolId(peComponentId_t compId) { return peComponentVerifyIdGetPtr(compId)->poolId; }

peMemPoolId_t peComponentSetPoolId(peComponentId_t compId, peMemPoolId_t poolId)
{
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    peMemPoolId_t old = c->poolId;
    c->poolId = poolId;
    return old;
}

void peMsgDeliver(peMsgHandle_t h, peTaskId_t taskId)
{
    peMsg_t* m = peMsgPtrLocked(h);
    kiTask_t* task = kiTaskVerifyIdGetPtr(taskId);
    m->ownerCompId = m->destCompId;
    peComponentId_t* active = peGetActiveCompIdPtr();
    if (m->msgId == KI_MSG_TIMEOUT) {
        if (!task->noWatchdog)
            kiTaskWdKick(task->wdIndex, task->wdKey);
        peTimerHandle_t th = kiTimerFromMsg(h);
        peComponentId_t compId = kiTimerGetPeMgt(th)->compId;
        peComponent_t* c = peComponentVerifyIdGetPtr(compId);
        *active = compId;
        if (kiTimerTimeoutCheck(th) == KI_TIMER_DELIVER) {
            PE_ASSERT_T(c->pDef && c->pDef->timeoutFn, "pComponent->pDef->timeoutFn != ((void *)0)");
            c->pDef->timeoutFn(compId, c->context, th);
        }
        *active = PE_COMP_ID_NONE;
        return;
    }
    peComponentId_t dest = (peComponentId_t)m->destCompId;
    peComponent_t* c = peComponentVerifyIdGetPtr(dest);
    PE_ASSERT_T(c->fAllocated, "pDestComponent->fAllocated");
    PE_ASSERT_T(c->pDef && c->pDef->msgRcvFn, "pDestComponent->pDef->msgRcvFn != ((void *)0)");
    *active = dest;
    c->pDef->msgRcvFn(dest, c->context, h);
    *active = PE_COMP_ID_NONE;
}

void peTaskMain(peTaskId_t taskId)
{
    kiTaskWaitStart();
    kiTask_t* task = kiTaskVerifyIdGetPtr(taskId);
    while (!kiStopping()) {
        if (!kiMsgWait(taskId))
            break;
        while (peMsgHandle_t h = kiMsgGet(taskId)) {
            peMsgDeliver(h, taskId);
            PE_ASSERT_T(kiTaskCheckStack(taskId), "kiTaskCheckStack (taskId)");
            while (peMsgHandle_t l = peMsgQueueRemove(&task->localQueue)) {
                peMsgDeliver(l, taskId);
                PE_ASSERT_T(kiTaskCheckStack(taskId), "kiTaskCheckStack (taskId)");
            }
        }
    }
}

void peShutdown()
{
    kiShutdown();
    deCmdReset();
    penetReset();
    deLog2Reset();
    crashReset();
    peHandleReset();
    peMsgReset();
    peEnv.fInitialized = 0;
    peEnv.fUserInitialized = 0;
    peEnv.pComponentTable = nullptr;
    peEnv.numComponents = 0;
    peEnv.maxCompId = 0;
    peEnv.initActive = peEnv.nonTaskActive = PE_COMP_ID_NONE;
}
