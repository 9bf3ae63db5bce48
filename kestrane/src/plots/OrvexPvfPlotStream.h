#pragma once

#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PvfRequest.h"

class SwPlotBuffer;
class SwPvfStreamParams;

namespace plots {

// A power-vs-frequency trace's stream over the analysis library's buffer.
class OrvexPvfPlotStream : public PvfPlotStream {
public:
    // Takes the buffer the library opened for asked; closes it with close (or at its end).
    OrvexPvfPlotStream(SwPlotBuffer* buffer, const PvfRequest& asked) : buffer_(buffer), asked_(asked) {}
    OrvexPvfPlotStream(const OrvexPvfPlotStream&) = delete;
    OrvexPvfPlotStream& operator=(const OrvexPvfPlotStream&) = delete;
    ~OrvexPvfPlotStream() override { close(); }

    void close() override;
    int getCount() override;
    // The asked request with the window of the running stream once its first sweep arrived.
    PvfRequest getRequest() override;
    int getLatestSweep(SoftSweep& out) override;
    void resume() override;

    // The library's parameters for a request, field by field.
    static SwPvfStreamParams ParamsFor(const PvfRequest& request);

private:
    SwPlotBuffer* buffer_; // the library's, closed by close
    PvfRequest asked_;     // as the window asked
};

} // namespace plots
