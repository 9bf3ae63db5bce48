/*
 * Reuses the devices-by-channel settings under a different element name.
 */
#pragma once

#include "kestrane/src/charts/CChartSettingsDvCh.h"

namespace charts {

// The signal-to-noise chart's settings.
class CChartSettingsSNR : public CChartSettingsDvCh {
public:
    // Hides the inherited constant, so that the constructor and MatchesElement use this name and
    // not the devices-by-channel one.
    static constexpr const char* kElement = "SNRGraphSettings";
    CChartSettingsSNR(plots::GraphSettingsContext context, const ChartSources* sources)
        : CChartSettingsDvCh(kElement, std::move(context), sources) {}
    static bool MatchesElement(const BXmlElement& element);
};

} // namespace charts
