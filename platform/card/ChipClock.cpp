#include "platform/card/ChipClock.h"

#include <algorithm>

namespace platform {

namespace {
constexpr uint64_t kNsPerSecond = 1'000'000'000u;
}

ChipClock::ChipClock(bool isVirtual, uint64_t ticksPerSecond, uint64_t startTicks)
    : virtual_(isVirtual),
      rate_(ticksPerSecond ? ticksPerSecond : 1),
      start_(startTicks),
      virtualNow_(startTicks),
      origin_(std::chrono::steady_clock::now()) {}

uint64_t ChipClock::ticksAt(std::chrono::steady_clock::time_point at, int64_t heldNs) const {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - origin_).count() - heldNs;
    // Split to keep the product within 64 bits for long runs.
    const uint64_t n = ns > 0 ? static_cast<uint64_t>(ns) : 0;
    return start_ + n / kNsPerSecond * rate_ + n % kNsPerSecond * rate_ / kNsPerSecond;
}

uint64_t ChipClock::now() const {
    if (virtual_)
        return virtualNow_;
    for (;;) {
        const uint32_t g = generation_.load();
        if (g & 1) {
            // 0 while a hold starts or ends.
            uint64_t v = heldAt_.load();
            if (v != 0 && heldAt_.compare_exchange_weak(v, v + 1))
                return v;
            continue;
        }
        const auto at = std::chrono::steady_clock::now();
        const int64_t heldNs = heldNs_.load();
        if (generation_.load() == g)
            return ticksAt(at, heldNs);
    }
}

void ChipClock::advance(uint64_t ticks) {
    if (virtual_)
        virtualNow_ += ticks;
}

void ChipClock::hold() {
    if (virtual_ || holds_++ > 0)
        return;
    // Readers go over to the held count first, then it starts from a time read after every value
    // they took from the running clock.
    heldAt_ = 0;
    generation_.fetch_add(1);
    heldAt_ = std::max<uint64_t>(ticksAt(std::chrono::steady_clock::now(), heldNs_.load()), 1);
}

void ChipClock::release() {
    if (virtual_ || holds_ == 0 || --holds_ > 0)
        return;
    // The counter goes on from the tick after the last one read: the real time held moves every
    // later tick by as much (rounded up to whole nanoseconds, so no tick is read twice).
    const uint64_t resume = heldAt_.exchange(0) - start_;  // readers wait the handover out
    const uint64_t resumeNs = resume / rate_ * kNsPerSecond + (resume % rate_ * kNsPerSecond + rate_ - 1) / rate_;
    const int64_t sinceOrigin = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
    heldNs_ = sinceOrigin - static_cast<int64_t>(resumeNs);
    generation_.fetch_add(1);
}

std::chrono::steady_clock::time_point ChipClock::realTimeOf(uint64_t tick) const {
    uint64_t t = tick > start_ ? tick - start_ : 0;
    uint64_t secs = t / rate_;
    uint64_t rest = t % rate_;
    auto ns = std::chrono::nanoseconds(static_cast<int64_t>(rest * kNsPerSecond / rate_ + 1));
    return origin_ + held() + std::chrono::seconds(static_cast<int64_t>(secs)) + ns;
}

uint64_t ChipClock::ticksOf(std::chrono::microseconds us) const {
    uint64_t u = us.count() > 0 ? static_cast<uint64_t>(us.count()) : 0;
    return (u * rate_ + 999'999u) / 1'000'000u;
}

}  // namespace platform
