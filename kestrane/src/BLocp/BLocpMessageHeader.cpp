/*
 * Converts the transport header between its fields and 9 bytes in network order.
 */
#include "kestrane/src/BLocp/BLocpMessageHeader.h"

#include "kestrane/src/BLocp/LocpWire.h"

bool BLocpMessageHeader::Parse(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kSize)
        return false;
    bits_ = bytes[0];
    flags_ = bytes[1];
    field2_ = locp::GetU16(bytes + 2);
    field4_ = locp::GetU16(bytes + 4);
    payloadLength_ = locp::GetU24(bytes + 6);
    // The fields are already stored when this check fails, so they hold rejected values. A first
    // byte of 0x01 passes, 0x02 does not.
    return (bits_ & 0xFE) == 0 && field4_ == 0;
}

bool BLocpMessageHeader::Write(uint8_t* out, std::size_t length) const
{
    if (!out || length < kSize)
        return false;
    out[0] = bits_;
    out[1] = flags_;
    locp::PutU16(out + 2, field2_);
    locp::PutU16(out + 4, field4_);
    locp::PutU24(out + 6, payloadLength_);
    return true;
}
