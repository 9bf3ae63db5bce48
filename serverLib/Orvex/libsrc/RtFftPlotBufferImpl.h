#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"

#include <cstdint>
#include <memory>

class HardwareFftRequestImpl;
class NotificationCallback;

// A real-time FFT buffer: reads the window [first, last] of one request's sweeps.
class RtFftPlotBufferImpl : public RtFftPlotBuffer {
public:
    // The callback must already be registered on the request.
    RtFftPlotBufferImpl(HardwareFftRequestImpl* request, uint32_t leftKHz, uint32_t rightKHz,
                        std::shared_ptr<NotificationCallback> callback);
    RtFftPlotBufferImpl(const RtFftPlotBufferImpl&) = delete;
    RtFftPlotBufferImpl& operator=(const RtFftPlotBufferImpl&) = delete;
    // Releases the callback; the callback stays registered on the request unless closed or
    // detached first.
    ~RtFftPlotBufferImpl() override;

    // RtFftPlotBuffer
    int getLatestSweep(SoftSweep& out) override;
    int shareLatestSweep(FftSweep& out) override;
    int getRecentSweeps(FftSweepCache& cache) override;
    int getPointCount() override;
    int getSweepCount() override;
    uint32_t getDimensions() override;
    int getFftType() override;

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override;
    void detach() override;

    // The request is being deleted: nothing to read or deregister from any more.
    void sourceDeleted() { source_ = nullptr; }

    int first() const { return first_; }
    int last() const { return last_; }

private:
    // The point window of [leftKHz, rightKHz] within the band at the request's point count.
    void computeWindow();
    // A window made before the first sweep is empty; it is sized once the point count is known.
    void ensureWindow();

    LogHandle log_;                                   // bv.orvex
    HardwareFftRequestImpl* source_;                  // not owned; null after detach
    std::shared_ptr<NotificationCallback> callback_;  // registered on the source
    int first_ = 0;                                   // first point of the window
    int last_ = -1;                                   // last point of the window (inclusive)
    uint32_t leftKHz_;                                // the window asked for
    uint32_t rightKHz_;                               // the window asked for
    int fftType_;                                     // the request's FFT type
};
