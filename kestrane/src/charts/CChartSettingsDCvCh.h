#pragma once

#include "kestrane/src/charts/CChannelChartSettings.h"

namespace charts {

// The duty-cycle-by-channel chart's settings: what the bars add up (0 and 1 per category, with and
// without the share no category explains; 2 the total) and the channel set.
class CChartSettingsDCvCh : public CChannelChartSettings {
public:
    static constexpr const char* kElement = "DutyCycleVsChannelGraphSettings";
    CChartSettingsDCvCh(plots::GraphSettingsContext context, const ChartSources* sources)
        : CChannelChartSettings(kElement, std::move(context), sources) {}
    static bool MatchesElement(const BXmlElement& element);

    std::int32_t GetTypeDutyCycle() const { return typeDutyCycle_; }
    void SetTypeDutyCycle(std::int32_t v) { typeDutyCycle_ = v; }
    // Outside Wi-Fi band mode the total, whatever is stored.
    std::int32_t EffectiveType(int bandMode) const { return bandMode == 1 ? typeDutyCycle_ : 2; }

protected:
    void LoadOwn(const BXmlElement& element) override;
    void SaveOwn(BXmlDocument& writer) const override;

private:
    std::int32_t typeDutyCycle_ = 0; // "TypeDutyCycle"
};

} // namespace charts
