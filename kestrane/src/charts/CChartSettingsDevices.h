/*
 * Gives the channel-set settings an element name of their own and adds no fields.
 */
#pragma once

#include "kestrane/src/charts/CChannelChartSettings.h"

namespace charts {

// The active-devices chart's settings: the channel set.
class CChartSettingsDevices : public CChannelChartSettings {
public:
    // The constructor and MatchesElement share this name; charts saved under it would no longer
    // match if it changed.
    static constexpr const char* kElement = "ActiveDevicesGraphSettings";
    CChartSettingsDevices(plots::GraphSettingsContext context, const ChartSources* sources)
        : CChannelChartSettings(kElement, std::move(context), sources) {}
    static bool MatchesElement(const BXmlElement& element);
};

} // namespace charts
