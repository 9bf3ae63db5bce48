#pragma once

#include <cstdint>
#include <functional>

// Periodic timers on the thread that starts them (the console's user-interface thread).
class LocpTimerService {
public:
    virtual ~LocpTimerService() = default;
    // A timer calling back every periodMs; its id, never 0.
    virtual uint32_t StartTimer(uint32_t periodMs, std::function<void()> callback) = 0;
    virtual void KillTimer(uint32_t id) = 0;
};
