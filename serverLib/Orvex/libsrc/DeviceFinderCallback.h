#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

// The device finder's callback: notify for each batch of samples, notifyStopped when the
// finder's stream was closed or stopped.
class DeviceFinderCallback : public NotificationCallback {
public:
    DeviceFinderCallback() = default;
    DeviceFinderCallback(const DeviceFinderCallback&) = default;
    DeviceFinderCallback& operator=(const DeviceFinderCallback&) = default;
    ~DeviceFinderCallback() override = default;

    virtual void notifyStopped() = 0;
};
