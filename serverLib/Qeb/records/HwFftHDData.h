#pragma once

#include "serverLib/Qeb/records/HwFftData.h"

// A 12-bit high-resolution hardware FFT sweep: two points in every three bytes.
class HwFftHDData : public virtual HwFftData {
public:
    HwFftHDData();
    HwFftHDData(long timeStamp, qeb::HwFftSubType subType);
    HwFftHDData(const HwFftHDData& other);
    HwFftHDData& operator=(const HwFftHDData& other);
    ~HwFftHDData() override = default;

    unsigned getSize() const override;
    // Sets count from a number of data bytes.
    void setCount(unsigned bytes);
    // Point i in dBm: the 12-bit two's-complement value / 16 - 48; 0 outside the sweep.
    float getRTFFTData(int i) const;
};
