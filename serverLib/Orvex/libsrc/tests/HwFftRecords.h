#pragma once

#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/HwFftHDData.h"

#include <cstdint>
#include <memory>
#include <vector>

// Hardware FFT records as the sensor link hands them over.
inline std::shared_ptr<uint8_t[]> byteArray(const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<uint8_t[]> out(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = bytes[i];
    return out;
}

// An 8-bit record: one byte per point.
inline std::shared_ptr<HwFftData> hwFftRecord(int32_t time, const std::vector<uint8_t>& bytes,
                                              qeb::HwFftSubType subType = qeb::HWFFT_SUBTYPE_0)
{
    auto r = std::make_shared<HwFftData>(time, subType);
    r->count = static_cast<uint32_t>(bytes.size());
    r->data = byteArray(bytes);
    return r;
}

// A 12-bit record: two points in every three bytes.
inline std::shared_ptr<HwFftHDData> hwFftHDRecord(int32_t time, const std::vector<uint8_t>& bytes,
                                                  qeb::HwFftSubType subType = qeb::HWFFT_HD_SUBTYPE_3)
{
    auto r = std::make_shared<HwFftHDData>(time, subType);
    r->setCount(static_cast<unsigned>(bytes.size()));
    r->data = byteArray(bytes);
    return r;
}
