#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/DeviceStats.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>

// The device counts of the last day: one series of samples per (channel or band, category)
// key, aggregated into buckets on request. Samples older than the window leave a series when
// the next sample is added to it.
class DeviceStatsCache : public ServerStream {
public:
    static constexpr int kAllCategories = -100;
    enum Aggregation { Maximum = 1, Minimum = 2 }; // any other value: rounded mean

    // now: the instance's time (wall time live, capture time in playback).
    DeviceStatsCache(std::function<time_t()> now, int maxAge);
    DeviceStatsCache(const DeviceStatsCache&) = delete;
    DeviceStatsCache& operator=(const DeviceStatsCache&) = delete;

    // The key of a series: id in the high word, category in the low word.
    static int64_t key(int id, int category);

    // ServerStream
    int getRequestType() override { return -1; }
    int getStreamId() override { return 0x706; }
    void serialize(FILE* file) override;
    void deserialize(FILE* file, short major, short minor) override;

    // Appends one sample per key, pruning each series first.
    void addSamples(const std::map<int64_t, DeviceStats>& samples);
    // Buckets [from, min(to, from + step)], ... while the start is below to; at most max.
    int getHistory(DeviceStats* out, int aggregation, int id, int category, time_t from, time_t to, int step, int max);
    // One bucket [from, to]; the number of samples it used.
    int aggregate(int aggregation, int id, int category, time_t from, time_t to, DeviceStats* out);
    int isTallyDisabled();
    void setTallyDisabled(int disabled);
    int maxAge() const { return maxAge_; }

private:
    struct Series {
        std::deque<DeviceStats> samples; // oldest first
        int window = 86'400;             // seconds kept
    };
    void add(Series& series, const DeviceStats& sample, time_t now);
    // Takes the samples of one bucket (start, end] from the cursor on.
    static DeviceStats bucket(const std::deque<DeviceStats>& samples, size_t& cursor, int aggregation, time_t start,
                              time_t end, int* used);

    std::function<time_t()> now_;             // the instance's time
    platform::CriticalSection lock_;          // guards everything below
    std::map<int64_t, Series> histories_;     // key -> series
    int maxAge_;                              // seconds a series keeps
    time_t startTime_;                        // the instance's time at construction
    int tallyDisabled_ = 0;                   // 1 while the tally lacks a buffer
};
