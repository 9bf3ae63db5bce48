#include "serverLib/Qeb/session/QebAccess.h"

namespace qeb {

using namespace std::chrono_literals;

void QebAccess::lock()
{
    cs_.lock();
    while (busy_) {
        ++waiters_;
        cs_.unlock();
        // Bounded slices: a missed wake-up costs at most one slice.
        busyFree_.wait(200ms);
        cs_.lock();
        --waiters_;
    }
    busy_ = true;
}

void QebAccess::unlock()
{
    busy_ = false;
    if (waiters_ > 0)
        busyFree_.set();
    cs_.unlock();
}

bool QebAccess::enterUnless(const std::atomic<bool>& stop)
{
    while (!cs_.lockFor(20ms)) {
        if (stop.load())
            return false;
    }
    return true;
}

} // namespace qeb
