#pragma once

#include "kestrane/src/charts/CChartTraceSettingsDCvT.h"
#include "kestrane/src/plots/CGraphSettings.h"

#include <array>
#include <vector>

namespace charts {

// The duty-cycle-over-time chart's settings: the span in seconds and four traces, each on a channel.
class CChartSettingsDCvT : public plots::CGraphSettings {
public:
    static constexpr const char* kElement = "DutyCycleVsTimeGraphSettings";
    static constexpr int kTraces = 4;
    CChartSettingsDCvT(plots::GraphSettingsContext context, const ChartSources* sources);
    static bool MatchesElement(const BXmlElement& element);

    void Load(const BXmlElement& element) override;
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return kTraces; }
    plots::CPlotTraceSettings* GetTraceSettings(int row) const override { return Trace(row); }
    CChartTraceSettingsDCvT* Trace(int row) const;

    std::int32_t GetRange() const { return range_; }
    void SetRange(std::int32_t seconds) { range_ = seconds; }
    const std::wstring& GetRangeText() const { return rangeText_; }
    void SetRangeText(std::wstring text) { rangeText_ = std::move(text); }
    bool IsAggregateRange() const { return range_ > 14400; }
    // At a session's start: traces on a channel no longer monitored move to the empty channel (the
    // view hears of it once), the others take their channel's name as the catalogue has it now.
    // The rows moved.
    std::vector<int> RebindChannels();

private:
    const ChartSources* sources_;
    std::int32_t range_ = 600; // "Range"
    std::wstring rangeText_;   // the panel's text of the range; not stored
    std::array<std::unique_ptr<CChartTraceSettingsDCvT>, kTraces> traces_;
};

} // namespace charts
