#pragma once

#include "kestrane/src/charts/ChartSources.h"
#include "kestrane/src/plots/CPlotTraceSettings.h"

#include <functional>
#include <string>

namespace charts {

// One trace of the duty-cycle-over-time chart: on/off, statistic and the channel it follows.
class CChartTraceSettingsDCvT : public plots::CPlotTraceSettings {
public:
    static constexpr const char* kElement = "DutyCyclevsTimeTrace";
    CChartTraceSettingsDCvT() : CPlotTraceSettings(kElement, 0) {}

    // Reads "IsOn", "TraceType" and "ChannelId"; a channel not monitored now becomes the empty
    // channel and calls notice.
    void Load(const BXmlElement& element, const ChartSources* sources, const std::function<void()>& notice);
    void Save(BXmlDocument& writer) const;

    const std::wstring& GetChannelId() const { return channel_.id; }
    const std::wstring& GetChannelName() const { return channel_.name; }
    void SetChannel(ChartChannel channel) { channel_ = std::move(channel); }

private:
    ChartChannel channel_; // id and display name
};

} // namespace charts
