/*
 * Builds outgoing records in a zeroed buffer whose header repeats the type and length members.
 * Derived messages fill in the payload through the put methods, which silently drop a write that
 * would cross the record's end.
 */
#include "serverLib/Qeb/wire/SensorMsg.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

#include <cstring>

namespace qeb {

SensorMsg::SensorMsg(uint16_t type, uint16_t length) : type(type), length(length)
{
    if (length == 0)
        return;
    buffer = std::make_unique<uint8_t[]>(length); // zero-filled
    if (length >= 4) {
        NsiBytes::putU16(buffer.get(), length);
        NsiBytes::putU16(buffer.get() + 2, type);
    }
}

void SensorMsg::shrinkTo(uint16_t newLength)
{
    // Below 4 the header would not fit. The buffer keeps its size; only the length drops.
    if (newLength >= length || newLength < 4)
        return;
    length = newLength;
    NsiBytes::putU16(buffer.get(), length);
}

void SensorMsg::put8(size_t offset, uint8_t v)
{
    if (offset + 1 <= length)
        buffer[offset] = v;
}

void SensorMsg::put16(size_t offset, uint16_t v)
{
    // In a 40-byte record 38 is the last offset that fits.
    if (offset + 2 <= length)
        NsiBytes::putU16(buffer.get() + offset, v);
}

void SensorMsg::put32(size_t offset, uint32_t v)
{
    if (offset + 4 <= length)
        NsiBytes::putU32(buffer.get() + offset, v);
}

void SensorMsg::putRaw32(size_t offset, uint32_t v)
{
    if (offset + 4 <= length)
        std::memcpy(buffer.get() + offset, &v, 4);
}

} // namespace qeb
