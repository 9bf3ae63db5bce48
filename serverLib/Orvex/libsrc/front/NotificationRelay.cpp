/*
 * Passes status messages to the callback bound at that moment, and drops them when there is none.
 */
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Qeb/QebEvent.h"

NotificationRelay::NotificationRelay(std::shared_ptr<NotificationCallback> callback) : callback_(std::move(callback)) {}

void NotificationRelay::post(int status, int code, const wchar_t* message)
{
    // This copy keeps the callback alive until notify returns, even if setCallback replaces it
    // meanwhile.
    std::shared_ptr<NotificationCallback> target = callback();
    if (!target) return;
    target->status = status;
    target->code = code;
    target->setMsg(message);
    target->notify();
}

void NotificationRelay::postQebEvent(const QebEvent& event)
{
    post(statusOfLevel(event.level), static_cast<int>(event.code), L"Qeb event");
}

void NotificationRelay::setCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The parameter now holds the old callback and outlives the guard, so if this was the last
    // reference, its destructor runs without the lock.
    callback_.swap(callback);
}

std::shared_ptr<NotificationCallback> NotificationRelay::callback() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return callback_;
}

int NotificationRelay::statusOfLevel(int level)
{
    switch (level) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}
