#pragma once

#include <memory>
#include <mutex>

class NotificationCallback;
class QebEvent;

// An instance's hold on the console's callback. post runs the callback on the calling thread,
// outside any lock; the pointer itself is swapped under a small lock because streams post from
// the sensor link's threads while the console re-binds.
class NotificationRelay {
public:
    explicit NotificationRelay(std::shared_ptr<NotificationCallback> callback);
    NotificationRelay(const NotificationRelay&) = delete;
    NotificationRelay& operator=(const NotificationRelay&) = delete;

    void post(int status, int code, const wchar_t* message);
    // A sensor-link event as "Qeb event" with its level mapped to a status.
    void postQebEvent(const QebEvent& event);
    void setCallback(std::shared_ptr<NotificationCallback> callback);
    std::shared_ptr<NotificationCallback> callback() const;

    // Status of a sensor-link event level: info 3, warning 2, error 1, any other 0.
    static int statusOfLevel(int level);

private:
    mutable std::mutex mutex_;                       // guards callback_
    std::shared_ptr<NotificationCallback> callback_; // the console's callback, may be empty
};
