#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"

#include <ctime>
#include <functional>
#include <memory>

class NotificationCallback;
class NotificationRelay;
class QebEvent;
class SoftSweep;

// What a software sweep buffer holds: the newest sweep, its state and the console's callbacks.
class SwStreamCore {
public:
    using Clock = std::function<time_t()>;
    SwStreamCore(NotificationRelay* relay, Clock clock);
    SwStreamCore(const SwStreamCore&) = delete;
    SwStreamCore& operator=(const SwStreamCore&) = delete;
    ~SwStreamCore();

    void markOpened();
    // Keeps n values as the newest sweep (its array reused while n stays), stamped now; tells the
    // callbacks "data available".
    void writeSweep(uint32_t n, const float* values);
    // The newest sweep into out (0 points without one); out's point count.
    int copySweep(SoftSweep& out);
    // 1 until opened; then 0 empty, 2 a sweep held, 3 the sensor ran out of resources.
    int getState();
    int getSweepCount();
    void addCallback(std::shared_ptr<NotificationCallback> callback);
    void removeCallback(const std::shared_ptr<NotificationCallback>& callback);
    int getCallbackCount();
    // Reports the event to the console; out of resources and fatal events reach the callbacks.
    // openStreams: the instance's open software streams (PvT flag plus PvF consumers), counted
    // by the caller before any buffer lock is taken.
    void notify(const QebEvent& event, int openStreams);

private:
    platform::CriticalSection lock_;   // guards everything below
    NotificationRelay* relay_;         // the instance's relay, not owned
    Clock clock_;                      // the library's current time
    CallbackList callbacks_;           // in registration order
    std::unique_ptr<SoftSweep> sweep_; // null until the first record
    int state_ = 0;                    // 0 empty, 2 sweep held, 3 out of resources
    bool opened_ = false;              // the sensor stream opened
};
