/*
 * Reuses the devices-by-channel settings under a different element name.
 */
#pragma once

#include "kestrane/src/charts/CChartSettingsDvCh.h"

namespace charts {

// The interference-power chart's settings.
class CChartSettingsPvCh : public CChartSettingsDvCh {
public:
    // Hides the base class's constant; without it the constructor and MatchesElement would use the
    // devices-by-channel name.
    static constexpr const char* kElement = "InterferencePowerGraphSettings";
    CChartSettingsPvCh(plots::GraphSettingsContext context, const ChartSources* sources)
        : CChartSettingsDvCh(kElement, std::move(context), sources) {}
    static bool MatchesElement(const BXmlElement& element);
};

} // namespace charts
