#pragma once

#include "serverLib/Orvex/libsrc/FftSweep.h"

// A high-resolution sweep: two 12-bit points in every three bytes.
class FftHDSweep : public FftSweep {
public:
    explicit FftHDSweep(int32_t fftType);
    FftHDSweep(int32_t fftType, uint32_t count, std::shared_ptr<uint8_t[]> data);
    FftHDSweep(const FftHDSweep&) = default;
    FftHDSweep& operator=(const FftHDSweep&) = default;
    ~FftHDSweep() override = default;

    // Even points are a byte pair's upper 12 bits, odd points its lower 12 bits, in
    // sixteenths of a dB offset by -48 dB.
    float valueAt(uint32_t index) const override;

    // The capture-file body.
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    // Bytes that hold n points.
    static uint32_t bytesFor(uint32_t points) { return static_cast<uint32_t>((3ull * points + 1) / 2); }
};
