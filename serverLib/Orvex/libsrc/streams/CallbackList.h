#pragma once

#include "platform/sync/CriticalSection.h"

#include <memory>
#include <vector>

class NotificationCallback;
class StreamMsg;

// The console callbacks of one request, cache or buffer, in order. Its owner takes the list's
// lock inside its own.
class CallbackList {
public:
    enum Position { Front = 0, Back = 1 };

    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // An empty pointer is ignored.
    void add(std::shared_ptr<NotificationCallback> callback, int position);
    // Drops every entry that holds this callback object.
    void remove(const std::shared_ptr<NotificationCallback>& callback);
    void clear();
    int count() const;
    // Tells every callback, in order, "data available" (status 3, code 0) with data and payload.
    void announce(void* data, const std::shared_ptr<StreamMsg>& payload);
    // Tells every callback, in order, the status, code and message, with no data.
    void tell(int status, int code, const wchar_t* message);

private:
    mutable platform::CriticalSection lock_;                    // guards callbacks_
    std::vector<std::shared_ptr<NotificationCallback>> callbacks_; // in announcement order
};
