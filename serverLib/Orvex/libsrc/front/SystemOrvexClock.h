#pragma once

#include "serverLib/Orvex/libsrc/front/OrvexClock.h"

// Wall-clock time and real waits.
class SystemOrvexClock : public OrvexClock {
public:
    time_t now() override;
    bool waitForStop(platform::Event& stop, std::chrono::milliseconds timeout) override;
};
