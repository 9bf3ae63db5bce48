#pragma once

#include "kestrane/src/BLocp/BLocpMessageOutbound.h"

// The console's answer to a request: carries the request's sequence.
class BLocpResponse : public BLocpMessageOutbound {
public:
    explicit BLocpResponse(uint8_t sequence) { SetSequence(sequence); }
};
