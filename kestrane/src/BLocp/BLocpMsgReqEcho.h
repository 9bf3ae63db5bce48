#pragma once

#include "kestrane/src/BLocp/BLocpRequest.h"

// Type 1: the server asks for an echo.
class BLocpMsgReqEcho : public BLocpRequest {
public:
    BLocpMsgReqEcho() { SetType(kReqEcho); }

    // No elements are read.
    bool Parse(const uint8_t* bytes, std::size_t length) override { return GetType() == kReqEcho; }
    // An echo response with this request's sequence.
    std::shared_ptr<BLocpMessage> BuildResponse(LocpServices* services) override;
};
