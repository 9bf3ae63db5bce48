#include "platform/card/ChipClock.h"

namespace platform {

ChipClock::ChipClock(bool isVirtual, uint64_t ticksPerSecond, uint64_t startTicks)
    : virtual_(isVirtual),
      rate_(ticksPerSecond ? ticksPerSecond : 1),
      start_(startTicks),
      virtualNow_(startTicks),
      origin_(std::chrono::steady_clock::now()) {}

uint64_t ChipClock::now() const {
    if (virtual_)
        return virtualNow_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_);
    // Split to keep the product within 64 bits for long runs.
    uint64_t n = static_cast<uint64_t>(ns.count());
    uint64_t secs = n / 1'000'000'000u;
    uint64_t rest = n % 1'000'000'000u;
    return start_ + secs * rate_ + rest * rate_ / 1'000'000'000u;
}

void ChipClock::advance(uint64_t ticks) {
    if (virtual_)
        virtualNow_ += ticks;
}

std::chrono::steady_clock::time_point ChipClock::realTimeOf(uint64_t tick) const {
    uint64_t t = tick > start_ ? tick - start_ : 0;
    uint64_t secs = t / rate_;
    uint64_t rest = t % rate_;
    auto ns = std::chrono::nanoseconds(static_cast<int64_t>(rest * 1'000'000'000u / rate_ + 1));
    return origin_ + std::chrono::seconds(static_cast<int64_t>(secs)) + ns;
}

uint64_t ChipClock::ticksOf(std::chrono::microseconds us) const {
    uint64_t u = us.count() > 0 ? static_cast<uint64_t>(us.count()) : 0;
    return (u * rate_ + 999'999u) / 1'000'000u;
}

}  // namespace platform
