#pragma once

#include "platform/ui/TimerScheduler.h"

#include <QObject>

#include <map>

namespace platform {

// Window timers on the Qt event loop of the thread that creates the scheduler.
class QtTimerScheduler : public QObject, public TimerScheduler {
public:
    explicit QtTimerScheduler(QObject* parent = nullptr);
    ~QtTimerScheduler() override;

    Handle Start(int periodMs, std::function<void()> tick) override;
    void Stop(Handle handle) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::map<int, std::function<void()>> ticks_; // by Qt's timer id
};

} // namespace platform
