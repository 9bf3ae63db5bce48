/*
 * Holds a sweep as bytes owned by the record and turns single points into levels. Copying a record
 * duplicates its bytes.
 */
#include "serverLib/Qeb/records/HwFftData.h"

#include <cstring>

HwFftData::HwFftData() = default;

HwFftData::HwFftData(long stamp, qeb::HwFftSubType type) : StreamMsg(stamp), subType(type) {}

HwFftData::HwFftData(const HwFftData& other)
    : StreamMsg(other), subType(other.subType), param1(other.param1), param2(other.param2), count(other.count)
{
    copyData(other.data, count);
}

HwFftData& HwFftData::operator=(const HwFftData& other)
{
    if (this == &other)
        return *this;
    StreamMsg::operator=(other);
    subType = other.subType;
    param1 = other.param1;
    param2 = other.param2;
    count = other.count;
    // getSize() is virtual and reads count, so count must be assigned first; for an HwFftHDData it
    // gives the larger packed size.
    copyData(other.data, getSize());
    return *this;
}

unsigned HwFftData::getSize() const { return count; }

float HwFftData::getRTFFTData(int i) const
{
    if (!data || i < 0 || static_cast<uint32_t>(i) >= count)
        return 0.0f;
    // The byte 0xC8 is 100.0 here, but -56.0 as a signed byte below.
    if (subType == qeb::HWFFT_SUBTYPE_0)
        return data[i] * 0.5f;
    return static_cast<float>(static_cast<int8_t>(data[i]));
}

void HwFftData::copyData(const std::shared_ptr<uint8_t[]>& source, unsigned bytes)
{
    if (!source || bytes == 0) {
        data.reset();
        return;
    }
    // The copy is finished before data is replaced, so source may be data itself.
    std::shared_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), source.get(), bytes);
    data = std::move(copy);
}
