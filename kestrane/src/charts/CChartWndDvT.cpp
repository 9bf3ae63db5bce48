/*
 * Draws device counts over time, with one statistics buffer per row feeding that row's trace.
 * OpenTrace creates the buffer and resets the row, then calls UpdateTrace, which loads the whole
 * history the first time and adds just the latest value on later calls. CloseTrace closes the
 * buffer and drops the row's callback. The arrays for buffers, callbacks and the history flag all
 * share the row number as index, and a null buffer means the row has no stream.
 */
#include "kestrane/src/charts/CChartWndDvT.h"

#include "kestrane/src/charts/CChartControlDvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/DeviceChannelCounts.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "serverLib/Orvex/libsrc/DeviceStatsBuffer.h"

using namespace platform::chart;

namespace charts {

CChartWndDvT::CChartWndDvT(plots::GraphEnvironment& env, QWidget* parent)
    : CTimeChartWnd(env, std::make_unique<CChartSettingsDvT>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                    parent)
{
}

CChartWndDvT::~CChartWndDvT()
{
    // Rows still open at destruction are closed here; a row already closed by CloseTrace holds
    // null and is skipped.
    for (int r = 0; r < kRows; ++r)
        if (DeviceStatsBuffer*& b = buffers_[static_cast<std::size_t>(r)]) {
            b->close();
            b = nullptr;
        }
}

plots::CGraphControl* CChartWndDvT::CreateControlPanel() { return new CChartControlDvT(*this, DevicesSettings()); }

void CChartWndDvT::RefreshPanelChannels()
{
    // The settings must pick up the channel before the panel item is refreshed, or the panel would
    // show the earlier binding.
    DevicesSettings().RebindChannel();
    RefreshPanelItem(CChartControlDvT::kChannel);
}

std::wstring CChartWndDvT::GetTitle() const { return LoadResString(ids::kDvtTitle); }
std::wstring CChartWndDvT::GetExportXHeader() const { return LoadResString(ids::kTimeCaption); }
std::wstring CChartWndDvT::GetExportValueUnit() const { return LoadResString(ids::kDevicesUnit); }
std::wstring CChartWndDvT::GetScaleCaption() const { return LoadResString(ids::kChannelOrBandCaption); }
std::wstring CChartWndDvT::GetScaleText() const { return DevicesSettings().GetChannelName(); }
// The cast cuts off the fraction, so an average of 3.7 devices reads as 3.
std::wstring CChartWndDvT::FormatValue(double v) const { return FormatWide(L"%d", static_cast<int>(v)); }

std::wstring CChartWndDvT::GetTraceName(int row) const
{
    const CChartTraceSettingsDvT* t = DevicesSettings().Trace(row);
    if (!t)
        return {};
    // The name held in the settings wins; the category list is searched by id only when that name
    // is empty.
    std::wstring name = t->GetCategoryName();
    if (name.empty() && Sources()) {
        if (t->GetCategoryId() == CChartTraceSettingsDvT::kAllDevices)
            name = LoadResString(ids::kAllDevices);
        else
            for (const ChartCategory& c : Sources()->Categories())
                if (c.id == t->GetCategoryId())
                    name = c.name;
    }
    const int type = t->GetTraceType();
    const std::uint32_t stat = type == 0 ? ids::kLegendAverage : type == 1 ? ids::kLegendMin : ids::kLegendMax;
    return name + (type >= 0 && type <= 2 ? L", " + LoadResString(stat) : std::wstring(L", "));
}

void CChartWndDvT::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {plots::item::kScaleCaption, plots::item::kScale});
    WriteLabelLine(sink, {plots::item::kSpanCaption, plots::item::kSpan});
    sink += L"\n";
}

void CChartWndDvT::ApplyValueAxis(double largest)
{
    ChartAxis& y = Model().axis(AxisId::Value);
    const double top = DeviceChannelCounts::AxisTop(largest);
    y.setMinimum(0);
    y.setMaximum(top);
    // Ten equal steps carry the eleven labels; a top of 20 would give a step of 2.
    y.setStep(top / 10);
    SetElevenValueLabels();
}

int CChartWndDvT::OpenTrace(int row)
{
    CChartTraceSettingsDvT* t = DevicesSettings().Trace(row);
    ChartSources* s = Sources();
    if (!t || !s)
        return 1;
    // Cleared before the UpdateTrace call at the end, so that the new buffer's full history is
    // read.
    historyRead_[static_cast<std::size_t>(row)] = false;
    // Types 0 and 1 pass through, and whatever else the settings hold becomes 2.
    const int statistic = t->GetTraceType() == 0 ? 0 : t->GetTraceType() == 1 ? 1 : 2;
    const int period = TimeTrace::DevicePeriod(Range());
    // The callback is stored per row, so it outlives this call and can be dropped when the row is
    // closed.
    rowCallbacks_[static_cast<std::size_t>(row)] = MakeRowCallback(row);
    DeviceStatsBuffer*& b = buffers_[static_cast<std::size_t>(row)];
    std::int32_t runtimeId = -1;
    if (s->GetRuntimeId(DevicesSettings().GetChannelId(), runtimeId))
        b = s->CreateDeviceStatsBuffer(runtimeId, t->GetCategoryId(), period, Range(), statistic,
                                       rowCallbacks_[static_cast<std::size_t>(row)]);
    // The trace follows the period the buffer reports, raised to at least 1; without a buffer the
    // requested period is used. The row must be reset before UpdateTrace adds values to it.
    ResetRow(row, TimeTrace::ForDevices(b ? std::max(1, b->getPeriod()) : period, Range()));
    return UpdateTrace(row);
}

int CChartWndDvT::UpdateTrace(int row)
{
    DeviceStatsBuffer* b = buffers_.at(static_cast<std::size_t>(row));
    TimeTrace* trace = Row(row);
    // Returning 1 tells the caller that the row has nothing to read.
    if (!b || !trace)
        return 1;
    const std::int64_t init = Sources() ? Sources()->InitTime() : 0;
    if (!historyRead_[static_cast<std::size_t>(row)]) {
        const int n = std::max(0, b->getCount());
        copy_.resize(static_cast<std::size_t>(n));
        const int got = n > 0 ? b->getHistory(copy_.data(), n) : 0;
        // The returned count is clamped to 0 to n, so a negative or too large result can't run
        // past copy_: with n at 50, a result of -1 adds nothing.
        for (int i = 0; i < std::clamp(got, 0, n); ++i)
            trace->Add(copy_[static_cast<std::size_t>(i)].time, copy_[static_cast<std::size_t>(i)].count, init);
        historyRead_[static_cast<std::size_t>(row)] = true;
    } else {
        const DeviceStats latest = b->getStats();
        // A time of 0 marks a record without a value, and nothing is added for it.
        if (latest.time != 0)
            trace->Add(latest.time, latest.count, init);
    }
    return AfterRowRead(row);
}

int CChartWndDvT::CloseTrace(int row)
{
    // The buffer is closed before its callback is released below, so it is not left open with the
    // row's callback gone.
    if (DeviceStatsBuffer*& b = buffers_.at(static_cast<std::size_t>(row))) {
        b->close();
        b = nullptr;
    }
    rowCallbacks_[static_cast<std::size_t>(row)].reset();
    ArmRefresh(20);
    return 0;
}

} // namespace charts
