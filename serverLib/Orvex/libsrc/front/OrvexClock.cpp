/*
 * Holds the process-wide clock behind one mutex: install replaces it, and current hands out shared
 * ownership, creating the system clock on first use or after a null install.
 */
#include "serverLib/Orvex/libsrc/front/OrvexClock.h"

#include "serverLib/Orvex/libsrc/front/SystemOrvexClock.h"

#include <mutex>

namespace {
std::mutex clockMutex;
std::shared_ptr<OrvexClock> installedClock;
} // namespace

void OrvexClock::install(std::shared_ptr<OrvexClock> clock)
{
    std::lock_guard<std::mutex> guard(clockMutex);
    installedClock = std::move(clock);
}

std::shared_ptr<OrvexClock> OrvexClock::current()
{
    std::lock_guard<std::mutex> guard(clockMutex);
    if (!installedClock) installedClock = std::make_shared<SystemOrvexClock>();
    return installedClock;
}
