#pragma once
// A queue of messages, linked through the messages themselves.

#include "sensor/src/kernel/pe_types.h"

#include <mutex>

struct peMsgQueue_t {
    peMsgHandle_t head; // first message, 0 when empty
    peMsgHandle_t tail; // last message
    uint16_t count;     // messages queued
    std::mutex lock;
};
