#pragma once
// The task message queues.

#include "sensor/src/kernel/pe_queue.h"
#include "sensor/src/kernel/pe_types.h"

void kiMsgPost(peMsgHandle_t h, peTaskId_t taskId);
peMsgHandle_t kiMsgGet(peTaskId_t taskId);
// Waits for the task's semaphore and takes every further count; false when the kernel stops.
bool kiMsgWait(peTaskId_t taskId);
void kiMsgSignal(peTaskId_t taskId);
