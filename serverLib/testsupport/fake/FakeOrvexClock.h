#pragma once

#include "serverLib/Orvex/libsrc/front/OrvexClock.h"

#include <condition_variable>
#include <mutex>

// A clock that moves only when the test says so. Waiters return when their time has come on this
// clock or their stop event is raised.
class FakeOrvexClock : public OrvexClock {
public:
    explicit FakeOrvexClock(time_t start = 1'000'000) : now_(start) {}

    time_t now() override;
    bool waitForStop(platform::Event& stop, std::chrono::milliseconds timeout) override;

    // Moves the clock on; waiters whose time has come wake up.
    void advance(std::chrono::seconds step);
    // Moves the clock on by step and waits (bounded, in real time) until some thread has come
    // back into waitForStop, so the work of that tick is done. False when none came back.
    bool tick(std::chrono::seconds step);
    // Waits (bounded) until some thread is waiting on this clock.
    bool waitForWaiter();

private:
    std::mutex mutex_;             // guards the fields below
    std::condition_variable cv_;   // clock moved, or a waiter arrived
    time_t now_;                   // current time, seconds
    int waiting_ = 0;              // threads inside waitForStop
    uint64_t waitsEntered_ = 0;    // waitForStop calls so far
};
