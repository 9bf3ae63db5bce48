#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

class SoftSweep;
class SwPvtStreamParams;

// The newest power-versus-time sweep of the stream the console asked for.
class SwPvtPlotBuffer : public virtual OrvexStream {
public:
    SwPvtPlotBuffer() = default;
    SwPvtPlotBuffer(const SwPvtPlotBuffer&) = default;
    SwPvtPlotBuffer& operator=(const SwPvtPlotBuffer&) = default;
    ~SwPvtPlotBuffer() override = default;

    virtual void resume() = 0;
    virtual SwPvtStreamParams* getParams() = 0;
    virtual int getSweep(SoftSweep& out) = 0;
};
