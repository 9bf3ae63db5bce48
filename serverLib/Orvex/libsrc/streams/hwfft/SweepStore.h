#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepList.h"

#include <cstdint>
#include <memory>

class FftSweep;
class NotificationCallback;
class StreamMsg;

// What one hardware FFT request shares with the buffers that read it: its sweeps, its
// callbacks and its status, under one lock. The request owns the store and fills it; each
// buffer holds it weakly and keeps it only for the length of one read, so a request may end
// while one of its buffers is read on another thread, and a buffer that outlives its request
// reads nothing.
class SweepStore {
public:
    // The band's edges as they were when the request was made.
    SweepStore(int fftType, uint32_t leftKHz, uint32_t rightKHz);
    SweepStore(const SweepStore&) = delete;
    SweepStore& operator=(const SweepStore&) = delete;

    // Fixed at creation; read without the lock.
    int fftType() const { return fftType_; }
    uint32_t leftKHz() const { return leftKHz_; }
    uint32_t rightKHz() const { return rightKHz_; }

    // Guards the sweeps, the callbacks and the status (and the owning request's stream state).
    platform::CriticalSection& lock() { return lock_; }

    // With the lock held:
    // The sweeps, oldest first; null once closed.
    SweepList* sweeps() { return sweeps_.get(); }
    const SweepList* sweeps() const { return sweeps_.get(); }
    bool closed() const { return closed_; }
    // Appends a sweep and tells every callback of it, with the record it came from.
    void add(std::unique_ptr<FftSweep> sweep, const std::shared_ptr<StreamMsg>& record);
    // Puts an empty list in place of the sweeps (an init block follows).
    void restart();
    // Closed for good: no sweeps, no callbacks.
    void markClosed();

    // Each taking the lock:
    // 0 open without a sweep, 1 closed, 2 sweeps available.
    int status();
    // The sweeps' point count, their number and both packed (points << 16 | number & 0xFFFF);
    // 0 once closed.
    uint32_t pointCount();
    uint32_t sweepCount();
    uint32_t dimensions();
    // The newest registration is called first.
    void registerCallback(std::shared_ptr<NotificationCallback> callback);
    void deregisterCallback(const std::shared_ptr<NotificationCallback>& callback);

private:
    const int fftType_;        // library FFT type 0 to 4
    const uint32_t leftKHz_;   // the band's left edge
    const uint32_t rightKHz_;  // the band's right edge

    platform::CriticalSection lock_;     // guards everything below
    std::unique_ptr<SweepList> sweeps_;  // null once closed
    CallbackList callbacks_;             // the console's callbacks, newest first
    bool closed_ = false;                // closed for good
};
