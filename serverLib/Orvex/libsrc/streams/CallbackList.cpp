/*
 * Keeps an ordered list of callbacks and passes messages to them by filling in their fields and
 * then calling notify. One lock covers both changes to the list and a whole round of calls, so the
 * lock must let its own thread enter again when a callback removes itself. A thread calling remove
 * from outside waits until the running round ends.
 */
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <algorithm>
#include <mutex>

void CallbackList::add(std::shared_ptr<NotificationCallback> callback, int position)
{
    if (!callback) return;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (position == Front) {
        callbacks_.insert(callbacks_.begin(), std::move(callback));
    } else {
        callbacks_.push_back(std::move(callback));
    }
}

void CallbackList::remove(const std::shared_ptr<NotificationCallback>& callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    std::erase_if(callbacks_, [&](const auto& entry) { return entry.get() == callback.get(); });
}

void CallbackList::clear()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.clear();
}

int CallbackList::count() const
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return static_cast<int>(callbacks_.size());
}

void CallbackList::announce(void* data, const std::shared_ptr<StreamMsg>& payload)
{
    // The snapshot's shared pointers keep a removed callback alive until the round ends. It is
    // still notified in that round if its turn has not come, and one added meanwhile waits for the
    // next.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // A callback may remove itself (or others) from inside notify: walk a snapshot.
    const auto snapshot = callbacks_;
    for (const auto& callback : snapshot) {
        callback->status = 3;
        callback->code = 0;
        callback->setMsg(L"data available");
        callback->data = data;
        callback->payload = payload;
        callback->notify();
    }
}

void CallbackList::tell(int status, int code, const wchar_t* message)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto snapshot = callbacks_;
    for (const auto& callback : snapshot) {
        callback->status = status;
        callback->code = code;
        callback->setMsg(message);
        // Clears what an earlier announce left, so a status message does not carry old data.
        callback->data = nullptr;
        callback->payload.reset();
        callback->notify();
    }
}
