#pragma once

#include <chrono>
#include <ctime>
#include <memory>

namespace platform {
class Event;
}

// The time the library's periodic work runs by. The system clock by default; tests install one
// they advance by hand.
class OrvexClock {
public:
    virtual ~OrvexClock() = default;

    virtual time_t now() = 0;
    // Waits until stop is raised (true) or timeout has passed on this clock (false).
    virtual bool waitForStop(platform::Event& stop, std::chrono::milliseconds timeout) = 0;

    // The clock instances made from now on use; null puts the system clock back.
    static void install(std::shared_ptr<OrvexClock> clock);
    static std::shared_ptr<OrvexClock> current();
};
