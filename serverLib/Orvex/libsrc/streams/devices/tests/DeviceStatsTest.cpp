/*
 * Covers the history of device counts from the stored samples up to the buffers that show them.
 * The cache tests feed samples by hand and use a clock that is a captured variable, so ageing is
 * tested by assigning a new time. The tally tests deliver devices to a monitoring fixture, run the
 * tally task directly and look up the counts it left in the cache. The last test lets a buffer
 * refresh on its own thread and therefore waits for its notification before looking at results.
 */
#include "serverLib/Orvex/libsrc/DeviceStatsBuffer.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kAll = DeviceStatsCache::kAllCategories;

TEST(DeviceStatsCacheTest, BucketsAggregateAndKeepTheirSamplesToThemselves)
{
    time_t now = 10'000;
    DeviceStatsCache cache([&now] { return now; }, 86'400);
    auto add = [&](int count, int time) { cache.addSamples({{DeviceStatsCache::key(3, kAll), DeviceStats(count, time)}}); };
    add(1, 100);
    add(2, 110); // mean of 1 and 2 is 2
    add(1, 120);
    add(1, 130);
    add(2, 140); // mean of 1, 1 and 2 is 1
    DeviceStats b[4];
    // The range of 50 seconds in steps of 20 gives three buckets ending at 115, 135 and 145, so
    // the fourth slot stays unused. They hold the samples 100 and 110, then 120 and 130, then 140.
    // The mean is rounded to nearest: 1.5 becomes 2.
    ASSERT_EQ(cache.getHistory(b, 0, 3, kAll, 95, 145, 20, 4), 3);
    EXPECT_EQ(b[0].count, 2);
    EXPECT_EQ(b[0].time, 115);
    EXPECT_EQ(b[1].count, 1) << "the sample at 115's bucket end stays there; 120, 130 are here";
    EXPECT_EQ(b[2].count, 2);
    EXPECT_EQ(b[2].time, 145) << "the last bucket ends at 'to'";

    // Over all five samples aggregation 0 gives the mean, 7 / 5 = 1.4, rounded to 1. The 2
    // expected for aggregation 1 is both the largest and the last sample, and aggregation 2 gives
    // the smallest.
    const struct {
        int aggregation;
        int expected;
    } cases[] = {{1, 2}, {2, 1}, {0, 1}};
    for (const auto& c : cases) {
        DeviceStats one;
        // The return value is the number of samples found, not the aggregated count, which goes
        // into the last argument.
        EXPECT_EQ(cache.aggregate(c.aggregation, 3, kAll, 100, 140, &one), 5);
        EXPECT_EQ(one.count, c.expected) << "aggregation " << c.aggregation;
        EXPECT_EQ(cache.aggregate(c.aggregation, 3, kAll, 500, 600, &one), 0);
        EXPECT_EQ(one.count, 0) << "an empty bucket counts 0 for aggregation " << c.aggregation;
        EXPECT_EQ(cache.aggregate(c.aggregation, 4, kAll, 100, 140, &one), 0) << "a key without history";
        // Even without samples the result is filled in and stamped with the end of the range.
        EXPECT_EQ(one.time, 140);
    }

    // The time becomes 86,520, which puts the age limit at 120. The sample at 120 is exactly
    // 86,400 seconds old and is kept, so 120, 130, 140 and the new one make four.
    now = 100 + 86'400 + 20; // the samples at 100 and 110 are now too old
    add(7, static_cast<int>(now));
    DeviceStats all;
    EXPECT_EQ(cache.aggregate(1, 3, kAll, 0, now, &all), 4);
}

TEST(DeviceStatsCacheTest, CaptureBlockRoundTrips)
{
    time_t now = 1'000;
    DeviceStatsCache cache([&now] { return now; }, 86'400);
    cache.addSamples({{DeviceStatsCache::key(-1, 5), DeviceStats(4, 990)}, {DeviceStatsCache::key(2, kAll), DeviceStats(9, 995)}});
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    cache.serialize(file);
    std::rewind(file);
    // The limit of 1 second must be replaced by the one in the block. With it, the samples at 990
    // and 995 would be too old at 1,000.
    DeviceStatsCache restored([&now] { return now; }, 1);
    restored.deserialize(file, 1, 22);
    std::fclose(file);
    EXPECT_EQ(restored.maxAge(), 86'400);
    DeviceStats s;
    EXPECT_EQ(restored.aggregate(1, -1, 5, 0, 1000, &s), 1);
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(restored.aggregate(1, 2, kAll, 0, 1000, &s), 1);
    EXPECT_EQ(s.count, 9);
}

class DeviceTallyTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        startMonitoring();
        // A borrowed pointer: the streams own the cache, so it can be used only while they keep
        // it.
        cache = impl->deviceStreams().statistics().get();
        ASSERT_NE(cache, nullptr);
    }
    int latest(int id, int category, time_t at)
    {
        DeviceStats s;
        // Start and end are the same second, so only samples stamped exactly at that time count,
        // and the result is 0 if there are none.
        cache->aggregate(1, id, category, at, at, &s);
        return s.count;
    }
    DeviceStatsCache* cache = nullptr;
};

TEST_F(DeviceTallyTest, CountsChannelsBandsAndCategoriesAfterTheFirstTick)
{
    deliver(interferer(1, 0x11, 1, 1000, {1, 2, 3}));
    deliver(network(1, 0x01, 6, 2437, -60.0f, 1000));
    deliver(network(1, 0x02, 6, 2437, -60.0f, 1000));
    // Made after the devices were delivered, and run by hand, so that no timing is involved.
    auto task = impl->deviceStreams().makeTallyTask();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(cache->isTallyDisabled(), 0) << "both buffers opened";
    const time_t t = clock->now();
    task->run(t);
    EXPECT_EQ(latest(1, kAll, t), 0) << "the first tick after creation does nothing";
    // The same time is passed again on purpose: the skipped first tick depends on the task being
    // new, not on time having passed.
    task->run(t);
    EXPECT_EQ(latest(1, kAll, t), 1);
    EXPECT_EQ(latest(2, kAll, t), 1);
    EXPECT_EQ(latest(6, kAll, t), 2);
    EXPECT_EQ(latest(6, -6, t), 2) << "per network category";
    // The band gets each interferer once, and its totals add the networks' total.
    EXPECT_EQ(latest(0, kAll, t), 3);
    // With null for the result just the number of samples is returned.
    EXPECT_EQ(impl->deviceStreams().statistics()->aggregate(0, 0, kAll, t, t, nullptr), 2)
        << "two samples per key and tally";

    auto fresh = impl->deviceStreams().makeTallyTask();
    fresh->reset(t);
    fresh->run(t + 15);
    EXPECT_EQ(latest(1, kAll, t + 15), 1) << "a reset task counts at once";
}

TEST_F(DeviceTallyTest, BufferRefreshesOnItsOwnThreadAndStopsOnClose)
{
    auto seen = std::make_shared<RecordingNotification>();
    DeviceStatsBuffer* buffer = impl->createDeviceStatsBuffer(1, kAll, 1, 3600, 1, seen);
    ASSERT_NE(buffer, nullptr);
    // The point count is the span divided by the interval: 3600 / 1 here. The buffers below show
    // that a remainder adds a point, since 100 / 60 gives 2.
    EXPECT_EQ(buffer->getPointCount(), 3600);
    EXPECT_EQ(buffer->getStatus(), 0);
    cache->addSamples({{DeviceStatsCache::key(1, kAll), DeviceStats(5, static_cast<int>(clock->now()))}});
    clock->advance(std::chrono::seconds(1));
    // The refresh happens on another thread, so the checks below are valid only after this wait.
    // Before it the status is 0, afterwards 2.
    ASSERT_TRUE(seen->waitFor(1, 10s)) << "a refresh within a few periods";
    EXPECT_EQ(buffer->getStats().count, 5);
    EXPECT_EQ(buffer->getStatus(), 2);
    std::vector<DeviceStats> history(60);
    EXPECT_EQ(buffer->getHistory(history.data(), 60), 60);
    buffer->close();

    DeviceStatsBuffer* spans[] = {impl->createDeviceStatsBuffer(1, kAll, 60, 3600, 0, nullptr),
                                  impl->createDeviceStatsBuffer(1, kAll, 60, 100, 0, nullptr)};
    EXPECT_EQ(spans[0]->getPointCount(), 60);
    EXPECT_EQ(spans[1]->getPointCount(), 2);
    for (DeviceStatsBuffer* b : spans) b->close();
}

} // namespace
