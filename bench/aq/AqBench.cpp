// Air-quality records per second into a band's raw cache, and the aggregation of a day of
// records, on generated records with no sensor. The sensor sends one record per band every
// air-quality period (20 s with the default band timing); the counters put that rate beside
// what the cache takes.

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqAggregates.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/testsupport/TestRequests.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPeriodSeconds = 20;       // one record per band per period
constexpr int kChannels = 11;            // entries per record (the 2.4 GHz Wi-Fi channels)
constexpr time_t kStart = 1'700'000'000; // first record's time

class CountingCallback : public NotificationCallback {
public:
    void notify() override { ++notified; }
    uint64_t notified = 0; // notifications seen
};

// A 2.4 GHz band on a scripted sensor whose air-quality stream hands records to the request
// directly, and a clock the benchmark moves.
class BenchBand {
    FakeQeb sensor_{nullptr}; // owns the band and its stream; declared first, so it goes last

public:
    BenchBand()
    {
        FakeRadioBand* radio = sensor_.addRadioBand(2400000, 2500000);
        bool master = false;
        sensor_.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        TestMonBandRequest monitor(qeb::ANTENNA_DEFAULT, 2400000, 2483500, 1000, 25);
        MonitoredBand* band = radio->beginMonitoring(&monitor);
        std::vector<int> ids;
        for (int id = 1; id <= kChannels; ++id) ids.push_back(id);
        auto clock = [this] { return now; };
        request = std::make_shared<SmcAqRequestImpl>(clock, 0, band, ids, kPeriodSeconds, nullptr);
        aggregates = std::make_shared<SmcAqAggregates>(clock, 0, 898, request);
        request->registerCallback(std::make_shared<CountingCallback>());
    }

    // The record of time t: one entry per channel.
    static std::shared_ptr<SmcAqData> record(time_t t, std::mt19937& random)
    {
        std::uniform_real_distribution<float> level(-95.0f, -40.0f);
        std::uniform_real_distribution<float> duty(0.0f, 100.0f);
        auto r = std::make_shared<SmcAqData>(static_cast<long>(t));
        r->count = kChannels;
        r->entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[kChannels]);
        for (int i = 0; i < kChannels; ++i) {
            SmcAqDataEntry& e = r->entries[i];
            e.channel.channelId = static_cast<uint32_t>(i + 1);
            e.values[0].asFloat = level(random);
            e.values[2].asFloat = duty(random);
            e.flaggedValue = static_cast<uint32_t>(random() % 101);
            e.flaggedState = 1;
        }
        return r;
    }

    time_t now = kStart;
    std::shared_ptr<SmcAqRequestImpl> request;
    std::shared_ptr<SmcAqAggregates> aggregates;
};

// Records into a full four-hour cache: each one prunes the oldest point of every channel.
void BM_AqRecordsIntoCache(benchmark::State& state)
{
    BenchBand band;
    std::mt19937 random(7);
    // A pool of records, reused with fresh time stamps.
    std::vector<std::shared_ptr<SmcAqData>> pool;
    for (int i = 0; i < 64; ++i) pool.push_back(BenchBand::record(0, random));
    // Fill four hours first.
    size_t k = 0;
    for (time_t t = kStart; t < kStart + 14400; t += kPeriodSeconds) {
        band.now = t;
        pool[k % pool.size()]->timeStamp = static_cast<int32_t>(t);
        band.request->writeStreamMsg(pool[k++ % pool.size()]);
    }
    for (auto _ : state) {
        band.now += kPeriodSeconds;
        auto& r = pool[k++ % pool.size()];
        r->timeStamp = static_cast<int32_t>(band.now);
        band.request->writeStreamMsg(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["points_held"] = band.request->getChannelCount(1);
    // What one sensor band sends: one record per period.
    state.counters["sensor_records_per_s"] = 1.0 / kPeriodSeconds;
}
BENCHMARK(BM_AqRecordsIntoCache);

// The 96 quarter-hour aggregations of a day of records (the records themselves not timed).
void BM_AggregateADay(benchmark::State& state)
{
    std::mt19937 random(11);
    for (auto _ : state) {
        state.PauseTiming();
        BenchBand band;
        state.ResumeTiming();
        for (int quarter = 0; quarter < 96; ++quarter) {
            state.PauseTiming();
            for (int i = 0; i < 900 / kPeriodSeconds; ++i) {
                band.now += kPeriodSeconds;
                band.request->writeStreamMsg(BenchBand::record(band.now, random));
            }
            state.ResumeTiming();
            band.aggregates->appendAggregates();
        }
        benchmark::DoNotOptimize(band.aggregates->getChannelCount(1));
    }
    state.SetItemsProcessed(state.iterations() * 96);
    // The sensor's day is 86,400 s; the aggregation task runs 96 times in it.
    state.counters["day_seconds"] = 86400;
}
BENCHMARK(BM_AggregateADay)->Unit(benchmark::kMillisecond);

} // namespace
