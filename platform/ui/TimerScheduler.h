#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Where window timers get their ticks: the Qt event loop in the program, a clock the test moves
// by hand in tests. Used on the windows' thread only.
class TimerScheduler {
public:
    using Handle = std::uint64_t;

    virtual ~TimerScheduler() = default;
    // Starts a periodic timer; its first tick comes one period from now. Never returns 0.
    virtual Handle Start(int periodMs, std::function<void()> tick) = 0;
    // Stops a timer; unknown or stopped handles are ignored. Safe from inside a tick.
    virtual void Stop(Handle handle) = 0;
};

} // namespace platform
