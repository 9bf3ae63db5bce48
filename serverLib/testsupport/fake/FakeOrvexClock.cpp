/*
 * Implements a hand-driven clock for code that sleeps until a time or a stop event. One mutex and
 * one condition variable serve both sides: waiters announce their arrival, and the test moves the
 * time and wakes them.
 */
#include "serverLib/testsupport/fake/FakeOrvexClock.h"

#include "platform/sync/Event.h"

using namespace std::chrono_literals;

time_t FakeOrvexClock::now()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
}

bool FakeOrvexClock::waitForStop(platform::Event& stop, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // In milliseconds, while the clock holds whole seconds: from 1,000,000 a 1500 ms timeout gives
    // 1,000,001,500, which is first reached at 1,000,002.
    const int64_t deadline = static_cast<int64_t>(now_) * 1000 + timeout.count();
    ++waiting_;
    ++waitsEntered_;
    cv_.notify_all();
    bool stopped = false;
    for (;;) {
        // Checked before the deadline, so a raised stop wins when both hold, even with a zero
        // timeout.
        if (stop.isSet()) {
            stopped = true;
            break;
        }
        if (static_cast<int64_t>(now_) * 1000 >= deadline) break;
        // The stop event cannot wake this wait, so it looks again every few milliseconds.
        cv_.wait_for(lock, 5ms);
    }
    --waiting_;
    return stopped;
}

void FakeOrvexClock::advance(std::chrono::seconds step)
{
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += static_cast<time_t>(step.count());
    cv_.notify_all();
}

bool FakeOrvexClock::tick(std::chrono::seconds step)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Read under the same lock as the move, so only a wait entered after the move satisfies the
    // check below.
    const uint64_t before = waitsEntered_;
    now_ += static_cast<time_t>(step.count());
    cv_.notify_all();
    return cv_.wait_for(lock, 10s, [&] { return waitsEntered_ > before; });
}

// Call this before moving the clock: a thread that arrives later counts its timeout from the
// already moved time.
bool FakeOrvexClock::waitForWaiter()
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return waiting_ > 0; });
}
