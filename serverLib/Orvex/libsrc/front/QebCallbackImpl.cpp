/*
 * Passes sensor-link events to the console's callback. notify fills in the callback's status, code
 * and message under the lock, then calls it through its own shared reference once the lock is
 * released. The callback therefore stays alive during the call, even when setCallback or detach
 * replaces it meanwhile.
 */
#include "serverLib/Orvex/libsrc/front/QebCallbackImpl.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Qeb/QebEvent.h"

#include <mutex>

QebCallbackImpl::QebCallbackImpl(const LibStatus* status, std::shared_ptr<NotificationCallback> callback)
    : callback_(std::move(callback)), status_(status)
{
}

QebCallbackImpl::~QebCallbackImpl() { detach(); }

void QebCallbackImpl::notify(QebEvent* event)
{
    if (event == nullptr) return;
    std::shared_ptr<NotificationCallback> target;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // A detached sink (the owner is being torn down) looks at nothing of its owner.
        const bool droppedBeforeStart = callback_ && status_ != nullptr && event->level == qeb::QEB_ERROR &&
                                        status_->get() == LibStatus::Created;
        if (callback_ && status_ != nullptr && !droppedBeforeStart) {
            callback_->status = NotificationRelay::statusOfLevel(event->level);
            callback_->code = static_cast<int>(event->code);
            callback_->setMsg(L"Qeb event");
            target = callback_;
        }
    }
    if (target) target->notify();
}

void QebCallbackImpl::setCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callback_.swap(callback);
}

void QebCallbackImpl::detach()
{
    // Declared before the guard and so destroyed after it: if this was the last reference, the
    // callback's destructor runs with the lock already released.
    std::shared_ptr<NotificationCallback> old;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callback_.swap(old);
}
