#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// The card's 64-bit tick counter: real time by default, or a virtual clock that only moves when
// told to, so tests are deterministic. Not thread-safe on its own; the card guards it.
class ChipClock {
public:
    ChipClock(bool isVirtual, uint64_t ticksPerSecond, uint64_t startTicks);

    bool isVirtual() const { return virtual_; }
    uint64_t ticksPerSecond() const { return rate_; }
    uint64_t now() const;

    // Virtual clock only (ignored in real time).
    void advance(uint64_t ticks);

    // The real-time instant at which the counter reaches `tick` (real-time clock only).
    std::chrono::steady_clock::time_point realTimeOf(uint64_t tick) const;

    // Ticks in a span of real time, rounded up.
    uint64_t ticksOf(std::chrono::microseconds us) const;

private:
    bool virtual_;
    uint64_t rate_;
    uint64_t start_;
    uint64_t virtualNow_;
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace platform
