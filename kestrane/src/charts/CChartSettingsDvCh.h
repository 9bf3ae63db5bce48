#pragma once

#include "kestrane/src/charts/CChannelChartSettings.h"

namespace charts {

// The devices-by-channel chart's settings: the channel set (the interference-power and signal-to-noise charts read theirs alike under their own element).
class CChartSettingsDvCh : public CChannelChartSettings {
public:
    static constexpr const char* kElement = "DevicesVsChannelGraphSettings";
    CChartSettingsDvCh(plots::GraphSettingsContext context, const ChartSources* sources)
        : CChannelChartSettings(kElement, std::move(context), sources) {}
    static bool MatchesElement(const BXmlElement& element);

protected:
    using CChannelChartSettings::CChannelChartSettings;
};

} // namespace charts
