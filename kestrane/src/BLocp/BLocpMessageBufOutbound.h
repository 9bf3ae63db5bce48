#pragma once

#include "kestrane/src/BLocp/BLocpByteBuffer.h"

#include <string>

// The bytes of one message to send, and the host it goes to (set by the manager, read by the
// sender).
class BLocpMessageBufOutbound {
public:
    BLocpByteBuffer bytes;
    std::wstring destination;
};
