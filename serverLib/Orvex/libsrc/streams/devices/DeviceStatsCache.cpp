/*
 * Stores device counts per id and category and answers history and single-value queries over time
 * ranges. addSamples appends to a series and trims its old end; getHistory and aggregate both
 * reduce ranges through bucket. Samples must be added in time order, since trimming looks only at
 * the front and bucket only moves forward. add and bucket take no lock themselves and count on the
 * caller holding lock_. serialize and deserialize must keep the same field order.
 */
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"

#include <climits>
#include <mutex>

// The start time is read through the member now_, as the parameter has been moved from; now_ must
// therefore be declared before startTime_.
DeviceStatsCache::DeviceStatsCache(std::function<time_t()> now, int maxAge)
    : now_(std::move(now)), maxAge_(maxAge), startTime_(now_ ? now_() : 0)
{
}

int64_t DeviceStatsCache::key(int id, int category)
{
    // The id fills the upper half and the category the lower. Going through uint32_t stops a
    // negative category from spreading its sign into the id: id 1 and category -5 give
    // 0x00000001FFFFFFFB.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32) |
                                static_cast<uint32_t>(category));
}

// Trimming happens only when a sample is added, so an idle series keeps its old ones. The test is
// strict: with a window of 86400, a sample exactly 86400 seconds old stays and one of 86401 goes.
void DeviceStatsCache::add(Series& series, const DeviceStats& sample, time_t now)
{
    while (!series.samples.empty() && now - series.samples.front().time > series.window) series.samples.pop_front();
    series.samples.push_back(sample);
}

void DeviceStatsCache::addSamples(const std::map<int64_t, DeviceStats>& samples)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const time_t now = now_ ? now_() : 0;
    for (const auto& [k, sample] : samples) {
        auto [it, fresh] = histories_.try_emplace(k);
        // Only a new series gets the one-day window; one restored by deserialize keeps the window
        // set there.
        if (fresh) it->second.window = 86'400;
        add(it->second, sample, now);
    }
}

// Reduces the samples from start to end to one value and leaves the cursor at the first sample
// after end, so successive ranges scan the queue only once. Any aggregation other than Maximum or
// Minimum is a rounded average: counts 1 and 2 give (3 + 1) / 2 = 2.
DeviceStats DeviceStatsCache::bucket(const std::deque<DeviceStats>& samples, size_t& cursor, int aggregation,
                                     time_t start, time_t end, int* used)
{
    while (cursor < samples.size() && samples[cursor].time < start) ++cursor;
    // The start values for Maximum and Minimum give way to the first real count; the 64-bit type
    // leaves room for a sum beyond int.
    int64_t value = aggregation == Maximum ? -1 : aggregation == Minimum ? INT_MAX : 0;
    int taken = 0;
    // end is inclusive and the cursor moves past it, so a sample on the border of two history
    // steps counts in the earlier one only.
    for (; cursor < samples.size() && samples[cursor].time <= end; ++cursor, ++taken) {
        const int count = samples[cursor].count;
        if (aggregation == Maximum) {
            value = std::max<int64_t>(value, count);
        } else if (aggregation == Minimum) {
            value = std::min<int64_t>(value, count);
        } else {
            value += count;
        }
    }
    if (used != nullptr) *used = taken;
    DeviceStats out(0, static_cast<int>(end));
    // An empty range skips this, so the -1 or INT_MAX start value never reaches the caller.
    if (taken > 0) {
        out.count = aggregation == Maximum || aggregation == Minimum ? static_cast<int>(value)
                                                                     : static_cast<int>((value + taken / 2) / taken);
    }
    return out;
}

int DeviceStatsCache::getHistory(DeviceStats* out, int aggregation, int id, int category, time_t from, time_t to,
                                 int step, int max)
{
    // With a step of 0 or less, start would never advance towards the end of the range.
    if (out == nullptr || step <= 0) return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto series = histories_.find(key(id, category));
    static const std::deque<DeviceStats> none;
    // An unknown series is read as an empty one, so the caller still gets a value for each step.
    const std::deque<DeviceStats>& samples = series != histories_.end() ? series->second.samples : none;
    size_t cursor = 0;
    int n = 0;
    // The last step is cut at the end of the range: 0 to 150 in steps of 60 gives 0-60, 60-120 and
    // 120-150, three values if max allows.
    for (time_t start = from; start < to && n < max; start += step)
        out[n++] = bucket(samples, cursor, aggregation, start, std::min<time_t>(to, start + step), nullptr);
    return n;
}

int DeviceStatsCache::aggregate(int aggregation, int id, int category, time_t from, time_t to, DeviceStats* out)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto series = histories_.find(key(id, category));
    static const std::deque<DeviceStats> none;
    size_t cursor = 0;
    int used = 0;
    const DeviceStats result =
        bucket(series != histories_.end() ? series->second.samples : none, cursor, aggregation, from, to, &used);
    if (out != nullptr) *out = result;
    // The number of samples used lets a caller tell an empty range from a real count of 0.
    return used;
}

int DeviceStatsCache::isTallyDisabled()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return tallyDisabled_;
}

void DeviceStatsCache::setTallyDisabled(int disabled)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    tallyDisabled_ = disabled;
}

void DeviceStatsCache::serialize(FILE* file)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    DiskIO d(diskWrite, file);
    int32_t age = maxAge_;
    d.i32(age);
    uint32_t n = static_cast<uint32_t>(histories_.size());
    d.u32(n);
    for (auto& [k, series] : histories_) {
        uint64_t raw = static_cast<uint64_t>(k);
        uint32_t low = static_cast<uint32_t>(raw), high = static_cast<uint32_t>(raw >> 32);
        d.u32(low);
        d.u32(high);
        uint32_t m = static_cast<uint32_t>(series.samples.size());
        d.u32(m);
        // Samples are written as version 1, 22, while deserialize passes on the version its caller
        // gives it; the two must agree for the file to read back.
        for (DeviceStats& s : series.samples) s.diskIO(diskWrite, file, 1, 22);
    }
}

void DeviceStatsCache::deserialize(FILE* file, short major, short minor)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The old content goes first, so a read that fails midway leaves the series read up to then,
    // not the earlier ones.
    histories_.clear();
    const DiskIOFunc read = reinterpret_cast<DiskIOFunc>(&std::fread);
    DiskIO d(read, file);
    int32_t age = maxAge_;
    d.i32(age);
    // The stored age is taken over only if it was read in full; it then becomes the window of each
    // restored series.
    if (d.ok()) maxAge_ = age;
    uint32_t n = 0;
    d.u32(n);
    const time_t now = now_ ? now_() : 0;
    for (uint32_t i = 0; i < n && d.ok(); ++i) {
        uint32_t low = 0, high = 0, m = 0;
        d.u32(low);
        d.u32(high);
        d.u32(m);
        // Checked before the map is touched, so a header cut short creates no series under a wrong
        // key.
        if (!d.ok()) break;
        Series& series = histories_[static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low)];
        series.window = maxAge_;
        for (uint32_t j = 0; j < m; ++j) {
            DeviceStats s;
            if (!s.diskIO(read, file, major, minor)) return; // a short block ends here
            // add trims by the present time, so samples that expired since saving drop out as
            // later ones follow; the last sample stays whatever its age.
            add(series, s, now);
        }
    }
}
