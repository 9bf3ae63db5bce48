/*
 * Keeps the latest value of one device-count series fresh on a background thread. Each period
 * refreshLoop calls refresh, which aggregates the period just ended from the shared cache into
 * stats_ and then notifies the callback; getHistory bypasses stats_ and asks the cache directly.
 * stopMutex_ serves only the stopping of the thread, while lock_ guards the value and status.
 * detach signals the stop without joining, the destructor joins, and close hands the buffer to its
 * owner for destruction.
 */
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsBufferImpl.h"

#include "common/LogMessages.h"
#include "platform/sync/ThreadName.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"

#include <chrono>

DeviceStatsBufferImpl::DeviceStatsBufferImpl(OpenBuffers& owner, std::shared_ptr<DeviceStatsCache> cache,
                                             std::function<time_t()> now, int channel, int category, int period,
                                             int span, int aggregation, std::shared_ptr<NotificationCallback> callback)
    : log_("bv.orvex"), owner_(owner), cache_(std::move(cache)), now_(std::move(now)), channel_(channel),
      category_(category), period_(period), span_(span), aggregation_(aggregation), callback_(std::move(callback))
{
    logInfo(log_, L"Open DeviceStats plot, channel %d, category %d", channel_, category_);
    if (period_ <= 0) {
        // A period of 0 would spin; such a buffer never refreshes.
        logError(log_, L"DeviceStats period %d refused", period_);
        // status_ keeps its initial 1 and no thread is started, so even a direct call to refresh
        // returns early.
        return;
    }
    // Set before the thread starts, because refresh does nothing while the status is 1.
    status_ = 0;
    thread_ = std::thread([this] { refreshLoop(); });
}

DeviceStatsBufferImpl::~DeviceStatsBufferImpl()
{
    detach();
    if (thread_.joinable()) thread_.join();
}

void DeviceStatsBufferImpl::refreshLoop()
{
    platform::setCurrentThreadName("DevStats");
    std::unique_lock<std::mutex> lock(stopMutex_);
    while (!stop_) {
        // The wait gives up stopMutex_ while it sleeps. True means stop_ was set, false that the
        // period ran out; the predicate absorbs spurious wake-ups.
        if (stopSignal_.wait_for(lock, std::chrono::seconds(period_), [this] { return stop_; })) break;
        // Released so that detach can set stop_ during a refresh; the loop condition then ends the
        // thread.
        lock.unlock();
        refresh(now_ ? now_() : std::time(nullptr));
        lock.lock();
    }
}

void DeviceStatsBufferImpl::refresh(time_t t)
{
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // Time 0: the instance is gone.
        if (t <= 0 || t == lastRefresh_ || status_ == 1) return;
        lastRefresh_ = t;
        // Both ends count: with a period of 60 and t = 1000, samples from 940 to 1000 are taken.
        cache_->aggregate(aggregation_, channel_, category_, t - period_, t, &stats_);
        status_ = 2;
    }
    // Notifying outside lock_ keeps getStats callers from waiting for the callback. data points at
    // stats_ itself, so it is valid only while this buffer lives.
    if (callback_) {
        callback_->status = 3;
        callback_->code = 0;
        callback_->setMsg(L"data available");
        callback_->data = &stats_;
        callback_->payload.reset();
        callback_->notify();
    }
}

int DeviceStatsBufferImpl::getHistory(DeviceStats* out, int max)
{
    const time_t t = now_ ? now_() : std::time(nullptr);
    return cache_->getHistory(out, aggregation_, channel_, category_, t - span_, t, period_, max);
}

DeviceStats DeviceStatsBufferImpl::getStats()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return stats_;
}

int DeviceStatsBufferImpl::getStatsTime()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return stats_.time;
}

// Rounds span over period to the nearest whole number: a span of 100 with a period of 60 gives (30
// + 100) / 60 = 2.
int DeviceStatsBufferImpl::getPointCount() { return period_ > 0 ? (period_ / 2 + span_) / period_ : 0; }

int DeviceStatsBufferImpl::getStatus()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return status_;
}

void DeviceStatsBufferImpl::detach()
{
    {
        std::lock_guard<std::mutex> guard(stopMutex_);
        // Set under the mutex so the thread cannot miss the signal between testing stop_ and going
        // to sleep.
        stop_ = true;
    }
    stopSignal_.notify_all();
    std::lock_guard<platform::CriticalSection> guard(lock_);
    status_ = 1;
}

void DeviceStatsBufferImpl::close()
{
    detach();
    // The owner destroys this buffer, so no member may be used after this call.
    owner_.destroy(this);
}
