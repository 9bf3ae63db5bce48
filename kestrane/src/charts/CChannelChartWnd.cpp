#include "kestrane/src/charts/CChannelChartWnd.h"

#include "kestrane/src/charts/CChannelChartControl.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <QResizeEvent>

#include <algorithm>

using namespace platform::chart;

namespace charts {

CChannelChartWnd::CChannelChartWnd(plots::GraphEnvironment& env, std::unique_ptr<CChannelChartSettings> settings,
                                   QWidget* parent)
    : CChartWndCfx(env, std::move(settings), false, parent)
{
}

void CChannelChartWnd::ApplySettings()
{
    CChartWndCfx::ApplySettings();
    OpenBuffers();
    ConfigureXAxis();
    UpdateXAxisLabels();
}

void CChannelChartWnd::ConfigureChart()
{
    CChartWndCfx::ConfigureChart();
    ChartModel& m = Model();
    m.setKind(ChartKind::Bars);
    m.setLayoutProperty(LayoutProperty::C, 1);
    m.setLayoutProperty(LayoutProperty::A, 20);
    ChartAxis& x = m.axis(AxisId::X);
    x.setProperty(AxisProperty::G, 0);
    x.setProperty(AxisProperty::H, 1);
    x.setLabelStyle(x.labelStyle() | kLabelTextOnly);
    axis_ = ChannelAxis(ChannelSettings().Channels().Resolve());
    ShowEmptyChart(std::max(1, axis_.Count()));
}

void CChannelChartWnd::ConfigureXAxis()
{
    axis_ = ChannelAxis(ChannelSettings().Channels().Resolve());
    ChartAxis& x = Model().axis(AxisId::X);
    x.setMinimum(0);
    x.setMaximum(std::max(1, axis_.Count()));
    x.setStep(1);
    x.setMinorStep(1);
    x.setLabelFactor(1);
    LimitBarWidth(40);
}

void CChannelChartWnd::LimitBarWidth(int pixels)
{
    const int slot = Chart().plotArea().width() / std::max(1, axis_.Count());
    const double percent = slot > 0 ? std::min(50.0, 100.0 * pixels / slot) : 50.0;
    Model().setBarWidthPercent(std::max(1.0, percent));
}

void CChannelChartWnd::UpdateXAxisLabels()
{
    ChartAxis& x = Model().axis(AxisId::X);
    x.clearLabelTexts();
    const int n = axis_.Count();
    if (n == 0) {
        x.setLabelText(0, L"");
        return;
    }
    const int spacing = ChannelAxis::LabelSpacing(Chart().plotArea().width(), n);
    for (int k = 0; k < n; ++k)
        x.setLabelText(k, k % spacing == 0 ? axis_.At(k).shortName : std::wstring());
}

void CChannelChartWnd::resizeEvent(QResizeEvent* e)
{
    CChartWndCfx::resizeEvent(e);
    if (opened_) {
        LimitBarWidth(40);
        UpdateXAxisLabels();
    }
}

void CChannelChartWnd::RefreshPanelChannels()
{
    ChannelSettings().Channels().FollowCatalogue();
    ConfigureXAxis();
    UpdateXAxisLabels();
    CChartWndCfx::RefreshPanelChannels();
}

plots::CGraphControl* CChannelChartWnd::CreateControlPanel() { return new CChannelChartControl(*this, ChannelSettings().Channels()); }

std::wstring CChannelChartWnd::ChannelNameAt(int k) const
{
    return k >= 0 && k < axis_.Count() ? axis_.At(k).name : std::wstring();
}

bool CChannelChartWnd::ShowNoChannelMessage()
{
    const ChartSources* s = Sources();
    bool any = false;
    if (s)
        for (const ChartBand& b : s->MonitoredBands())
            any = any || !b.channels.empty();
    if (!any) {
        Model().setMessage(MessagePosition::Centre, LoadResString(ids::kNoMonitoredChannel));
        return true;
    }
    Model().applyMode(kModeData);
    Model().setLayoutProperty(LayoutProperty::B, DataGap());
    return false;
}

int CChannelChartWnd::ExecuteCommand(int command, int param)
{
    if (command != plots::cmd::kRestartAll)
        return CChartWndCfx::ExecuteCommand(command, param);
    if (!opened_)
        return 0;
    if (Run().paused) {
        Run().paused = false;
        UpdateLabels();
        OpenBuffers();
    }
    ConfigureXAxis();
    UpdateXAxisLabels();
    OnAlertSettingsChanged();
    if (axis_.Count() > 0) {
        RedrawAfterRestart();
        Model().applyMode(kModeData);
        Model().setLayoutProperty(LayoutProperty::B, DataGap());
    } else {
        ShowEmptyChart(0);
        Model().setMessage(MessagePosition::Centre, LoadResString(ids::kNoSelectedChannel));
    }
    return 1;
}

} // namespace charts
