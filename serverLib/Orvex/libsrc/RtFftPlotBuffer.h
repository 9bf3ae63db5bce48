#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

#include <cstdint>

class FftSweep;
class FftSweepCache;
class SoftSweep;

// The console's window in frequency over one hardware FFT stream.
class RtFftPlotBuffer : public virtual OrvexStream {
public:
    RtFftPlotBuffer() = default;
    RtFftPlotBuffer(const RtFftPlotBuffer&) : OrvexStream() {}
    RtFftPlotBuffer& operator=(const RtFftPlotBuffer&) { return *this; }
    ~RtFftPlotBuffer() override = default;

    // The window of the newest sweep into out (its count unchanged); the number of points copied.
    virtual int getLatestSweep(SoftSweep& out) = 0;
    // out becomes a view of the window of the newest sweep, sharing its bytes; its point count.
    virtual int shareLatestSweep(FftSweep& out) = 0;
    // The most recent sweeps, oldest first, into the cache's sweeps; the number filled.
    virtual int getRecentSweeps(FftSweepCache& cache) = 0;
    // Points in the window.
    virtual int getPointCount() = 0;
    virtual int getSweepCount() = 0;
    // The stream's point count << 16 | its sweep count & 0xFFFF.
    virtual uint32_t getDimensions() = 0;
    virtual int getFftType() = 0;
};
