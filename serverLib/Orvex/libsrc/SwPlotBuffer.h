#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

class SoftSweep;
class SwPvfStreamParams;

// The newest power-versus-frequency sweep of a stream the console asked for.
class SwPlotBuffer : public virtual OrvexStream {
public:
    SwPlotBuffer() = default;
    SwPlotBuffer(const SwPlotBuffer&) = default;
    SwPlotBuffer& operator=(const SwPlotBuffer&) = default;
    ~SwPlotBuffer() override = default;

    // Re-arms a triggered stream.
    virtual void resume() = 0;
    // The running stream's parameters once known, else those asked for; null without a stream.
    virtual SwPvfStreamParams* getParams() = 0;
    // Copies the newest sweep into out (0 points without one); its point count.
    virtual int getSweep(SoftSweep& out) = 0;
};
