#pragma once

#include "kestrane/src/charts/CChannelChartWnd.h"
#include "kestrane/src/charts/CChartSettingsDvCh.h"
#include "kestrane/src/charts/DeviceBuffers.h"
#include "kestrane/src/charts/DeviceChannelCounts.h"

namespace charts {

// Devices by channel: one stacked bar per selected channel, one segment per device category with
// active devices there, a legend of the categories and a value axis scaled to the fullest channel.
// Also the base of the interference-power and signal-to-noise charts, which keep its buffers, its
// copies and its channel axis and draw something else.
class CChartWndDvCh : public CChannelChartWnd {
    Q_OBJECT

public:
    explicit CChartWndDvCh(plots::GraphEnvironment& env, QWidget* parent = nullptr);

    std::wstring GetTitle() const override;
    void ConfigureChart() override;
    void UpdateChart() override;
    void FetchData() override;
    void OpenBuffers() override;
    void CloseBuffers() override;
    bool HasExportData() const override { return LegendCount() > 0; }
    void WriteExportData(std::wstring& sink) const override;
    std::wstring GetTooltipText(int kind, int series, int point) override;
    double GetTopY() const override { return DeviceChannelCounts::AxisTop(largest_); }
    double GetBottomY() const override { return 0; }

    const DeviceBuffers& Buffers() const { return buffers_; }
    const DeviceChannelCounts& Counts() const { return counts_; }

protected:
    CChartWndDvCh(plots::GraphEnvironment& env, std::unique_ptr<CChartSettingsDvCh> settings, QWidget* parent);
    void RedrawAfterRestart() override;
    // Sets the value axis from GetBottomY to GetTopY in ten steps.
    void ApplyYRange();
    // Whether the buffers hold something to draw now.
    bool ReadyToDraw() const { return !Run().paused && buffers_.IsOpen() && buffers_.HasCopies(); }

    DeviceBuffers buffers_;
    double largest_ = 0;

private:
    DeviceChannelCounts counts_;
};

} // namespace charts
