/*
 * Moves the count to and from two bytes in network order; the third byte is written as 0 and
 * ignored on reading.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtEntryCount.h"

#include "kestrane/src/BLocp/LocpWire.h"

bool BLocpMsgElmtEntryCount::ParsePayload(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kPayloadSize)
        return false;
    count_ = locp::GetU16(bytes);
    return true;
}

bool BLocpMsgElmtEntryCount::WritePayload(uint8_t* out, std::size_t length) const
{
    if (!out || length < kPayloadSize)
        return false;
    locp::PutU16(out, count_);
    out[2] = 0;
    return true;
}
