#pragma once

#include <ctime>

// A periodic job of an instance, run on every maintenance tick (live) or capture tick (playback).
// The instance owns its tasks.
class OrvexTask {
public:
    OrvexTask() = default;
    OrvexTask(const OrvexTask&) = delete;
    OrvexTask& operator=(const OrvexTask&) = delete;

    // One tick, with the tick's time (wall clock live, capture time in playback).
    virtual void run(time_t now) = 0;
    // Restarts the task's timing from start (the player's rewind).
    virtual void reset(time_t start) = 0;

    virtual ~OrvexTask() = default;
};
