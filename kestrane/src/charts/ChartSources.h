#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BssBuffer;
class ChannelSummaryBuffer;
class DeviceStatsBuffer;
class InterfererBuffer;
class SmcPlotBuffer;

namespace charts {

// A channel or band of the catalogue as the charts see it (frequencies in Hz).
struct ChartChannel {
    std::wstring id;        // the id's text form
    std::wstring name;
    std::wstring shortName; // the least name, shown under the bars
    std::int32_t runtimeId = -1;
    std::int64_t startHz = 0;
    std::int64_t stopHz = 0;
};

// A monitored band with its monitored channels, in catalogue order.
struct ChartBand {
    ChartChannel band;
    std::vector<ChartChannel> channels;
};

// One entry of the analysis library's device-category table.
struct ChartCategory {
    int id = 0;
    std::wstring name;
};

// The alert thresholds the charts draw as bands (whole numbers in their quantity's unit).
struct ChartAlerts {
    bool enabled = false; // the spectrum alert is on (never outside Wi-Fi band mode)
    int totalUtilisationHigh = 0, totalUtilisationLow = 0;
    int interfererUtilisationHigh = 0, interfererUtilisationLow = 0;
    int powerRatioHigh = 0, powerRatioLow = 0;
};

// What the statistics charts read around them: the catalogue's monitored bands and channels, the
// session (band mode, clock, the analysis library's categories and buffers) and the alert settings.
// Everything runs on the user-interface thread.
class ChartSources {
public:
    using Callback = std::shared_ptr<NotificationCallback>;
    virtual ~ChartSources() = default;

    // --- catalogue ---
    virtual std::vector<ChartBand> MonitoredBands() const = 0;
    // A channel or band the catalogue knows (monitored or not).
    virtual bool Find(const std::wstring& id, ChartChannel& out) const = 0;
    virtual bool IsMonitored(const std::wstring& id) const = 0;
    // The monitored channel of a runtime id.
    virtual bool FindByRuntimeId(std::int32_t runtimeId, ChartChannel& out) const = 0;
    // The catalogue's empty channel (id and name), the stand-in for a channel no longer monitored.
    virtual ChartChannel EmptyChannel() const = 0;
    // A monitored channel by name, else a monitored band by name, else the empty channel.
    virtual ChartChannel BindByName(const std::wstring& name) const = 0;
    // The runtime id of a channel or band; false when there is none.
    virtual bool GetRuntimeId(const std::wstring& id, std::int32_t& out) const = 0;

    // --- session ---
    // 0 idle, 1 live, 2 recording, 3 playback.
    virtual int SessionState() const = 0;
    // 1 Wi-Fi band mode.
    virtual int BandMode() const = 0;
    // Seconds since 1970 of the session's clock.
    virtual std::int64_t CurrentTime() const = 0;
    // When the analysis instance started (0: none).
    virtual std::int64_t InitTime() const = 0;
    virtual bool CountWifiCoChannel() const = 0;
    virtual ChartAlerts Alerts() const = 0;
    // The analysis library's device categories, in its order (empty without an instance).
    virtual std::vector<ChartCategory> Categories() const = 0;
    // The fixed category of a key (the wide-band one is key 1); false without an instance.
    virtual bool FixedCategory(int key, ChartCategory& out) const = 0;

    // Buffers of the current analysis instance; null without one or when it refuses.
    virtual InterfererBuffer* CreateInterfererBuffer(Callback callback) = 0;
    virtual BssBuffer* CreateBssBuffer(Callback callback) = 0;
    virtual ChannelSummaryBuffer* CreateChannelSummaryBuffer(Callback callback) = 0;
    virtual SmcPlotBuffer* CreateSmcPlotBuffer(std::int32_t runtimeId, std::int64_t spanSeconds, int statistic,
                                               Callback callback) = 0;
    virtual DeviceStatsBuffer* CreateDeviceStatsBuffer(std::int32_t runtimeId, int category, int period, int span,
                                                       int statistic, Callback callback) = 0;
};

} // namespace charts
