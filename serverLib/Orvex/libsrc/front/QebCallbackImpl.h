#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Qeb/QebCallback.h"

#include <memory>

class LibStatus;
class NotificationCallback;

// The event sink an instance hands to the sensor link: passes sensor-link events on to the
// console's callback as "Qeb event", outside its own lock.
class QebCallbackImpl final : public QebCallback {
public:
    // status: the library status of the instance that made the sink.
    QebCallbackImpl(const LibStatus* status, std::shared_ptr<NotificationCallback> callback);
    ~QebCallbackImpl();
    QebCallbackImpl(const QebCallbackImpl&) = delete;
    QebCallbackImpl& operator=(const QebCallbackImpl&) = delete;

    // Error-level events are dropped while the owner has not started its sensor (status 2).
    void notify(QebEvent* event) override;
    void setCallback(std::shared_ptr<NotificationCallback> callback);
    // Drops the console's callback.
    void detach();

private:
    std::shared_ptr<NotificationCallback> callback_; // the console's callback, may be empty
    const LibStatus* status_;                        // the making instance's library status
    platform::CriticalSection lock_;                 // guards callback_
};
