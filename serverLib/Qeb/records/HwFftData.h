#pragma once

#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// One hardware FFT sweep, one byte per point.
class HwFftData : public virtual StreamMsg {
public:
    HwFftData();
    HwFftData(long timeStamp, qeb::HwFftSubType subType);
    HwFftData(const HwFftData& other);
    HwFftData& operator=(const HwFftData& other);
    ~HwFftData() override = default;

    // Number of data bytes.
    virtual unsigned getSize() const;
    // Point i in dBm (sub-type 0: unsigned byte x 0.5, else the signed byte); 0 outside the sweep.
    float getRTFFTData(int i) const;

    qeb::HwFftSubType subType = qeb::HWFFT_SUBTYPE_0; // the stream's FFT variant
    uint32_t param1 = 0;                              // value at +12 of the open response
    uint32_t param2 = 0;                              // value at +16 of the open response
    uint32_t count = 0;                               // number of points
    std::shared_ptr<uint8_t[]> data;                  // the points

protected:
    // Replaces data with an own copy of the first bytes of source.
    void copyData(const std::shared_ptr<uint8_t[]>& source, unsigned bytes);
};
