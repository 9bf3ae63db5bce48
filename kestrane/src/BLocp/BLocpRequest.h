#pragma once

#include "kestrane/src/BLocp/BLocpMessageInbound.h"

#include <memory>

class LocpServices;

// A request from the management server, answered on the connection it came on.
class BLocpRequest : public BLocpMessageInbound {
public:
    // The answer, or empty when there is none. services: what the answer is built from (may be
    // null when nothing is available).
    virtual std::shared_ptr<BLocpMessage> BuildResponse(LocpServices* services) = 0;
};
