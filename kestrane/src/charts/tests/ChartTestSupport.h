/*
 * Feeds chart windows from plain vectors in place of the real library's buffers. A test fills a
 * FakeLibrary, the window asks the environment's ChartSources for buffers, and the factories
 * record the window's callback and return a heap-allocated fake that reads the FakeLibrary at call
 * time. Data pushed later is therefore visible to buffers already open, but the window hears of it
 * when the test calls notify on a recorded callback. Buffers delete themselves in close, and the
 * open count lets a test check that they did. The library must outlive the buffers, as they hold
 * it by reference.
 */
#pragma once

#include "kestrane/src/charts/tests/FakeChartSources.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/DeviceStatsBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace charts::testing {

// What the fake library holds for the charts' buffers, and what the charts did with them.
struct FakeLibrary {
    std::vector<Interferer> interferers;
    std::vector<Bss> networks;
    std::vector<ChannelCatagorySummary> summaries;
    std::map<std::int32_t, std::vector<SmcAqStats>> duty;       // by runtime id
    std::map<int, std::vector<DeviceStats>> devices;            // by category
    std::vector<ChartSources::Callback> callbacks;              // every callback handed over
    int open = 0;                                               // buffers not closed yet
    int smcInterval = 1;
    // Filled positionally by the statsBuffer factory, so the order of these fields has to match
    // its braces.
    struct StatsRequest {
        std::int32_t runtimeId;
        int category, period, span, statistic;
    };
    std::vector<StatsRequest> statsRequests;
};

// Counts itself into the library when built and out again in close, so it has to be made with new
// and not touched after close.
template <typename Base> class FakeStream : public Base {
public:
    explicit FakeStream(FakeLibrary& lib) : lib_(lib) { ++lib_.open; }
    void close() override {
        // Counted down first: lib_ is a member and is gone once the object has deleted itself.
        --lib_.open;
        delete this;
    }
    int getStatus() override { return 0; }
    void detach() override {}

protected:
    FakeLibrary& lib_;
};

class FakeInterfererBuffer : public FakeStream<InterfererBuffer> {
public:
    using FakeStream::FakeStream;
    // Copies from the front, at most max entries, and returns how many were written, 0 for an
    // empty library.
    int copyActive(Interferer* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(lib_.interferers.size()));
        std::copy_n(lib_.interferers.begin(), n, out);
        return n;
    }
    int getActiveCount() override { return static_cast<int>(lib_.interferers.size()); }
    int copyAll(NetworkDevice*, int) override { return 0; }
    int getTotalCount() override { return 0; }
    int getCount() override { return getActiveCount(); }
};

class FakeBssBuffer : public FakeStream<BssBuffer> {
public:
    using FakeStream::FakeStream;
    int copyNetworks(Bss* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(lib_.networks.size()));
        std::copy_n(lib_.networks.begin(), n, out);
        return n;
    }
    int getNetworkCount() override { return static_cast<int>(lib_.networks.size()); }
    int getCount() override { return getNetworkCount(); }
};

// Derives straight from the buffer interface, not from FakeStream, so it repeats the counting and
// the self-deletion; the two close methods have to stay alike for open to balance.
class FakeSummaryBuffer : public ChannelSummaryBuffer {
public:
    explicit FakeSummaryBuffer(FakeLibrary& lib) : lib_(lib) { ++lib_.open; }
    int getSummaryCount() override { return 0; }
    int copySummaries(ChannelSummary*, int) override { return 0; }
    int getCategorySummaryCount() override { return static_cast<int>(lib_.summaries.size()); }
    int copyCategorySummaries(ChannelCatagorySummary* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(lib_.summaries.size()));
        std::copy_n(lib_.summaries.begin(), n, out);
        return n;
    }
    void close() override {
        --lib_.open;
        delete this;
    }

private:
    FakeLibrary& lib_;
};

