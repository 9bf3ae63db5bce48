#include "platform/ui/ManualTimerScheduler.h"

#include <algorithm>

namespace platform {

TimerScheduler::Handle ManualTimerScheduler::Start(int periodMs, std::function<void()> tick) {
    // A zero period would tick forever within one instant; a millisecond keeps time moving.
    const int period = std::max(periodMs, 1);
    const Handle handle = next_++;
    timers_[handle] = Timer{period, now_ + period, std::move(tick)};
    return handle;
}

void ManualTimerScheduler::Stop(Handle handle) {
    timers_.erase(handle);
}

void ManualTimerScheduler::Advance(int ms) {
    const std::int64_t end = now_ + std::max(ms, 0);
    for (;;) {
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= end && (due == timers_.end() || it->second.due < due->second.due)) due = it;
        }
        if (due == timers_.end()) break;
        now_ = due->second.due;
        due->second.due += due->second.period;
        auto tick = due->second.tick; // the tick may stop its own timer
        tick();
    }
    now_ = end;
}

} // namespace platform
