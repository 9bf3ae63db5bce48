/*
 * Fills the devices-over-time panel and carries the user's choices into the settings. The base
 * class lays out the time grid, to which a channel list is added here. Category names and ids are
 * translated through categories_, which the constructor and UpdateTraceItems fill. A change of
 * channel affects all traces and restarts them all, while a change of category restarts one row.
 */
#include "kestrane/src/charts/CChartControlDvT.h"

#include "kestrane/src/charts/CChartSettingsDvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/plots/CGraphWnd.h"

namespace charts {

CChartControlDvT::CChartControlDvT(plots::CGraphWnd& graph, CChartSettingsDvT& settings, QWidget* parent)
    : CTimeChartControl(graph, parent), devices_(settings)
{
    const ChartSources* s = graph_.Env().Charts();
    categories_ = TimeChartChoices::CategoriesOf(s ? s->Categories() : std::vector<ChartCategory>{});
}

void CChartControlDvT::BuildGrid()
{
    BuildTimeGrid(ids::kCategoryCaption, kCategory0,
                  [this](platform::propgrid::PropertyGridItem& category) {
                      // channel_ is null until this callback has run, which is why UpdateItem
                      // tests it.
                      channel_ = AddList(category, ids::kChannelCaption, kChannel);
                  });
}

std::int32_t CChartControlDvT::Range() const { return devices_.GetRange(); }

void CChartControlDvT::SetRange(std::int32_t seconds, const std::wstring& text)
{
    devices_.SetRange(seconds);
    devices_.SetRangeText(text);
}

bool CChartControlDvT::UpdateItem(int id, bool notify)
{
    if (id != kChannel)
        return CTimeChartControl::UpdateItem(id, notify);
    const ChartSources* s = graph_.Env().Charts();
    // Rebinding runs even without a grid item, and before the item takes its text from the
    // settings.
    const bool moved = devices_.RebindChannel();
    if (channel_) {
        channel_->GetConstraints() = s ? TimeChartChoices::ChannelAndBandNames(*s) : std::vector<std::wstring>{};
        channel_->SetValue(devices_.GetChannelName());
    }
    if (moved)
        Send(plots::cmd::kRestartAll);
    // True means that the item was handled, not that the channel moved.
    return true;
}

void CChartControlDvT::UpdateTraceItems()
{
    // The names are those of the library now; a panel made before the session learns them here.
    const ChartSources* s = graph_.Env().Charts();
    // While the session state is 0 the lists built earlier stay in use.
    if (s && s->SessionState() != 0)
        categories_ = TimeChartChoices::CategoriesOf(s->Categories());
    for (int r = 0; r < CChartSettingsDvT::kTraces; ++r) {
        CPropGridItem* item = traceItem_[static_cast<std::size_t>(r)];
        if (!item)
            continue;
        item->GetConstraints() = categories_.list;
        CChartTraceSettingsDvT& t = *devices_.Trace(r);
        const auto name = categories_.nameOf.find(t.GetCategoryId());
        // An id missing from the lists leaves the item's text and the stored name unchanged.
        if (name != categories_.nameOf.end()) {
            item->SetValue(name->second);
            t.SetCategoryName(name->second);
        }
    }
}

void CChartControlDvT::TraceItemChosen(int row, const std::wstring& name)
{
    const auto id = categories_.idOf.find(name);
    CChartTraceSettingsDvT& t = *devices_.Trace(row);
    // A name missing from the lists stores id 0, which differs from kAllDevices (-100).
    t.SetCategoryId(id == categories_.idOf.end() ? 0 : id->second);
    t.SetCategoryName(name);
    Send(plots::cmd::kRestartRow, row);
}

bool CChartControlDvT::OwnItemChosen(int id, const std::wstring& name)
{
    if (id != kChannel)
        return false;
    if (const ChartSources* s = graph_.Env().Charts())
        devices_.SetChannel(s->BindByName(name));
    Send(plots::cmd::kRestartAll);
    return true;
}

} // namespace charts
