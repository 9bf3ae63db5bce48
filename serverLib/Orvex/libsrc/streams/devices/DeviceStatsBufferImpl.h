#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/DeviceStatsBuffer.h"

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DeviceStatsCache;
class NotificationCallback;
class OpenBuffers;

// One device-count series for the console: reads its history from the cache on request and
// refreshes its latest value every period on a thread of its own, then tells the callback.
class DeviceStatsBufferImpl : public DeviceStatsBuffer {
public:
    DeviceStatsBufferImpl(OpenBuffers& owner, std::shared_ptr<DeviceStatsCache> cache, std::function<time_t()> now,
                          int channel, int category, int period, int span, int aggregation,
                          std::shared_ptr<NotificationCallback> callback);
    DeviceStatsBufferImpl(const DeviceStatsBufferImpl&) = delete;
    DeviceStatsBufferImpl& operator=(const DeviceStatsBufferImpl&) = delete;
    // Stops the refresh thread and waits for it (a refresh under way finishes first).
    ~DeviceStatsBufferImpl() override;

    int getHistory(DeviceStats* out, int max) override;
    DeviceStats getStats() override;
    int getPointCount() override;
    int getChannel() override { return channel_; }
    int getCategory() override { return category_; }
    int getPeriod() override { return period_; }
    // Time of the latest refreshed value.
    int getStatsTime();

    void close() override;
    int getStatus() override;
    int getCount() override { return getPointCount(); }
    // Stops the refresh thread; the buffer answers status 1 from then on.
    void detach() override;

    // One refresh at time t (the thread's work; also for tests).
    void refresh(time_t t);

private:
    void refreshLoop();

    LogHandle log_;                                  // bv.orvex
    OpenBuffers& owner_;                             // destroys the buffer on close
    std::shared_ptr<DeviceStatsCache> cache_;        // the instance's cache
    std::function<time_t()> now_;                    // the instance's time
    const int channel_, category_, period_, span_, aggregation_; // what the console asked for
    std::shared_ptr<NotificationCallback> callback_; // the console's callback
    platform::CriticalSection lock_;                 // guards stats_, status_ and lastRefresh_
    DeviceStats stats_;                              // the latest value
    int status_ = 1;                                 // 1 stopped, 0 running, 2 data available
    time_t lastRefresh_ = 0;                         // time of the last refresh
    std::mutex stopMutex_;                           // guards stop_
    std::condition_variable stopSignal_;             // wakes the thread to end
    bool stop_ = false;                              // the thread is to end
    std::thread thread_;                             // the refresh thread
};
