#pragma once

#include "kestrane/src/charts/CChartSettingsSNR.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/SnrByChannel.h"

namespace charts {

// Signal to noise: per selected channel with an own network, a bar of the strongest own network
// less the strongest interference there; a value axis in steps of 10, 15 or 20 dB, a black line at
// 0 dB and, in Wi-Fi band mode, the power-ratio thresholds as bands.
class CChartWndSNR : public CChartWndDvCh {
    Q_OBJECT

public:
    explicit CChartWndSNR(plots::GraphEnvironment& env, QWidget* parent = nullptr);

    std::wstring GetTitle() const override;
    void ConfigureChart() override;
    void UpdateChart() override;
    void OnAlertSettingsChanged() override;
    double GetTopY() const override { return range_.top; }
    double GetBottomY() const override { return range_.bottom; }
    bool HasExportData() const override { return snr_.HasSignal(); }
    void WriteExportData(std::wstring& sink) const override;
    void WriteLabelText(std::wstring& sink) const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    std::wstring GetSpanCaption() const override { return {}; }
    std::wstring GetSpanText() const override { return {}; }
    std::wstring GetTooltipText(int kind, int series, int point) override;
    const SnrByChannel& Snr() const { return snr_; }

private:
    void UpdateRange();

    SnrByChannel snr_;
    SnrByChannel::Range range_;
};

} // namespace charts
