/*
 * Runs the LOCP timers as repeating QTimers, with a map from id to timer so that a caller can stop
 * one by number.
 */
#include "kestrane/src/management/ConsoleLocpTimers.h"

#include <QTimer>

ConsoleLocpTimers::~ConsoleLocpTimers() {
    for (auto& [id, timer] : timers_) delete timer;
}

uint32_t ConsoleLocpTimers::StartTimer(uint32_t periodMs, std::function<void()> callback) {
    const uint32_t id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setInterval(static_cast<int>(periodMs));
    connect(timer, &QTimer::timeout, this, std::move(callback));
    timers_[id] = timer;
    timer->start();
    return id;
}

void ConsoleLocpTimers::KillTimer(uint32_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    // The timer may be the one whose callback runs now.
    found->second->stop();
    // Deferred deletion lets a running callback return first; erasing the entry makes a second
    // kill a no-op.
    found->second->deleteLater();
    timers_.erase(found);
}
