/*
 * Packs two 12-bit points into three bytes, so count is in points while getSize() is in bytes.
 */
#include "serverLib/Qeb/records/HwFftHDData.h"

HwFftHDData::HwFftHDData() = default;

HwFftHDData::HwFftHDData(long stamp, qeb::HwFftSubType type) : StreamMsg(stamp), HwFftData(stamp, type) {}

HwFftHDData::HwFftHDData(const HwFftHDData& other) : StreamMsg(other), HwFftData(other)
{
    // The base copied count bytes; this layout needs more.
    copyData(other.data, getSize());
}

HwFftHDData& HwFftHDData::operator=(const HwFftHDData& other)
{
    HwFftData::operator=(other);
    return *this;
}

// Rounds up for an odd count: 3 points need 5 bytes, and setCount(5) gives 3 again.
unsigned HwFftHDData::getSize() const { return (count * 3 + 1) / 2; }

void HwFftHDData::setCount(unsigned bytes) { count = bytes * 2 / 3; }

float HwFftHDData::getRTFFTData(int i) const
{
    if (!data || i < 0 || static_cast<uint32_t>(i) >= count)
        return 0.0f;
    const unsigned k = (3u * static_cast<unsigned>(i)) / 2;
    if (k + 1 >= getSize())
        return 0.0f;
    // Point 0 is byte 0 and the high half of byte 1; point 1 is the low half of byte 1 and byte 2.
    const unsigned w = static_cast<unsigned>(data[k]) << 8 | data[k + 1];
    const unsigned bits = (i % 2 == 0) ? (w >> 4) : (w & 0xFFF);
    // Extends the sign from bit 11: 0xFF0 becomes -16, giving -49 dBm.
    const int v = (bits & 0x800) ? static_cast<int>(bits) - 0x1000 : static_cast<int>(bits);
    return static_cast<float>(v) / 16.0f - 48.0f;
}
