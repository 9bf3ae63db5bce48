#pragma once

#include "kestrane/src/BLocp/BLocpResponse.h"

// Type 2: the answer to an echo; no elements.
class BLocpMsgRespEcho : public BLocpResponse {
public:
    explicit BLocpMsgRespEcho(uint8_t sequence) : BLocpResponse(sequence) { SetType(kRespEcho); }
};
