#pragma once

#include "serverLib/Orvex/libsrc/Sweep.h"
#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdio>
#include <memory>

// A hardware FFT sweep: a view of the record's bytes, decoded only when read.
class FftSweep : public Sweep {
public:
    explicit FftSweep(int32_t fftType);
    FftSweep(int32_t fftType, uint32_t count, std::shared_ptr<uint8_t[]> data);
    FftSweep(const FftSweep&) = default;
    FftSweep& operator=(const FftSweep&) = default;
    ~FftSweep() override = default;

    // Type 1: the unsigned byte / 2; other types: the signed byte in dB.
    float valueAt(uint32_t index) const override;
    // Becomes a view of n points of source starting at first (shared bytes), or resets itself.
    void assignWindow(const FftSweep* source, uint32_t n, uint32_t first);
    // Back to no points and no data.
    void reset();

    // The capture-file body.
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    int32_t fftType;                 // hardware FFT type 0 to 4
    std::shared_ptr<uint8_t[]> data; // the record's bytes, shared with it
    uint32_t offset;                 // index of the first point within data
};
