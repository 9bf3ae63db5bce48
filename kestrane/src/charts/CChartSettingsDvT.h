#pragma once

#include "kestrane/src/charts/CChartTraceSettingsDvT.h"
#include "kestrane/src/charts/ChartSources.h"
#include "kestrane/src/plots/CGraphSettings.h"

#include <array>

namespace charts {

// The devices-over-time chart's settings: the span in seconds, the channel or band counted on, and
// four traces, each counting one device category.
class CChartSettingsDvT : public plots::CGraphSettings {
public:
    static constexpr const char* kElement = "DevicesVsTimeGraphSettings";
    static constexpr int kTraces = 4;
    CChartSettingsDvT(plots::GraphSettingsContext context, const ChartSources* sources);
    static bool MatchesElement(const BXmlElement& element);

    void Load(const BXmlElement& element) override;
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return kTraces; }
    plots::CPlotTraceSettings* GetTraceSettings(int row) const override { return Trace(row); }
    CChartTraceSettingsDvT* Trace(int row) const;

    std::int32_t GetRange() const { return range_; }
    void SetRange(std::int32_t seconds) { range_ = seconds; }
    const std::wstring& GetRangeText() const { return rangeText_; }
    void SetRangeText(std::wstring text) { rangeText_ = std::move(text); }
    bool IsAggregateRange() const { return range_ > 14400; }
    const std::wstring& GetChannelId() const { return channel_.id; }
    const std::wstring& GetChannelName() const { return channel_.name; }
    void SetChannel(ChartChannel channel) { channel_ = std::move(channel); }
    // At a session's start: a channel or band no longer monitored becomes the empty one (the view
    // hears of it; true), else it takes its name as the catalogue has it now.
    bool RebindChannel();

private:
    const ChartSources* sources_;
    std::int32_t range_ = 600; // "Range"
    std::wstring rangeText_;   // not stored
    ChartChannel channel_;     // "ChannelId" and its display name
    std::array<std::unique_ptr<CChartTraceSettingsDvT>, kTraces> traces_;
};

} // namespace charts