class FakeSmcBuffer : public FakeStream<SmcPlotBuffer> {
public:
    FakeSmcBuffer(FakeLibrary& lib, std::int32_t id) : FakeStream(lib), id_(id) {}
    int getRange(SmcAqStats* out, int capacity) override {
        // operator[] adds an empty vector for an id without samples, so an unknown channel reads
        // as no data instead of failing.
        const auto& v = lib_.duty[id_];
        const int n = std::min<int>(capacity, static_cast<int>(v.size()));
        std::copy_n(v.begin(), n, out);
        return n;
    }
    // Leaves *out as the caller set it when there is no sample, since back() on an empty vector is
    // undefined.
    void getLast(SmcAqStats* out) override {
        if (!lib_.duty[id_].empty())
            *out = lib_.duty[id_].back();
    }
    int getId() override { return id_; }
    int64_t getSpan() override { return 600; }
    int getInterval() override { return lib_.smcInterval; }
    int getCount() override { return static_cast<int>(lib_.duty[id_].size()); }

private:
    std::int32_t id_;
};

class FakeStatsBuffer : public FakeStream<DeviceStatsBuffer> {
public:
    FakeStatsBuffer(FakeLibrary& lib, int category, int period) : FakeStream(lib), category_(category), period_(period) {}
    // Looks up by category alone: buffers for different channels or periods but one category
    // return the same history.
    int getHistory(DeviceStats* out, int max) override {
        const auto& v = lib_.devices[category_];
        const int n = std::min<int>(max, static_cast<int>(v.size()));
        std::copy_n(v.begin(), n, out);
        return n;
    }
    DeviceStats getStats() override { return lib_.devices[category_].empty() ? DeviceStats{} : lib_.devices[category_].back(); }
    int getPointCount() override { return 0; }
    int getChannel() override { return 0; }
    int getCategory() override { return category_; }
    int getPeriod() override { return period_; }
    int getCount() override { return static_cast<int>(lib_.devices[category_].size()); }

private:
    int category_, period_;
};

// The plots' fake surroundings with the charts' sources over a fake library.
class FakeChartEnvironment : public plots::testing::FakeEnvironment {
public:
    FakeChartEnvironment() {
        // Capturing this ties the factories to this object's address, so the environment has to
        // stay where it was built while windows use it. Callbacks are stored in the order of the
        // requests: callbacks[0] belongs to the first buffer asked for.
        sources.interfererBuffer = [this](ChartSources::Callback cb) {
            library.callbacks.push_back(cb);
            return new FakeInterfererBuffer(library);
        };
        sources.bssBuffer = [this](ChartSources::Callback cb) {
            library.callbacks.push_back(cb);
            return new FakeBssBuffer(library);
        };
        sources.summaryBuffer = [this](ChartSources::Callback cb) {
            library.callbacks.push_back(cb);
            return new FakeSummaryBuffer(library);
        };
        sources.smcBuffer = [this](std::int32_t id, std::int64_t, int, ChartSources::Callback cb) {
            library.callbacks.push_back(cb);
            return new FakeSmcBuffer(library, id);
        };
        sources.statsBuffer = [this](std::int32_t id, int category, int period, int span, int statistic,
                                     ChartSources::Callback cb) {
            library.callbacks.push_back(cb);
            // Keeps the arguments that the fake buffer does not get, the id, span and statistic,
            // so a test can still check what the window asked for.
            library.statsRequests.push_back({id, category, period, span, statistic});
            return new FakeStatsBuffer(library, category, period);
        };
    }
    ChartSources* Charts() override { return &sources; }

    FakeChartSources sources;
    FakeLibrary library;
};

// The caller keeps the list within what Interferer's channels can hold; an empty list is allowed
// and gives a channelCount of 0.
inline Interferer MakeInterferer(int category, float power, std::vector<int> channels) {
    Interferer d;
    d.status = 1;
    d.categoryId = category;
    d.transmitter.power = power;
    d.channelCount = static_cast<int>(channels.size());
    std::copy(channels.begin(), channels.end(), d.channels);
    return d;
}

// Needs at least one channel: the first becomes channelId, and at(0) throws on an empty list. For
// example {6} gives channelId 6 and channelCount 1.
inline Bss MakeNetwork(int category, float rssi, std::vector<int> channels, int freqMHz = 0) {
    Bss b;
    b.status = 1;
    b.categoryId = category;
    b.rssi = rssi;
    b.freqMHz = freqMHz;
    b.channelId = static_cast<std::uint32_t>(channels.at(0));
    b.channelCount = static_cast<int>(channels.size());
    std::copy(channels.begin(), channels.end(), b.channels);
    return b;
}

} // namespace charts::testing
