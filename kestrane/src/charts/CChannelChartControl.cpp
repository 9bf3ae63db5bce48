#include "kestrane/src/charts/CChannelChartControl.h"

#include "kestrane/src/charts/CChannelSetSettings.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/GraphControlRules.h"

namespace charts {

CChannelChartControl::CChannelChartControl(plots::CGraphWnd& graph, CChannelSetSettings& channels, QWidget* parent)
    : CGraphControl(graph, parent), chart_(graph), set_(channels),
      channels_(*this, [this] { Send(plots::cmd::kRestartAll); })
{
}

void CChannelChartControl::BuildGrid()
{
    std::vector<ChannelSetGridModel::Entry> entries;
    if (const ChartSources* s = chart_.Env().Charts())
        for (const ChartBand& b : s->MonitoredBands()) {
            entries.push_back({b.band.name, true});
            for (const ChartChannel& c : b.channels)
                entries.push_back({c.name, false});
        }
    channels_.BuildItems(Grid(), entries);
}

bool CChannelChartControl::UpdateItem(int id, bool notify)
{
    if (id != plots::panel::kChannelGroup)
        return CGraphControl::UpdateItem(id, notify);
    ResetGrid();
    BuildGrid();
    return true;
}

bool CChannelChartControl::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    SetViewModified(code);
    return channels_.OnItemChanged(code, item) || CGraphControl::OnItemValueChanged(code, item);
}

std::wstring CChannelChartControl::IdOf(const std::wstring& name, bool band) const
{
    if (const ChartSources* s = chart_.Env().Charts())
        for (const ChartBand& b : s->MonitoredBands()) {
            if (band && b.band.name == name)
                return b.band.id;
            if (!band)
                for (const ChartChannel& c : b.channels)
                    if (c.name == name)
                        return c.id;
        }
    return {};
}

int CChannelChartControl::GetBandModeByName(const std::wstring& band) const
{
    const std::wstring id = IdOf(band, true);
    return id.empty() ? CChannelSetSettings::kNoBand : set_.GetBandState(id);
}

bool CChannelChartControl::IsChannelSelectedByName(const std::wstring& channel) const
{
    const std::wstring id = IdOf(channel, false);
    return !id.empty() && set_.IsSelected(id);
}

void CChannelChartControl::ClearSelection() { set_.ClearSelection(); }

void CChannelChartControl::SetBandModeByName(const std::wstring& band, int mode)
{
    if (const std::wstring id = IdOf(band, true); !id.empty())
        set_.SetBandState(id, mode);
}

void CChannelChartControl::SelectChannelByName(const std::wstring& channel, int order)
{
    if (const std::wstring id = IdOf(channel, false); !id.empty())
        set_.SelectChannel(id, order);
}

} // namespace charts
