/*
 * Answers the chart code's questions about bands, channels, session state and alerts from memory,
 * for tests. The constructor fills the catalogue, and the lookups read the public fields on every
 * call, so a test changes an answer by assigning a field. Lookups by id, runtime id and name scan
 * the same bands vector and hand back copies. The buffer factories forward to hooks and return
 * null until a test sets them.
 */
#pragma once

#include "kestrane/src/charts/ChartSources.h"

#include <algorithm>
#include <functional>

namespace charts {

// A catalogue of two monitored bands (2.4 GHz channels 1-11 with runtime ids 1-11, and 5 GHz
// channels 36 and 40 with 36 and 40), one known but unmonitored channel, a Wi-Fi session, and
// buffers from the hooks a test sets.
class FakeChartSources : public ChartSources {
public:
    FakeChartSources() {
        // Bands carry runtime ids -1 and -2, clear of the channel numbers. The unmonitored and the
        // empty channel use -1 too, so -1 alone does not identify a band.
        ChartBand b24{{L"band-24", L"2.4 GHz", L"2.4", -1, 2400000000, 2483500000}, {}};
        for (int c = 1; c <= 11; ++c) {
            // Channel 1 is centred on 2412 MHz and spans 2401 to 2423 MHz; channel 11 is centred
            // on 2462 MHz.
            const std::int64_t centre = 2407000000LL + 5000000LL * c;
            b24.channels.push_back({L"ch" + std::to_wstring(c), L"2.4 GHz Channel " + std::to_wstring(c),
                                    std::to_wstring(c), c, centre - 11000000, centre + 11000000});
        }
        ChartBand b5{{L"band-5", L"5 GHz", L"5", -2, 5150000000, 5350000000}, {}};
        // These channels are 20 MHz wide: channel 36 is centred on 5180 MHz and spans 5170 to 5190
        // MHz.
        for (int c : {36, 40})
            b5.channels.push_back({L"ch" + std::to_wstring(c), L"5 GHz Channel " + std::to_wstring(c),
                                   std::to_wstring(c), c, 5000000000LL + 5000000LL * c - 10000000,
                                   5000000000LL + 5000000LL * c + 10000000});
        bands = {b24, b5};
        categories = {{-5, L"Unknown"}, {-6, L"Own networks"}, {-7, L"Co-channel"}, {-3, L"Other networks"},
                      {-2, L"Adjacent"}, {1, L"Microwave oven"}, {2, L"Bluetooth"}, {3, L"Video sender"}};
    }

    std::vector<ChartBand> MonitoredBands() const override { return bands; }
    // Accepts band ids as well as channel ids. A miss returns false and leaves out untouched.
    bool Find(const std::wstring& id, ChartChannel& out) const override {
        // This channel is not in bands, so it is found here even after a test replaces them, while
        // the runtime id and name lookups do not see it.
        if (id == L"ch165") {
            out = {L"ch165", L"5 GHz Channel 165", L"165", -1, 5815000000, 5835000000};
            return true;
        }
        for (const ChartBand& b : bands) {
            if (b.band.id == id)
                return (out = b.band), true;
            for (const ChartChannel& c : b.channels)
                if (c.id == id)
                    return (out = c), true;
        }
        return false;
    }
    // True for bands too, because Find matches them.
    bool IsMonitored(const std::wstring& id) const override {
        ChartChannel c;
        return id != L"ch165" && Find(id, c);
    }
    // Scans channels only, so a band's negative id is not found; the first match wins.
    bool FindByRuntimeId(std::int32_t runtimeId, ChartChannel& out) const override {
        for (const ChartBand& b : bands)
            for (const ChartChannel& c : b.channels)
                if (c.runtimeId == runtimeId)
                    return (out = c), true;
        return false;
    }
    ChartChannel EmptyChannel() const override { return {L"empty", L"(none)", L"", -1, 0, 0}; }
    // Channels are tried before bands, with exact name matches. An unknown name yields the empty
    // channel, so callers recognise failure by its id.
    ChartChannel BindByName(const std::wstring& name) const override {
        for (const ChartBand& b : bands)
            for (const ChartChannel& c : b.channels)
                if (c.name == name)
                    return c;
        for (const ChartBand& b : bands)
            if (b.band.name == name)
                return b.band;
        return EmptyChannel();
    }
    // A band id succeeds and yields -1 or -2, so a negative result is not a failure; ch165 returns
    // false although Find knows it.
    bool GetRuntimeId(const std::wstring& id, std::int32_t& out) const override {
        ChartChannel c;
        if (!IsMonitored(id) || !Find(id, c))
            return false;
        out = c.runtimeId;
        return true;
    }
    int SessionState() const override { return state; }
    int BandMode() const override { return bandMode; }
    std::int64_t CurrentTime() const override { return now; }
    std::int64_t InitTime() const override { return initTime; }
    bool CountWifiCoChannel() const override { return countCci; }
    ChartAlerts Alerts() const override { return alerts; }
    std::vector<ChartCategory> Categories() const override { return categories; }
    // Answers key 1 only, with the category whose id is wideBand: 2 gives Bluetooth, while 9
    // matches nothing and returns false.
    bool FixedCategory(int key, ChartCategory& out) const override {
        if (key != 1 || wideBand < 0)
            return false;
        const auto it = std::find_if(categories.begin(), categories.end(),
                                     [&](const ChartCategory& c) { return c.id == wideBand; });
        // The short circuit keeps the end iterator from being dereferenced and leaves out
        // untouched on a miss.
        return it != categories.end() && ((out = *it), true);
    }
    InterfererBuffer* CreateInterfererBuffer(Callback cb) override { return interfererBuffer ? interfererBuffer(cb) : nullptr; }
    BssBuffer* CreateBssBuffer(Callback cb) override { return bssBuffer ? bssBuffer(cb) : nullptr; }
    ChannelSummaryBuffer* CreateChannelSummaryBuffer(Callback cb) override { return summaryBuffer ? summaryBuffer(cb) : nullptr; }
    // The hook receives the arguments unchanged, so a test can check what was asked for.
    SmcPlotBuffer* CreateSmcPlotBuffer(std::int32_t id, std::int64_t span, int statistic, Callback cb) override {
        return smcBuffer ? smcBuffer(id, span, statistic, cb) : nullptr;
    }
    DeviceStatsBuffer* CreateDeviceStatsBuffer(std::int32_t id, int category, int period, int span, int statistic,
                                               Callback cb) override {
        return statsBuffer ? statsBuffer(id, category, period, span, statistic, cb) : nullptr;
    }

    std::vector<ChartBand> bands;
    std::vector<ChartCategory> categories;
    int state = 1;
    int bandMode = 1;
    // Starts 10000 after initTime and does not advance until a test assigns it.
    std::int64_t now = 1700000000;
    std::int64_t initTime = 1699990000;
    bool countCci = true;
    // A negative value switches FixedCategory off, so the categories with negative ids cannot be
    // chosen through it.
    int wideBand = -1;
    ChartAlerts alerts{true, 60, 30, 40, 20, 10, 20};
    std::function<InterfererBuffer*(Callback)> interfererBuffer;
    std::function<BssBuffer*(Callback)> bssBuffer;
    std::function<ChannelSummaryBuffer*(Callback)> summaryBuffer;
    std::function<SmcPlotBuffer*(std::int32_t, std::int64_t, int, Callback)> smcBuffer;
    std::function<DeviceStatsBuffer*(std::int32_t, int, int, int, int, Callback)> statsBuffer;
};

} // namespace charts
