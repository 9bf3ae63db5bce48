#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

#include <cstdint>

class SmcAqStats;

// One channel's (or band's) air-quality history over a span up to now, as the console reads it.
class SmcPlotBuffer : public virtual OrvexStream {
public:
    SmcPlotBuffer() = default;
    SmcPlotBuffer(const SmcPlotBuffer&) = default;
    SmcPlotBuffer& operator=(const SmcPlotBuffer&) = default;
    ~SmcPlotBuffer() override = default;

    // The values of the span, oldest first, at most capacity; the number filled.
    virtual int getRange(SmcAqStats* out, int capacity) = 0;
    // The newest value; out is left alone when there is none.
    virtual void getLast(SmcAqStats* out) = 0;
    // The channel id, or the band id for a band's buffer.
    virtual int getId() = 0;
    virtual int64_t getSpan() = 0;
    // Seconds between two values of the source.
    virtual int getInterval() = 0;
};
