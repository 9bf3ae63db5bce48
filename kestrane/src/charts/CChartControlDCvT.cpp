/*
 * Ties the time panel's grid to the duty-cycle-over-time settings. The base class builds the grid;
 * the overrides here supply the range, the channel names and the reaction to a choice. A new
 * channel restarts just the row it belongs to.
 */
#include "kestrane/src/charts/CChartControlDCvT.h"

#include "kestrane/src/charts/CChartSettingsDCvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/TimeChartChoices.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/plots/CGraphWnd.h"

namespace charts {

CChartControlDCvT::CChartControlDCvT(plots::CGraphWnd& graph, CChartSettingsDCvT& settings, QWidget* parent)
    : CTimeChartControl(graph, parent), duty_(settings)
{
}

void CChartControlDCvT::BuildGrid() { BuildTimeGrid(ids::kChannelCaption, kChannel0); }

std::int32_t CChartControlDCvT::Range() const { return duty_.GetRange(); }

void CChartControlDCvT::SetRange(std::int32_t seconds, const std::wstring& text)
{
    duty_.SetRange(seconds);
    duty_.SetRangeText(text);
}

void CChartControlDCvT::UpdateTraceItems()
{
    const ChartSources* s = graph_.Env().Charts();
    // Rebinding comes before the items are filled, so that each item shows the channel its trace
    // has after the move.
    const std::vector<int> moved = duty_.RebindChannels();
    const std::vector<std::wstring> names = s ? TimeChartChoices::ChannelNames(*s) : std::vector<std::wstring>{};
    for (int r = 0; r < CChartSettingsDCvT::kTraces; ++r)
        if (CPropGridItem* item = traceItem_[static_cast<std::size_t>(r)]) {
            item->GetConstraints() = names;
            item->SetValue(duty_.Trace(r)->GetChannelName());
        }
    // Rows that kept their channel are not restarted, even if the channel's name has changed.
    for (int r : moved)
        Send(plots::cmd::kRestartRow, r);
}

void CChartControlDCvT::TraceItemChosen(int row, const std::wstring& name)
{
    // Without sources the trace keeps its channel, but the row restarts.
    if (const ChartSources* s = graph_.Env().Charts())
        duty_.Trace(row)->SetChannel(s->BindByName(name));
    Send(plots::cmd::kRestartRow, row);
}

} // namespace charts
