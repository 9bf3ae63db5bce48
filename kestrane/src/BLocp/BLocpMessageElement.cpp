/*
 * Handles the type and length in front of an element's payload and leaves the payload itself to
 * the derived class. Reading replaces the type given at construction with the one received.
 */
#include "kestrane/src/BLocp/BLocpMessageElement.h"

#include "kestrane/src/BLocp/LocpWire.h"

bool BLocpMessageElement::ParseHeader(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kHeaderSize)
        return false;
    type_ = locp::GetU16(bytes);
    receivedLength_ = locp::GetU16(bytes + 2);
    return true;
}

bool BLocpMessageElement::Parse(const uint8_t* bytes, std::size_t length)
{
    if (!ParseHeader(bytes, length))
        return false;
    // Extra bytes are fine: of 20 given with 5 announced, ParsePayload sees 5 and the other 11 are
    // left to the caller.
    if (length < kHeaderSize + receivedLength_)
        return false;
    return ParsePayload(bytes + kHeaderSize, receivedLength_);
}

bool BLocpMessageElement::WriteHeader(uint8_t* out, std::size_t length) const
{
    const std::size_t payload = GetPayloadSize();
    // A larger payload would lose its upper bits in the 16-bit length field.
    if (!out || length < kHeaderSize || payload > 0xFFFF)
        return false;
    locp::PutU16(out, type_);
    locp::PutU16(out + 2, static_cast<uint16_t>(payload));
    return true;
}

bool BLocpMessageElement::Write(uint8_t* out, std::size_t length) const
{
    if (!WriteHeader(out, length))
        return false;
    return WritePayload(out + kHeaderSize, length - kHeaderSize);
}

uint16_t PeekElementType(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < BLocpMessageElement::kHeaderSize)
        return 0;
    return locp::GetU16(bytes);
}
