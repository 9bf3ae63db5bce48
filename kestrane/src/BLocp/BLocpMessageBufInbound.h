#pragma once

#include "kestrane/src/BLocp/BLocpByteBuffer.h"

#include <cstdint>
#include <memory>

// The bytes of one received message: its transport header and its payload.
class BLocpMessageBufInbound {
public:
    BLocpByteBuffer header;  // the 9 transport-header bytes
    BLocpByteBuffer payload; // message header and elements
};

// The 24-bit payload length of the held header when exactly 9 header bytes are held, else 0.
uint32_t PeekLocpPayloadLength(const std::shared_ptr<BLocpMessageBufInbound>& buffer);
