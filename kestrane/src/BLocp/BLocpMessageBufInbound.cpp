/*
 * Reads the payload length from bytes 6-8 of a received header; 0 means no complete header or an
 * empty payload.
 */
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"

#include "kestrane/src/BLocp/BLocpMessageHeader.h"
#include "kestrane/src/BLocp/LocpWire.h"

uint32_t PeekLocpPayloadLength(const std::shared_ptr<BLocpMessageBufInbound>& buffer)
{
    if (!buffer || buffer->header.Size() != BLocpMessageHeader::kSize)
        return 0;
    return locp::GetU24(buffer->header.Data() + 6);
}
