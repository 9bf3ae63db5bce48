#pragma once

#include "kestrane/src/BLocp/BLocpMessageOutbound.h"

// A message the console sends unasked. Each takes the next value of the process's 8-bit
// notification counter as its sequence (0 first, wrapping from 255 to 0).
class BLocpNotification : public BLocpMessageOutbound {
public:
    BLocpNotification();

    // The counter's current value, incremented.
    static uint8_t TakeSequence();
};
