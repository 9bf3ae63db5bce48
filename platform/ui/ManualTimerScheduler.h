#pragma once

#include "platform/ui/TimerScheduler.h"

#include <map>

namespace platform {

// Timers on a clock that only moves when told: tests advance it and every timer that comes due
// meanwhile ticks, in time order, as often as its period says.
class ManualTimerScheduler : public TimerScheduler {
public:
    Handle Start(int periodMs, std::function<void()> tick) override;
    void Stop(Handle handle) override;

    // Moves the clock forward, running the ticks that fall due on the way (a tick may start or
    // stop timers; those started run from the tick's time).
    void Advance(int ms);
    std::int64_t Now() const { return now_; }
    // Timers now running.
    std::size_t Running() const { return timers_.size(); }

private:
    struct Timer {
        int period;
        std::int64_t due;
        std::function<void()> tick;
    };
    std::int64_t now_ = 0;
    Handle next_ = 1;
    std::map<Handle, Timer> timers_;
};

} // namespace platform
