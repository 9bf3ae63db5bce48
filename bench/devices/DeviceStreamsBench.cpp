// Device events per second through the library's streams with 1,000 live devices, on a
// scripted sensor with no link: each interferer or network event updates its stream's table,
// is announced to a console buffer's callback and to the channel summaries, which recompute
// from a copy of every live device as they do live; the tally pass counts every device into
// the statistics. References in the same run: replacing one record in a bare table, and
// copying the 1,000 records out once (the least a recompute needs).

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/BssBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceTallyTask.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/testsupport/fake/FakeQeb.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// The sanitised test build only starts each case to see that it still works, and filling the
// tables recomputes the summaries once an event: a tenth of the devices there.
#if defined(KESTRANE_SANITIZED_BUILD)
constexpr int kLiveDevices = 100;
#else
constexpr int kLiveDevices = 1000;
#endif

// What a console callback does with "data available": note it and return.
class CountingCallback : public NotificationCallback {
public:
    void notify() override { ++notified; }
    uint64_t notified = 0; // notifications seen
};

std::vector<Channel> channels24()
{
    std::vector<Channel> list;
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        list.emplace_back(n, n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    return list;
}

std::shared_ptr<InterfererEventData> interfererEvent(uint32_t type, uint32_t instance, int time)
{
    auto e = std::make_shared<InterfererEventData>(time);
    e->eventType = type;
    e->instanceId = instance;
    e->hasTemplateId = 1;
    static const uint32_t kTemplates[8] = {1, 2, 3, 4, 6, 7, 8, 12};
    e->templateId = kTemplates[instance % 8];
    e->hasTxPower = 1;
    e->txPower = -50.0f - static_cast<float>(instance % 40);
    e->hasAttr5 = 1;
    e->attr5 = 10.0f;
    e->hasAttr0 = 1;
    e->attr0 = 2'412'000'000u + 5'000'000u * (instance % 13);
    e->hasChannelMap = 1;
    e->channelMap = std::make_shared<ChannelMap>();
    for (uint32_t c = 0; c < 3; ++c) e->channelMap->entries.push_back(ChannelMapEntry{1 + (instance + c) % 13, 0, 0});
    return e;
}

std::shared_ptr<Wifi802EventData> networkEvent(uint32_t index, int time)
{
    auto e = std::make_shared<Wifi802EventData>(time);
    e->kind = 1;
    e->mac[0] = 0x02;
    e->mac[4] = static_cast<uint8_t>(index >> 8);
    e->mac[5] = static_cast<uint8_t>(index);
    e->channelId = 1 + index % 13;
    e->freqMHz = 2412 + 5 * (index % 13);
    e->rssi = -40.0f - static_cast<float>(index % 50);
    return e;
}

// The device streams of one session over a scripted sensor, as band monitoring opens them,
// with a console buffer on each stream and the channel summaries and statistics listening.
class Session {
public:
    Session()
    {
        bool master = false;
        sensor_.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        status_.set(LibStatus::SensorStarted);
        InterfererRequestImpl::Owner owner;
        owner.sensorVersion = [] { return 0x01020001u; };
        owner.classifierShowId = [](int id) { return id; };
        interferers = std::make_shared<InterfererRequestImpl>(owner, std::map<int, int>{{1, 0}, {2, 1}}, status_,
                                                              &sensor_, nullptr);
        Wifi802RequestImpl::Owner wifi;
        wifi.networkCategory = [](uint64_t) { return -6; };
        wifi.now = [] { return time_t{1000}; };
        wifi.channels = channels24();
        networks = std::make_shared<Wifi802RequestImpl>(wifi, &sensor_, nullptr);
        auto& open = OpenBuffers::library();
        console_.push_back(open.make<InterfererBufferImpl>(interferers, consoleCallback));
        console_.push_back(open.make<BssBufferImpl>(networks, consoleCallback));
        ChannelSummaryCache::Sources sources;
        sources.interferers = [this](std::shared_ptr<NotificationCallback> cb) {
            return OpenBuffers::library().make<InterfererBufferImpl>(interferers, cb);
        };
        sources.networks = [this](std::shared_ptr<NotificationCallback> cb) {
            return OpenBuffers::library().make<BssBufferImpl>(networks, cb);
        };
        sources.countWifiCci = [] { return true; };
        summaries = std::make_shared<ChannelSummaryCache>(channels24(), sources);
        statistics = std::make_shared<DeviceStatsCache>([] { return time_t{1000}; }, 86'400);
        DeviceTallyTask::Sources tally;
        tally.interferers = sources.interferers;
        tally.networks = sources.networks;
        tally.bandOf = [](int channel) { return channel >= 1 && channel <= 13 ? 0 : DeviceTallyTask::kNoBand; };
        tallyTask = std::make_unique<DeviceTallyTask>(*statistics, tally);
        tallyTask->reset(0);
    }
    ~Session()
    {
        tallyTask.reset();
        summaries->teardown();
        for (OrvexStream* b : console_) b->close();
        interferers->closeStream();
        networks->closeStream();
    }
    void fill()
    {
        for (uint32_t i = 0; i < kLiveDevices; ++i) interferers->writeStreamMsg(interfererEvent(1, 0x1000 + i, 1000));
        for (uint32_t i = 0; i < kLiveDevices; ++i) networks->writeStreamMsg(networkEvent(i, 1000));
    }

    std::shared_ptr<CountingCallback> consoleCallback = std::make_shared<CountingCallback>();
    std::shared_ptr<InterfererRequestImpl> interferers;
    std::shared_ptr<Wifi802RequestImpl> networks;
    std::shared_ptr<ChannelSummaryCache> summaries;
    std::shared_ptr<DeviceStatsCache> statistics;
    std::unique_ptr<DeviceTallyTask> tallyTask;

private:
    FakeQeb sensor_{nullptr};           // owns the event streams
    LibStatus status_;                  // the instance's status
    std::vector<OrvexStream*> console_; // the console's buffers
};

void BM_InterfererUpdateEvents(benchmark::State& state)
{
    Session session;
    session.fill();
    std::vector<std::shared_ptr<InterfererEventData>> events;
    for (uint32_t i = 0; i < kLiveDevices; ++i) events.push_back(interfererEvent(3, 0x1000 + i, 1001));
    size_t next = 0;
    for (auto _ : state) {
        session.interferers->writeStreamMsg(events[next]);
        next = (next + 1) % events.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["live"] = session.interferers->getActiveCount();
    state.counters["summaries"] = session.summaries->getSummaryCount();
}
BENCHMARK(BM_InterfererUpdateEvents);

void BM_BssEvents(benchmark::State& state)
{
    Session session;
    session.fill();
    std::vector<std::shared_ptr<Wifi802EventData>> events;
    for (uint32_t i = 0; i < kLiveDevices; ++i) events.push_back(networkEvent(i, 1001));
    size_t next = 0;
    for (auto _ : state) {
        // A full record replaces its network: the record is taken as it is, so a fresh copy.
        session.networks->writeStreamMsg(std::make_shared<Wifi802EventData>(*events[next]));
        next = (next + 1) % events.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["live"] = session.networks->getBssCount();
}
BENCHMARK(BM_BssEvents);

void BM_TallyPass(benchmark::State& state)
{
    Session session;
    session.fill();
    time_t now = 2000;
    for (auto _ : state) session.tallyTask->run(now += 15);
    state.SetItemsProcessed(state.iterations() * 2 * kLiveDevices);
}
BENCHMARK(BM_TallyPass);

// Reference: one record replaced in a bare ordered table, as the least an update does.
void BM_ReferenceTableReplace(benchmark::State& state)
{
    std::map<uint32_t, std::unique_ptr<Interferer>> table;
    for (uint32_t i = 0; i < kLiveDevices; ++i) table[i] = std::make_unique<Interferer>();
    uint32_t next = 0;
    for (auto _ : state) {
        auto record = std::make_unique<Interferer>();
        record->instanceId = next;
        table[next] = std::move(record);
        next = (next + 1) % kLiveDevices;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceTableReplace);

// Reference: the 1,000 live records copied out once, as every recompute must.
void BM_ReferenceCopyLiveDevices(benchmark::State& state)
{
    std::vector<Interferer> live(kLiveDevices);
    std::vector<Interferer> out(kLiveDevices);
    for (auto _ : state) {
        std::copy(live.begin(), live.end(), out.begin());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceCopyLiveDevices);

} // namespace
