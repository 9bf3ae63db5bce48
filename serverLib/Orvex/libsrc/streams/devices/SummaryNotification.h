#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <functional>
#include <memory>
#include <mutex>

class ChannelSummaryCache;

// A callback the channel-summary cache registers on the streams it listens to: runs one of the
// cache's operations while the cache is open. The gate lets the cache close its door before it
// goes: an operation under way finishes first, later notifications do nothing.
class SummaryNotification : public NotificationCallback {
public:
    class Gate {
    public:
        explicit Gate(ChannelSummaryCache* cache) : cache_(cache) {}
        // From here on nothing reaches the cache; waits for a notification under way.
        void close()
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            cache_ = nullptr;
        }

    private:
        friend class SummaryNotification;
        std::recursive_mutex mutex_;  // held while an operation runs
        ChannelSummaryCache* cache_;  // null once closed
    };
    using Operation = std::function<void(ChannelSummaryCache&, NotificationCallback&)>;

    SummaryNotification(std::shared_ptr<Gate> gate, Operation operation)
        : gate_(std::move(gate)), operation_(std::move(operation))
    {
    }

    void notify() override
    {
        std::lock_guard<std::recursive_mutex> guard(gate_->mutex_);
        if (gate_->cache_ != nullptr) operation_(*gate_->cache_, *this);
    }

private:
    std::shared_ptr<Gate> gate_; // shared with the cache
    Operation operation_;        // what to run
};
