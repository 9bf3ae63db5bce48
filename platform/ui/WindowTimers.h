#pragma once

#include "platform/ui/TimerScheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {

class QtTimerScheduler;

// The numbered timers of one window: setting an id that runs restarts it with the new period,
// killing it stops it, and every tick calls the window's handler with the id.
class WindowTimers {
public:
    using Handler = std::function<void(std::uint32_t id)>;

    // Without a scheduler the timers run on the Qt event loop of the calling thread.
    explicit WindowTimers(Handler handler, TimerScheduler* scheduler = nullptr);
    ~WindowTimers();
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    void Set(std::uint32_t id, int periodMs);
    // True when the timer was running.
    bool Kill(std::uint32_t id);
    bool IsSet(std::uint32_t id) const { return running_.count(id) != 0; }
    void KillAll();

private:
    Handler handler_;
    std::unique_ptr<QtTimerScheduler> own_;
    TimerScheduler* scheduler_;
    std::map<std::uint32_t, TimerScheduler::Handle> running_;
};

} // namespace platform
