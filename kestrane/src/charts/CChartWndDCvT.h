/*
 * Adds duty-cycle streams to the time chart base: one plot buffer per row, null while the row has
 * no stream. The row methods open, read and close these buffers, while other overrides supply the
 * percent scale, the texts and the range from the settings.
 */
#pragma once

#include "kestrane/src/charts/CChartSettingsDCvT.h"
#include "kestrane/src/charts/CTimeChartWnd.h"

#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include <vector>

class SmcPlotBuffer;

namespace charts {

// Duty cycle over time: for up to four channels, each row's duty cycle over the span as step
// lines from the channel's air-quality stream, with the total channel-utilisation thresholds as bands.
class CChartWndDCvT : public CTimeChartWnd {
    Q_OBJECT

public:
    explicit CChartWndDCvT(plots::GraphEnvironment& env, QWidget* parent = nullptr);
    ~CChartWndDCvT() override;

    // The cast holds because the constructor passes the base a CChartSettingsDCvT.
    CChartSettingsDCvT& DutySettings() { return static_cast<CChartSettingsDCvT&>(GetSettings()); }
    const CChartSettingsDCvT& DutySettings() const { return static_cast<const CChartSettingsDCvT&>(GetSettings()); }

    std::wstring GetTitle() const override;
    std::wstring GetTraceName(int row) const override;
    std::wstring GetExportXHeader() const override;
    std::wstring GetExportValueUnit() const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    void WriteLabelText(std::wstring& sink) const override;
    void ConfigureChart() override;
    void OnAlertSettingsChanged() override;
    int OpenTrace(int row) override;
    int UpdateTrace(int row) override;
    int CloseTrace(int row) override;

protected:
    plots::CGraphControl* CreateControlPanel() override;
    void RefreshPanelChannels() override;
    std::int32_t Range() const override { return DutySettings().GetRange(); }
    // False also for a row whose buffer could not be created. A row outside the array throws.
    bool RowHasStream(int row) const override { return buffers_.at(static_cast<std::size_t>(row)) != nullptr; }
    std::wstring FormatValue(double v) const override;
    // Keeps values on the fixed axis: 104.2 becomes 100, -1 becomes 0.
    double ClampValue(double v) const override { return std::clamp(v, 0.0, 100.0); }
    void ApplyValueAxis(double largest) override;

private:
    // Each entry is released with close() and then set to null, never deleted here.
    std::array<SmcPlotBuffer*, kRows> buffers_{};
    std::vector<SmcAqStats> copy_;
};

} // namespace charts
