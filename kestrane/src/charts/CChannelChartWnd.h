#pragma once

#include "kestrane/src/charts/CChannelChartSettings.h"
#include "kestrane/src/charts/CChartWndCfx.h"
#include "kestrane/src/charts/ChannelAxis.h"

namespace charts {

// A chart over the selected channels: one bar position per channel, labelled with the channels'
// short names as the width allows, bars at most 40 pixels wide; the buffers open on restart.
class CChannelChartWnd : public CChartWndCfx {
    Q_OBJECT

public:
    CChannelChartWnd(plots::GraphEnvironment& env, std::unique_ptr<CChannelChartSettings> settings,
                     QWidget* parent = nullptr);

    CChannelChartSettings& ChannelSettings() { return static_cast<CChannelChartSettings&>(GetSettings()); }
    const ChannelAxis& Axis() const { return axis_; }
    bool BuffersOpened() const { return opened_; }

    void ApplySettings() override;
    void ConfigureChart() override;
    int ExecuteCommand(int command, int param) override;
    // The channel axis from the channel set as it is now.
    virtual void ConfigureXAxis();
    void UpdateXAxisLabels();

protected:
    void resizeEvent(QResizeEvent* e) override;
    plots::CGraphControl* CreateControlPanel() override;
    // The selection resolves against the channels monitored now, before the buffers open.
    void RefreshPanelChannels() override;
    // Bars half a channel slot wide, at most this many pixels.
    void LimitBarWidth(int pixels);
    // The name of the selected channel at a position (empty outside).
    std::wstring ChannelNameAt(int k) const;
    // The restart's drawing with channels selected: the kinds' data or their empty chart.
    virtual void RedrawAfterRestart() = 0;
    // No monitored channel: the message, nothing opened (true); else the data mode.
    bool ShowNoChannelMessage();
    // Layout property B of the data mode.
    virtual int DataGap() const { return 6; }

    bool opened_ = false;

private:
    ChannelAxis axis_;
};

} // namespace charts
