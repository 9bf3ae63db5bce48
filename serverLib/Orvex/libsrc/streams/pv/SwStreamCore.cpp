/*
 * Holds the newest sweep, the stream state and the callbacks behind its own lock. Each record
 * replaces the sweep and is announced; events go to the relay, and the serious ones to the
 * callbacks as well. Callbacks are called with the lock held.
 */
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamCore.h"

#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebTypes.h"

#include <mutex>

SwStreamCore::SwStreamCore(NotificationRelay* relay, Clock clock) : relay_(relay), clock_(std::move(clock))
{
}

SwStreamCore::~SwStreamCore()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.clear();
    sweep_.reset();
}

void SwStreamCore::markOpened()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    opened_ = true;
}

void SwStreamCore::writeSweep(uint32_t n, const float* values)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Reallocates only when the point count changes, for example from 3 to 5.
    if (!sweep_ || sweep_->getCount() != n)
        sweep_ = std::make_unique<SoftSweep>(n);
    sweep_->setTime(static_cast<uint32_t>(clock_ ? clock_() : 0));
    // Without an array, all n points become 0.0.
    for (uint32_t i = 0; i < n; ++i)
        sweep_->setValueAt(i, values ? values[i] : 0.0f);
    // Also leaves state 3: a record after running out of resources makes the state 2 again.
    state_ = 2;
    callbacks_.announce(nullptr, nullptr);
}

int SwStreamCore::copySweep(SoftSweep& out)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Runs even without a sweep, so old points in out do not survive.
    out.copyFrom(sweep_.get());
    return static_cast<int>(out.getCount());
}

int SwStreamCore::getState()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return opened_ ? state_ : 1;
}

// Points in the newest sweep, despite the name.
int SwStreamCore::getSweepCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return sweep_ ? static_cast<int>(sweep_->getCount()) : 0;
}

void SwStreamCore::addCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Back);
}

void SwStreamCore::removeCallback(const std::shared_ptr<NotificationCallback>& callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.remove(callback);
}

int SwStreamCore::getCallbackCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return callbacks_.count();
}

void SwStreamCore::notify(const QebEvent& event, int openStreams)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (relay_)
        relay_->postQebEvent(event);
    // Tested before the level, so an out-of-resources event at error level is told once, with this
    // text. The code passed on is the event's own if at least one stream is open, otherwise 1.
    // Events matching neither branch reach only the relay.
    if (event.code == qeb::EventCode::outOfResources) {
        state_ = 3;
        callbacks_.tell(1, openStreams >= 1 ? static_cast<int>(qeb::EventCode::outOfResources) : 1, L"Out of resources");
    } else if (event.level == qeb::QEB_ERROR) {
        callbacks_.tell(1, static_cast<int>(event.code), L"Qeb Fatal Error");
    }
}
