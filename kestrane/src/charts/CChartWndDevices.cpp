/*
 * Counts the devices on the selected channels by category and shows them as a pie. OpenBuffers
 * opens the interferer and network buffers, FetchData copies them, and UpdateChart counts the
 * copies into pie_ and fills the model, legend and slice colours from it. A restart recounts the
 * held copies, so a changed channel selection needs no new fetch unless the run was paused.
 * Tooltips and export use the last count.
 */
#include "kestrane/src/charts/CChartWndDevices.h"

#include "kestrane/src/charts/CChannelChartControl.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/ChartWndCallback.h"
#include "kestrane/src/core/ResourceText.h"

using namespace platform::chart;

namespace charts {

CChartWndDevices::CChartWndDevices(plots::GraphEnvironment& env, QWidget* parent)
    : CChartWndCfx(env,
                   std::make_unique<CChartSettingsDevices>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                   false, parent)
{
    showValueLabels_ = false;
}

plots::CGraphControl* CChartWndDevices::CreateControlPanel()
{
    return new CChannelChartControl(*this, DevicesSettings().Channels());
}

// The channel settings follow the catalogue first, so the base refreshes the panel with the new
// channels in place.
void CChartWndDevices::RefreshPanelChannels()
{
    DevicesSettings().Channels().FollowCatalogue();
    CChartWndCfx::RefreshPanelChannels();
}

std::wstring CChartWndDevices::GetTitle() const { return LoadResString(ids::kDevicesTitle); }

void CChartWndDevices::ApplySettings()
{
    CChartWndCfx::ApplySettings();
    OpenBuffers();
}

void CChartWndDevices::ConfigureChart()
{
    CChartWndCfx::ConfigureChart();
    ChartModel& m = Model();
    m.setKind(ChartKind::Pie);
    m.setElementColour(static_cast<int>(Element::Text), Colour::fromColorRef(GetPlotTextColor()));
    m.setLayoutProperty(LayoutProperty::E, 4);
    m.setPointValueFormat(L"%v");
}

// Shows a single point of value 0. Clearing the legend also makes HasExportData false, as it tests
// the legend count.
void CChartWndDevices::ShowEmptyPie()
{
    if (LegendCount() > 0)
        SetLegend({});
    ChartModel& m = Model();
    m.openDataSet(DataSet::Values, 1, 1);
    m.setValue(0, 0, 0.0);
    m.closeDataSet(kCloseValues);
}

void CChartWndDevices::OpenBuffers()
{
    CloseBuffers();
    ShowEmptyPie();
    ChartSources* s = Sources();
    // Stays false without sources, so s is not null beyond the message branch.
    bool any = false;
    if (s)
        for (const ChartBand& b : s->MonitoredBands())
            any = any || !b.channels.empty();
    if (!any) {
        Model().setMessage(MessagePosition::Centre, LoadResString(ids::kNoMonitoredChannel));
        return;
    }
    Model().applyMode(kModeData);
    Model().setLayoutProperty(LayoutProperty::B, 20);
    if (s->SessionState() == 0)
        return;
    // Arming a refresh here picks up the buffers' contents without waiting for the first message.
    if (buffers_.Open(*s, MakeUpdateCallback(WM_INTERFERER_UPDATE), MakeUpdateCallback(WM_DATA_UPDATE)))
        OnUpdateMessage();
    opened_ = true;
}

void CChartWndDevices::CloseBuffers() { buffers_.Close(); }

void CChartWndDevices::FetchData()
{
    // Disarms even while paused, when the copies stay as they were.
    DisarmRefresh();
    if (!Run().paused)
        buffers_.Fetch();
}

void CChartWndDevices::UpdateChart()
{
    if (Run().paused || !buffers_.IsOpen() || !buffers_.HasCopies())
        return;
    const ChartSources* s = Sources();
    const ChannelAxis axis(DevicesSettings().Channels().Resolve());
    pie_ = DevicePie::Count(buffers_.Interferers(), buffers_.Networks(), axis,
                            s ? s->Categories() : std::vector<ChartCategory>{});
    const auto& slices = pie_.Slices();
    const int m = static_cast<int>(slices.size());
    std::vector<LegendEntry> legend;
    for (const DevicePie::Slice& sl : slices)
        legend.push_back({GetTraceColor(sl.categoryIndex), sl.name});
    // Set before the empty test, so a count without slices also clears the old legend.
    SetLegend(std::move(legend));
    if (m == 0) {
        ShowEmptyPie();
        return;
    }
    ChartModel& model = Model();
    // The pie is one series with a point per slice, yet colours are indexed by slice. Counts of 3
    // and 2 become points 0 and 1, labelled 3 and 2.
    model.openDataSet(DataSet::Values, 1, m);
    model.openDataSet(DataSet::SeriesColours, m);
    for (int g = 0; g < m; ++g) {
        model.setValue(0, g, slices[static_cast<std::size_t>(g)].count);
        model.setPointLabel(0, g, FormatWide(L"%d", slices[static_cast<std::size_t>(g)].count));
        model.setSeriesColour(g, Colour::fromColorRef(GetTraceColor(slices[static_cast<std::size_t>(g)].categoryIndex)));
    }
    model.closeDataSet(kCloseColours);
    model.closeDataSet(kCloseValues);
}

int CChartWndDevices::ExecuteCommand(int command, int param)
{
    if (command != plots::cmd::kRestartAll)
        return CChartWndCfx::ExecuteCommand(command, param);
    if (Run().paused) {
        // Cleared before reopening, because FetchData copies nothing and UpdateChart draws nothing
        // while paused.
        Run().paused = false;
        UpdateLabels();
        OpenBuffers();
    }
    UpdateChart();
    // Tested last, so an empty selection gets its message even when the pie was just redrawn.
    if (DevicesSettings().Channels().Resolve().empty()) {
        Model().setMessage(MessagePosition::Centre, LoadResString(ids::kNoSelectedChannel));
    } else {
        Model().applyMode(kModeData);
        Model().setLayoutProperty(LayoutProperty::B, 20);
    }
    return 1;
}

std::wstring CChartWndDevices::GetTooltipText(int kind, int series, int point)
{
    (void)series;
    const auto& slices = pie_.Slices();
    // After an empty count the model still has one point, but pie_ has no slice for it, so no tip
    // appears.
    if (kind != static_cast<int>(HitKind::DataPoint) || point < 0 || point >= static_cast<int>(slices.size()))
        return {};
    return LoadResString(ids::kDeviceTypeCaption) + L" " + slices[static_cast<std::size_t>(point)].name + L"\n" +
           LoadResString(ids::kCountTipCaption) + FormatWide(L" %d", static_cast<int>(Model().value(0, point)));
}

void CChartWndDevices::WriteExportData(std::wstring& sink) const
{
    sink += LoadResString(ids::kCategoryCaption) + L"," + LoadResString(ids::kDevicesUnit) + L"\n";
    sink += pie_.ExportLines();
}

} // namespace charts
