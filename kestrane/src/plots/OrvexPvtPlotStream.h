#pragma once

#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PvtPlotRequest.h"

class SwPvtPlotBuffer;
class SwPvtStreamParams;

namespace plots {

// The power-vs-time trace's stream over the analysis library's buffer.
class OrvexPvtPlotStream : public PvtPlotStream {
public:
    // Takes the buffer the library opened for asked; closes it with close (or at its end).
    OrvexPvtPlotStream(SwPvtPlotBuffer* buffer, const PvtPlotRequest& asked) : buffer_(buffer), asked_(asked) {}
    OrvexPvtPlotStream(const OrvexPvtPlotStream&) = delete;
    OrvexPvtPlotStream& operator=(const OrvexPvtPlotStream&) = delete;
    ~OrvexPvtPlotStream() override { close(); }

    void close() override;
    int getCount() override;
    // The asked request with what the running stream reports once its first sweep arrived.
    PvtPlotRequest getRequest() override;
    int getLatestSweep(SoftSweep& out) override;
    void resume() override;

    // The library's parameters for a request, field by field.
    static SwPvtStreamParams ParamsFor(const PvtPlotRequest& request);

private:
    SwPvtPlotBuffer* buffer_; // the library's, closed by close
    PvtPlotRequest asked_;    // as the window asked
};

} // namespace plots
