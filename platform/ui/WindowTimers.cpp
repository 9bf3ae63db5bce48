/*
 * Ties a window's timer ids to the handles of a scheduler, either the caller's or a Qt one created
 * here. Each tick passes its id to the single handler.
 */
#include "platform/ui/WindowTimers.h"

#include "platform/ui/QtTimerScheduler.h"

namespace platform {

WindowTimers::WindowTimers(Handler handler, TimerScheduler* scheduler) : handler_(std::move(handler)) {
    if (!scheduler) {
        own_ = std::make_unique<QtTimerScheduler>();
        scheduler = own_.get();
    }
    scheduler_ = scheduler;
}

WindowTimers::~WindowTimers() {
    // The scheduled callbacks capture this object, so they must be stopped before it goes away.
    KillAll();
}

void WindowTimers::Set(std::uint32_t id, int periodMs) {
    Kill(id);
    running_[id] = scheduler_->Start(periodMs, [this, id]() {
        if (handler_) handler_(id);
    });
}

bool WindowTimers::Kill(std::uint32_t id) {
    auto it = running_.find(id);
    if (it == running_.end()) return false;
    scheduler_->Stop(it->second);
    running_.erase(it);
    return true;
}

void WindowTimers::KillAll() {
    for (const auto& [id, handle] : running_) scheduler_->Stop(handle);
    running_.clear();
}

} // namespace platform
