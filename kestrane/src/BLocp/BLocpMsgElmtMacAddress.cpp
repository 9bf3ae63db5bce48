/*
 * Moves the six address bytes between callers, received payloads and outgoing buffers as
 * fixed-size copies, without reordering. The setter and getter ignore a null pointer silently,
 * while the payload methods return false for null or a short buffer.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtMacAddress.h"

#include <algorithm>

void BLocpMsgElmtMacAddress::SetAddress(const uint8_t* address)
{
    if (address)
        std::copy_n(address, kPayloadSize, address_.begin());
}

void BLocpMsgElmtMacAddress::GetAddress(uint8_t* address) const
{
    if (address)
        std::copy_n(address_.begin(), kPayloadSize, address);
}

bool BLocpMsgElmtMacAddress::ParsePayload(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kPayloadSize)
        return false;
    std::copy_n(bytes, kPayloadSize, address_.begin());
    return true;
}

bool BLocpMsgElmtMacAddress::WritePayload(uint8_t* out, std::size_t length) const
{
    if (!out || length < kPayloadSize)
        return false;
    std::copy_n(address_.begin(), kPayloadSize, out);
    return true;
}
