#include "serverLib/Qeb/session/QebAccess.h"

namespace qeb {

using namespace std::chrono_literals;

void QebAccess::lock()
{
    Section section(cs_);
    while (busy_) {
        ++waiters_;
        section.unlock();
        // Bounded slices: a missed wake-up costs at most one slice.
        busyFree_.wait(200ms);
        section.lock();
        --waiters_;
    }
    busy_ = true;
    section.release(); // held on until unlock()
}

void QebAccess::unlock()
{
    Section section(cs_, std::adopt_lock);
    busy_ = false;
    if (waiters_ > 0)
        busyFree_.set();
}

} // namespace qeb
