#pragma once

#include <cstdint>
#include <ctime>

// Every time the LOCP link looks at: the wall clock (notification schedule, ages, time base) and a
// monotonic millisecond clock (time-outs, thread ages, channel-data age). Tests put a fake here.
class LocpClock {
public:
    virtual ~LocpClock() = default;
    // Milliseconds since 1970.
    virtual int64_t WallMs() = 0;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t SteadyMs() = 0;

    time_t NowSeconds() { return static_cast<time_t>(WallMs() / 1000); }
    // The 32-bit millisecond tick count (wraps after 49.7 days).
    uint32_t TickMs() { return static_cast<uint32_t>(SteadyMs()); }
};

// The machine's clocks.
class LocpSystemClock : public LocpClock {
public:
    int64_t WallMs() override;
    uint64_t SteadyMs() override;
};
