/*
 * Packs category and value into one 16-bit word of the image. Each setter reads the word, replaces
 * its own bits and stores it, so their order does not matter.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtInterferer.h"

#include "kestrane/src/BLocp/LocpWire.h"

#include <algorithm>

void BLocpMsgElmtInterferer::SetCategory(int category)
{
    const uint16_t field = locp::GetU16(image_.data());
    // Category 5 with value 3 gives 0x1403; category 64 exceeds 6 bits and wraps to 0.
    locp::PutU16(image_.data(), static_cast<uint16_t>((field & 0x03FF) | ((category & 0x3F) << 10)));
}

int BLocpMsgElmtInterferer::GetCategory() const
{
    return locp::GetU16(image_.data()) >> 10;
}

void BLocpMsgElmtInterferer::SetValue(int value)
{
    const uint16_t field = locp::GetU16(image_.data());
    // A value of 1024 wraps to 0.
    locp::PutU16(image_.data(), static_cast<uint16_t>((field & 0xFC00) | (value & 0x03FF)));
}

int BLocpMsgElmtInterferer::GetValue() const
{
    return locp::GetU16(image_.data()) & 0x03FF;
}

void BLocpMsgElmtInterferer::SetChannelMask(uint32_t mask)
{
    locp::PutU32(image_.data() + 2, mask);
}

uint32_t BLocpMsgElmtInterferer::GetChannelMask() const
{
    return locp::GetU32(image_.data() + 2);
}
