#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

class NotificationCallback;
class OpenBuffers;
class SweepStore;

// A real-time FFT buffer: reads the window [first, last] of one request's sweeps. It holds the
// request's store weakly and keeps it only for the length of a read, so the request may end at
// any time, on any thread; from then on every read answers 0 (or status 1), as after detach.
class RtFftPlotBufferImpl : public RtFftPlotBuffer {
public:
    // The callback must already be registered on the store. owner: where close destroys it.
    RtFftPlotBufferImpl(OpenBuffers& owner, std::weak_ptr<SweepStore> store, uint32_t leftKHz, uint32_t rightKHz,
                        std::shared_ptr<NotificationCallback> callback);
    RtFftPlotBufferImpl(const RtFftPlotBufferImpl&) = delete;
    RtFftPlotBufferImpl& operator=(const RtFftPlotBufferImpl&) = delete;
    // Releases the callback; the callback stays registered on the store unless closed or
    // detached first.
    ~RtFftPlotBufferImpl() override = default;

    // RtFftPlotBuffer
    int getLatestSweep(SoftSweep& out) override;
    int shareLatestSweep(FftSweep& out) override;
    int getRecentSweeps(FftSweepCache& cache) override;
    int getPointCount() override;
    int getSweepCount() override;
    uint32_t getDimensions() override;
    int getFftType() override;

    // OrvexStream
    // Detaches the buffer and destroys it in its owner; the caller must not use it afterwards.
    void close() override;
    int getStatus() override;
    int getCount() override;
    void detach() override;

    int first() const;
    int last() const;

private:
    struct Window {
        int first; // first point of the window
        int last;  // last point of the window (inclusive); below first while unknown
    };

    // The store while the request lives and the buffer is attached; null otherwise.
    std::shared_ptr<SweepStore> source() const;
    // The window, sized from the store's point count the first time that count is known.
    Window window(SweepStore& store);
    // The point window of [leftKHz, rightKHz] within the band at the store's point count.
    Window computeWindow(SweepStore& store) const;

    LogHandle log_;                                   // bv.orvex
    OpenBuffers& owner_;                              // destroys the buffer on close
    const std::shared_ptr<NotificationCallback> callback_; // registered on the store
    const uint32_t leftKHz_;                          // the window asked for
    const uint32_t rightKHz_;                         // the window asked for
    const int fftType_;                               // the request's FFT type
    mutable std::mutex mutex_;                        // guards store_ and the window (never held
                                                      // while the store's lock is taken)
    std::weak_ptr<SweepStore> store_;                 // the request's store; empty after detach
    Window window_{0, -1};                            // empty until the point count is known
};
