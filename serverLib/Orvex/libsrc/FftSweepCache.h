#pragma once

#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <cstdint>
#include <vector>

// A caller's set of sweeps that a real-time FFT buffer fills with its most recent ones.
class FftSweepCache : public std::vector<SoftSweep*> {
public:
    // count sweeps of points points each.
    FftSweepCache(uint32_t count, uint32_t points);
    FftSweepCache(const FftSweepCache&) = delete;
    FftSweepCache& operator=(const FftSweepCache&) = delete;
    virtual ~FftSweepCache();

    virtual uint32_t getCount() const { return static_cast<uint32_t>(size()); }
    virtual uint32_t getPointCount() const { return pointCount; }

protected:
    // Appends count new sweeps of pointCount points.
    void init(uint32_t count);

    uint32_t pointCount; // points of every sweep
};
