/*
 * Brings the platform up, runs the message loop of each task and takes everything down again. The
 * order is peInit, then component registration and peTaskCreate, then peStart. Task threads run
 * peTaskMain, which waits for messages and hands each one to its component through peMsgDeliver.
 * peShutdown stops the threads before it clears the tables they use.
 */
#include "sensor/src/kernel/pe_main.h"

#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_msg.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_msg.h"

void peInit(peMemPoolId_t maxPoolId, peTaskId_t maxTaskId, peComponentId_t maxCompId, int statsOn, int stackCheckOn,
            int redlineOn, void* area, uint32_t areaSize, uint32_t ticksPerSecond)
{
    PE_ASSERT_T(peComponentGetMaxId() == 0 && kiTaskGetMaxId() == 0, "peEnv.fInitialized == 0");
    peMsgReset();
    kiGetUsecs();
    kiMemInit(maxPoolId, statsOn, redlineOn, area, areaSize);
    kiTaskInit(maxTaskId);
    kiTimerInit(ticksPerSecond);
    kiTaskWdInit();
    const peMemPoolId_t members[1] = {0};
    // Logical pool 1 is built on pool 0. It has to exist before peHandleInit, which allocates its
    // tables from pool 1.
    kiMemLogicalPoolCreate("Debug Pool", 1, 1, 1, members);
    peHandleInit(maxCompId);
    peComponentInit(maxCompId);
    peComponentRegister(0, nullptr, PE_TASK_ID_NONE, kiMemGetInitPool(), "SYS", nullptr);
}

void peStart()
{
    // The flag is set before the tasks are let go, so that their threads find the active id in
    // their own task and not in the shared start-up slot.
    peComponentsStarted();
    kiTaskStartAll();
}

void peWaitStart() { kiTaskWaitStart(); }

void peTaskCreate(const char* name, uint32_t stackSize, unsigned priority, peTaskId_t taskId, int noWatchdog)
{
    PE_ASSERT_T(peIsUserInitialized() == 0, "peEnv.fUserInitialized == 0");
    kiTask_t* t = kiTaskVerifyIdGetPtr(taskId);
    t->noWatchdog = noWatchdog;
    if (!noWatchdog)
        kiTaskWdRegister(&t->wdIndex, &t->wdKey, name, (int)priority);
    peMsgQueueInit(&t->localQueue);
    kiTaskCreate(name, peTaskMain, stackSize, priority, taskId);
}

// The receiver becomes the owner only here, since peMsgSend left a queued message without one. The
// active id is set around the callback so that the component passes the owner check on its own
// message.
void peMsgDeliver(peMsgHandle_t h, peTaskId_t taskId)
{
    peMsg_t* m = peMsgPtrLocked(h);
    kiTask_t* task = kiTaskVerifyIdGetPtr(taskId);
    m->ownerCompId = m->destCompId;
    peComponentId_t* active = peGetActiveCompIdPtr();
    if (m->msgId == KI_MSG_TIMEOUT) {
        // Within this function only timeouts kick the watchdog; ordinary messages do not.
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
            // Sends within the task land in localQueue without a wake-up, so it is emptied after
            // each message, ahead of the next one from the task queue.
            while (peMsgHandle_t l = peMsgQueueRemove(&task->localQueue)) {
                peMsgDeliver(l, taskId);
                PE_ASSERT_T(kiTaskCheckStack(taskId), "kiTaskCheckStack (taskId)");
            }
        }
    }
}

void peShutdown()
{
    kiTaskStopAll();
    kiTimerReset();
    kiTaskWdReset();
    kiTaskReset();
    kiMemReset();
    peHandleReset();
    peMsgReset();
    peComponentReset();
}
