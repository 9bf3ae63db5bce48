/*
 * Delivers message handles to tasks: the queue holds them and the semaphore wakes the reader. One
 * wait clears the whole count, so the reader must empty the queue before waiting again.
 */
#include "sensor/src/kernel/ki_msg.h"

#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_msg.h"

namespace {

kiTask_t* allocatedTask(peTaskId_t taskId)
{
    kiTask_t* t = kiTaskVerifyIdGetPtr(taskId);
    PE_ASSERT_T(t->fAllocated, "pTask->fAllocated");
    return t;
}

} // namespace

void kiMsgPost(peMsgHandle_t h, peTaskId_t taskId)
{
    kiTask_t* t = allocatedTask(taskId);
    peMsgQueuePut(h, &t->taskQueue);
    kiSemaRelease(&t->msgSema);
}

peMsgHandle_t kiMsgGet(peTaskId_t taskId) { return peMsgQueueGet(&allocatedTask(taskId)->taskQueue); }

bool kiMsgWait(peTaskId_t taskId)
{
    kiTask_t* t = allocatedTask(taskId);
    // A stop does not discard pending counts; false needs an empty semaphore as well.
    while (!kiSemaWait(&t->msgSema, 100))
        if (kiStopping())
            return false;
    std::lock_guard<std::mutex> g(t->msgSema.m);
    t->msgSema.count = 0; // one wake-up serves every pending count
    return true;
}

void kiMsgSignal(peTaskId_t taskId) { kiSemaRelease(&allocatedTask(taskId)->msgSema); }
