/*
 * Reads the system time in whole seconds and leaves the timed stop wait to the event.
 */
#include "serverLib/Orvex/libsrc/SystemOrvexClock.h"

#include "platform/sync/Event.h"

time_t SystemOrvexClock::now() { return std::time(nullptr); }

bool SystemOrvexClock::waitForStop(platform::Event& stop, std::chrono::milliseconds timeout)
{
    return stop.wait(timeout);
}
