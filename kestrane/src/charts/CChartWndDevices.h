#pragma once

#include "kestrane/src/charts/CChartSettingsDevices.h"
#include "kestrane/src/charts/CChartWndCfx.h"
#include "kestrane/src/charts/DeviceBuffers.h"
#include "kestrane/src/charts/DevicePie.h"

namespace charts {

// Active devices: a pie of the device categories active on the selected channels, each slice
// labelled with its count, the legend naming the categories in the slice colours.
class CChartWndDevices : public CChartWndCfx {
    Q_OBJECT

public:
    explicit CChartWndDevices(plots::GraphEnvironment& env, QWidget* parent = nullptr);

    CChartSettingsDevices& DevicesSettings() { return static_cast<CChartSettingsDevices&>(GetSettings()); }
    std::wstring GetTitle() const override;
    void ApplySettings() override;
    void ConfigureChart() override;
    void UpdateChart() override;
    void FetchData() override;
    void OpenBuffers() override;
    void CloseBuffers() override;
    int ExecuteCommand(int command, int param) override;
    bool HasExportData() const override { return LegendCount() > 0; }
    void WriteExportData(std::wstring& sink) const override;
    std::wstring GetTooltipText(int kind, int series, int point) override;
    const DevicePie& Pie() const { return pie_; }

protected:
    plots::CGraphControl* CreateControlPanel() override;
    void RefreshPanelChannels() override;

private:
    void ShowEmptyPie();

    DeviceBuffers buffers_;
    DevicePie pie_;
    bool opened_ = false;
};

} // namespace charts
