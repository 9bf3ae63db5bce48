/*
 * Holds the buffer, the copied records and the last aggregation behind the duty-cycle bars. The
 * overrides fill them in that order: OpenBuffers the buffer, FetchData the records, UpdateChart
 * the aggregation.
 */
#pragma once

#include "kestrane/src/charts/CChannelChartWnd.h"
#include "kestrane/src/charts/CChartSettingsDCvCh.h"
#include "kestrane/src/charts/DutyByChannel.h"

#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"

#include <vector>

class ChannelSummaryBuffer;

namespace charts {

// Duty cycle by channel: per selected channel a bar of the time the channel is occupied, stacked by
// device category or the total, with the channel-utilisation thresholds as bands.
class CChartWndDCvCh : public CChannelChartWnd {
    Q_OBJECT

public:
    explicit CChartWndDCvCh(plots::GraphEnvironment& env, QWidget* parent = nullptr);
    ~CChartWndDCvCh() override;

    // The cast holds because the constructor hands the base a CChartSettingsDCvCh.
    CChartSettingsDCvCh& DutySettings() { return static_cast<CChartSettingsDCvCh&>(GetSettings()); }
    const CChartSettingsDCvCh& DutySettings() const { return static_cast<const CChartSettingsDCvCh&>(GetSettings()); }
    // Without sources the band mode counts as 0.
    int EffectiveType() const { return DutySettings().EffectiveType(Sources() ? Sources()->BandMode() : 0); }

    std::wstring GetTitle() const override;
    void ConfigureChart() override;
    void UpdateChart() override;
    void FetchData() override;
    void OpenBuffers() override;
    void CloseBuffers() override;
    void OnAlertSettingsChanged() override;
    // True once an aggregation has produced a series, as long as the axis has channels.
    bool HasExportData() const override { return Axis().Count() > 0 && !duty_.GetSeries().empty(); }
    void WriteExportData(std::wstring& sink) const override;
    void WriteLabelText(std::wstring& sink) const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    std::wstring GetSpanCaption() const override { return {}; }
    std::wstring GetSpanText() const override { return {}; }
    std::wstring GetTooltipText(int kind, int series, int point) override;
    const DutyByChannel& Duty() const { return duty_; }

protected:
    void RedrawAfterRestart() override;
    plots::CGraphControl* CreateControlPanel() override;

private:
    // Released by close() in CloseBuffers and never deleted here; null while no buffer is open.
    ChannelSummaryBuffer* buffer_ = nullptr;
    std::shared_ptr<NotificationCallback> callback_;
    std::vector<ChannelCatagorySummary> records_;
    // Set by the first fetch with a non-zero count, cleared by CloseBuffers.
    bool hasRecords_ = false;
    DutyByChannel duty_;
};

} // namespace charts
