/*
 * Reads the system time and waits on the stop event with the given timeout.
 */
#include "serverLib/Orvex/libsrc/front/SystemOrvexClock.h"

#include "platform/sync/Event.h"

time_t SystemOrvexClock::now() { return std::time(nullptr); }

bool SystemOrvexClock::waitForStop(platform::Event& stop, std::chrono::milliseconds timeout)
{
    return stop.wait(timeout);
}
