/*
 * Wraps the standard clocks as whole milliseconds; the system clock can be set back, so intervals
 * need the steady one.
 */
#include "kestrane/src/BLocp/LocpClock.h"

#include <chrono>

int64_t LocpSystemClock::WallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint64_t LocpSystemClock::SteadyMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
