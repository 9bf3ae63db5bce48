/*
 * Reads the system's wall clock and waits exactly as long as asked; one instance, created on first
 * use, serves the whole process.
 */
#include "serverLib/Qeb/session/QebClock.h"

#include <ctime>

namespace qeb {

namespace {

class SystemClock : public QebClock {
public:
    int64_t nowSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
    std::chrono::milliseconds waitSlice(int64_t seconds) override { return std::chrono::seconds(seconds); }
};

} // namespace

std::shared_ptr<QebClock> QebClock::system()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace qeb
