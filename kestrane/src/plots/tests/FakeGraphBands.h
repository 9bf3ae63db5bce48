#pragma once

#include "kestrane/src/plots/GraphBands.h"

#include <map>

namespace plots {

// A band/channel catalogue held in memory for tests.
class FakeGraphBands : public GraphBands {
public:
    std::map<std::wstring, GraphBand> bands;                       // by id
    std::wstring current;                                          // id of the current band
    std::map<std::wstring, std::vector<GraphChannel>> channelSets; // by set id
    std::vector<GraphChannel> channels;                            // every definition
    std::vector<GraphChannelGroup> groups;                         // groups of monitored channels

    // The 2.4 GHz band as the default scene's sensor monitors it.
    static GraphBand TwoPointFour() {
        GraphBand b;
        b.id = L"8a1c0e52-5f3e-4b7c-9d2a-0c7e24000001";
        b.name = L"2.4 GHz";
        b.startHz = 2400000000;
        b.endHz = 2483500000;
        b.resBwHz = 156250;
        b.maxResolutionHz = 78125;
        b.updateIntervalMs = 250;
        b.runtimeId = 0;
        b.monitored = true;
        return b;
    }

    FakeGraphBands() {
        const GraphBand b = TwoPointFour();
        bands[b.id] = b;
        current = b.id;
    }

    bool CurrentBand(GraphBand& out) const override { return FindBand(current, out); }
    std::vector<GraphBand> MonitoredBands() const override {
        std::vector<GraphBand> out;
        for (const auto& [id, b] : bands)
            if (b.monitored)
                out.push_back(b);
        return out;
    }
    std::vector<GraphChannel> MonitoredChannels() const override {
        std::vector<GraphChannel> out;
        for (const GraphChannel& c : channels)
            if (c.monitored)
                out.push_back(c);
        return out;
    }
    std::vector<GraphChannelGroup> MonitoredChannelGroups() const override { return groups; }
    bool FindBand(const std::wstring& id, GraphBand& out) const override {
        const auto it = bands.find(id);
        if (it == bands.end())
            return false;
        out = it->second;
        return true;
    }
    bool IsMonitored(const std::wstring& id) const override {
        const auto it = bands.find(id);
        return it != bands.end() && it->second.monitored;
    }
    std::int32_t GetBandRuntimeId(const std::wstring& id) const override {
        const auto it = bands.find(id);
        return it != bands.end() && it->second.monitored ? it->second.runtimeId : -1;
    }
    std::vector<GraphChannel> FindChannelSet(const std::wstring& id) const override {
        const auto it = channelSets.find(id);
        return it == channelSets.end() ? std::vector<GraphChannel>{} : it->second;
    }
    bool FindChannelAt(double hz, GraphChannel& out) const override {
        for (const GraphChannel& c : channels)
            if (c.monitored && c.contains(hz)) {
                out = c;
                return true;
            }
        for (const GraphChannel& c : channels)
            if (c.contains(hz)) {
                out = c;
                return true;
            }
        return false;
    }

    // Wi-Fi channels 1 to 13 (22 MHz wide) as channel set "wifi".
    void AddWifiChannels() {
        std::vector<GraphChannel> set;
        for (int n = 1; n <= 13; ++n) {
            GraphChannel c;
            c.name = L"Channel " + std::to_wstring(n);
            c.shortName = std::to_wstring(n);
            const std::int64_t centre = 2412000000LL + 5000000LL * (n - 1);
            c.startHz = centre - 11000000;
            c.stopHz = centre + 11000000;
            c.runtimeId = n;
            c.monitored = true;
            set.push_back(c);
            channels.push_back(c);
        }
        channelSets[L"wifi"] = set;
    }
};

} // namespace plots
