#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Puts a thread to sleep until a deadline or a wake, beside a mutex of the caller's that guards
// what the sleeper checks. A condition variable hands its timed-out waiter the mutex marked as
// contended, so the unlock after each of the card's hundreds of timed waits a second makes a
// wake call that wakes no one; here the sleeper takes its mutex again the ordinary way.
// enter(), leave() and wakeAll() run under the caller's mutex, sleepUntil() outside it.
class WakeWord {
public:
    // Counts the caller as sleeping; the ticket is what sleepUntil() waits to see change.
    uint32_t enter();
    // Returns at a wake after enter(), at the deadline, or early for no reason: callers check again.
    void sleepUntil(uint32_t ticket, std::chrono::steady_clock::time_point deadline);
    void leave();
    // Wakes every sleeper; no call into the kernel when none is counted.
    void wakeAll();

private:
    std::atomic<uint32_t> word_ = 0;
    uint32_t sleepers_ = 0;  // under the caller's mutex
};

}  // namespace platform
