#pragma once
// Message queues and the task message queues.

#include "sensor/src/kernel/pe_types.h"

#include <mutex>

struct peMsgQueue_t {
    peMsgHandle_t head; // first message, 0 when empty
    peMsgHandle_t tail; // last message
    uint16_t count;     // messages queued
    std::mutex lock;
};

void kiMsgPost(peMsgHandle_t h, peTaskId_t taskId);
peMsgHandle_t kiMsgGet(peTaskId_t taskId);
// Waits for the task's semaphore and takes every further count; false when the kernel stops.
bool kiMsgWait(peTaskId_t taskId);
void kiMsgSignal(peTaskId_t taskId);
