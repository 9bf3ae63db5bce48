#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// The card's 64-bit tick counter: real time by default, or a virtual clock that only moves when
// told to, so tests are deterministic. The real-time counter waits while the card holds it
// (hold/release, around rendering what the air gave a dwell, which a real chip measures as the
// air comes in), so the simulation's own work never eats the host's share of a dwell nor shows
// as lateness; while held it moves one tick a read, so successive reads still differ. now() may be
// read from any thread; the rest is the card's, under its lock.
class ChipClock {
public:
    ChipClock(bool isVirtual, uint64_t ticksPerSecond, uint64_t startTicks);

    bool isVirtual() const { return virtual_; }
    uint64_t ticksPerSecond() const { return rate_; }
    uint64_t now() const;

    // Virtual clock only (ignored in real time).
    void advance(uint64_t ticks);

    // Real-time clock only: the counter stops at hold and goes on from there at the matching
    // release (holds nest); the real time in between is never counted.
    void hold();
    void release();
    // Holds the counter for its scope.
    class Hold {
    public:
        explicit Hold(ChipClock& clock) : clock_(clock) { clock_.hold(); }
        ~Hold() { clock_.release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ChipClock& clock_;
    };
    // Real time the counter has not counted (held, less the ticks read while held).
    std::chrono::nanoseconds held() const { return std::chrono::nanoseconds(heldNs_.load()); }

    // The real-time instant at which the counter reaches `tick` (real-time clock only).
    std::chrono::steady_clock::time_point realTimeOf(uint64_t tick) const;

    // Ticks in a span of real time, rounded up.
    uint64_t ticksOf(std::chrono::microseconds us) const;

private:
    uint64_t ticksAt(std::chrono::steady_clock::time_point at, int64_t heldNs) const;

    bool virtual_;
    uint64_t rate_;
    uint64_t start_;
    uint64_t virtualNow_;
    std::chrono::steady_clock::time_point origin_;
    // Odd while held; readers without the lock retry when it moved under them.
    std::atomic<uint32_t> generation_ = 0;
    mutable std::atomic<uint64_t> heldAt_ = 0;  // the next tick read while held
    std::atomic<int64_t> heldNs_ = 0;  // real time not counted
    int holds_ = 0;
};

}  // namespace platform
