#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plots {

// A band of the band/channel catalogue as the graphs see it (frequencies in Hz).
struct GraphBand {
    std::wstring id;                  // the band's id text
    std::wstring name;                // as lists show it
    std::int64_t startHz = 0;         // low edge
    std::int64_t endHz = 0;           // high edge
    std::int64_t resBwHz = 0;         // resolution bandwidth of the monitored band
    std::int64_t maxResolutionHz = 0; // finest resolution the band allows
    std::int32_t updateIntervalMs = 1000;
    std::int32_t runtimeId = 0;       // the library's id for the monitored band, per connection
    std::int32_t minLevelDbm = -130;  // reference-level limits of the monitored band
    std::int32_t maxLevelDbm = 6;
    bool monitored = false;

    std::int64_t centreHz() const { return startHz + (endHz - startHz) / 2; }
    std::int64_t spanHz() const { return endHz - startHz; }
};

// A channel of the catalogue (range inclusive at both ends).
struct GraphChannel {
    std::wstring name;      // full name
    std::wstring shortName; // the least name, shown in overlays
    std::int64_t startHz = 0;
    std::int64_t stopHz = 0;
    std::int32_t runtimeId = -1; // -1 when the channel is not monitored
    bool monitored = false;

    bool contains(double hz) const { return hz >= static_cast<double>(startHz) && hz <= static_cast<double>(stopHz); }
};

// A channel group of the catalogue: channels shown together, over the range that covers them.
struct GraphChannelGroup {
    std::wstring id;
    std::wstring name;
    std::int64_t startHz = 0;
    std::int64_t endHz = 0;
};

// What the graphs ask of the band/channel catalogue: their defaults, the band that clamps a loaded
// range, runtime ids for stream requests, channel sets for the overlay and channels under the mouse.
class GraphBands {
public:
    virtual ~GraphBands() = default;
    // The band currently selected (defaults of new graphs); false when there is none.
    virtual bool CurrentBand(GraphBand& out) const = 0;
    // The monitored bands, in the catalogue's order.
    virtual std::vector<GraphBand> MonitoredBands() const { return {}; }
    // The monitored channels, in the catalogue's order.
    virtual std::vector<GraphChannel> MonitoredChannels() const { return {}; }
    // The channel groups with at least one monitored channel, in the catalogue's order.
    virtual std::vector<GraphChannelGroup> MonitoredChannelGroups() const { return {}; }
    virtual bool FindBand(const std::wstring& id, GraphBand& out) const = 0;
    virtual bool IsMonitored(const std::wstring& bandId) const = 0;
    // The monitored band's runtime id; -1 when the band is not monitored.
    virtual std::int32_t GetBandRuntimeId(const std::wstring& bandId) const = 0;
    // The member channels of a channel set (channel group or plan) that resolve, in set order.
    virtual std::vector<GraphChannel> FindChannelSet(const std::wstring& setId) const = 0;
    // The monitored channel nearest a frequency, else the nearest of all definitions; false when
    // neither contains it.
    virtual bool FindChannelAt(double hz, GraphChannel& out) const = 0;
};

} // namespace plots
