#pragma once

#include "kestrane/src/BLocp/LocpTimerService.h"

#include <cstdint>
#include <functional>
#include <map>

class LocpClock;

// Timers for a program whose main loop runs them: RunDue calls every timer whose time has come
// (once per call, however late it is). Used on the loop's thread only.
class LocpLoopTimers : public LocpTimerService {
public:
    explicit LocpLoopTimers(LocpClock& clock) : clock_(clock) {}

    uint32_t StartTimer(uint32_t periodMs, std::function<void()> callback) override;
    void KillTimer(uint32_t id) override;
    void RunDue();
    std::size_t Count() const { return timers_.size(); }

private:
    struct Timer {
        uint32_t periodMs;
        uint64_t dueMs;
        std::function<void()> callback;
    };

    LocpClock& clock_;
    uint32_t nextId_ = 1;
    std::map<uint32_t, Timer> timers_;
};
