#include "platform/ui/QtTimerScheduler.h"

#include <QTimerEvent>

#include <algorithm>

namespace platform {

QtTimerScheduler::QtTimerScheduler(QObject* parent) : QObject(parent) {}

QtTimerScheduler::~QtTimerScheduler() {
    for (const auto& [id, tick] : ticks_) killTimer(id);
}

TimerScheduler::Handle QtTimerScheduler::Start(int periodMs, std::function<void()> tick) {
    // Precise timers: the repeat of a held button is a rhythm the user feels.
    const int id = startTimer(std::max(periodMs, 0), Qt::PreciseTimer);
    if (id == 0) return 0;
    ticks_[id] = std::move(tick);
    return static_cast<Handle>(id);
}

void QtTimerScheduler::Stop(Handle handle) {
    auto it = ticks_.find(static_cast<int>(handle));
    if (it == ticks_.end()) return;
    killTimer(it->first);
    ticks_.erase(it);
}

void QtTimerScheduler::timerEvent(QTimerEvent* event) {
    auto it = ticks_.find(event->timerId());
    if (it == ticks_.end()) return;
    // A copy: the tick may stop its own timer.
    auto tick = it->second;
    tick();
}

} // namespace platform
