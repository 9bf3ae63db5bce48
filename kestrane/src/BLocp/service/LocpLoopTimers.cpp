/*
 * Keeps timers in a map by id and fires the due ones when the program's loop calls RunDue.
 */
#include "kestrane/src/BLocp/service/LocpLoopTimers.h"

#include "kestrane/src/BLocp/LocpClock.h"

#include <vector>

uint32_t LocpLoopTimers::StartTimer(uint32_t periodMs, std::function<void()> callback)
{
    const uint32_t id = nextId_++;
    timers_[id] = Timer{periodMs, clock_.SteadyMs() + periodMs, std::move(callback)};
    return id;
}

void LocpLoopTimers::KillTimer(uint32_t id)
{
    timers_.erase(id);
}

void LocpLoopTimers::RunDue()
{
    const uint64_t now = clock_.SteadyMs();
    // Ids are collected first because callbacks may change the map during the second loop.
    std::vector<uint32_t> due;
    for (auto& [id, timer] : timers_)
        if (timer.dueMs <= now)
            due.push_back(id);
    for (uint32_t id : due) {
        // A callback may kill timers, its own included.
        const auto found = timers_.find(id);
        if (found == timers_.end())
            continue;
        // Counted from now, so missed periods are dropped: period 5000, due at 10000, run at
        // 25000, next at 30000.
        found->second.dueMs = now + found->second.periodMs;
        // The copy survives a callback that erases its own timer.
        const auto callback = found->second.callback;
        callback();
    }
}
