#pragma once

#include "serverLib/Orvex/libsrc/streams/aq/CacheStats.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>

// The entries of one channel within a time window, oldest first. Used under its cache's lock.
class ChannelHistory {
public:
    using Clock = std::function<time_t()>;

    ChannelHistory(Clock now, int32_t window) : now_(std::move(now)), window_(window) {}
    ChannelHistory(const ChannelHistory&) = delete;
    ChannelHistory& operator=(const ChannelHistory&) = delete;

    // Prunes against the current time first unless skipPrune, then appends.
    void add(std::unique_ptr<CacheStats> entry, bool skipPrune);
    // Drops entries from the oldest while they are more than the window older than now.
    void prune(time_t now);
    void clear() { entries_.clear(); }

    const std::deque<std::unique_ptr<CacheStats>>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    uint32_t lastTime() const { return lastTime_; }
    int32_t window() const { return window_; }

private:
    Clock now_;                                      // the library's current time
    int32_t window_;                                 // seconds kept
    uint32_t lastTime_ = 0;                          // time of the last entry added
    std::deque<std::unique_ptr<CacheStats>> entries_; // oldest first
};
