/*
 * Builds the settings grid shared by the time charts and passes changes in it on to the graph.
 * BuildTimeGrid creates the items and must run before RefreshGrid or UpdateItem, which use the
 * stored item pointers. UpdateItem carries settings into the grid; OnItemValueChanged carries
 * choices back into the settings and sends a restart command. Item ids are a base id plus the row,
 * and this is how a changed item is traced back to its row.
 */
#include "kestrane/src/charts/CTimeChartControl.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/TimeChartChoices.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "platform/propgrid/PropertyGrid.h"

namespace charts {

CTimeChartControl::CTimeChartControl(plots::CGraphWnd& graph, QWidget* parent) : CGraphControl(graph, parent) {}

CPropGridItem* CTimeChartControl::AddList(platform::propgrid::PropertyGridItem& parent, std::uint32_t caption, int id)
{
    // The parent takes over the new item, so the returned pointer is a borrowed one.
    auto* item = parent.AddChildItem(std::make_unique<CPropGridItem>(caption));
    item->SetID(id);
    item->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    return item;
}

void CTimeChartControl::BuildTimeGrid(std::uint32_t traceItemCaption, int traceItemId,
                                      const std::function<void(platform::propgrid::PropertyGridItem&)>& extra)
{
    traceItemId_ = traceItemId;
    auto* category = Grid().AddCategory(std::make_unique<CPropGridItem>(ids::kSettingsCategory));
    range_ = AddList(*category, ids::kRangeItem, kRange);
    // A chart's own items go in here, after the range and before the trace categories; an empty
    // function adds none.
    if (extra)
        extra(*category);
    category->Expand();
    // Has to come before the loop, which dereferences the traceOn_ entries. Row 2, for example,
    // then gets the ids traceItemId + 2 and kStatistic0 + 2.
    AddTraceCategories();
    for (int r = 0; r < settings_.GetTraceCount() && r < 4; ++r) {
        auto& on = *traceOn_[static_cast<std::size_t>(r)];
        traceItem_[static_cast<std::size_t>(r)] = AddList(on, traceItemCaption, traceItemId + r);
        statistic_[static_cast<std::size_t>(r)] = AddList(on, ids::kStatisticItem, kStatistic0 + r);
        on.Expand();
    }
}

void CTimeChartControl::RefreshGrid()
{
    UpdateItem(kRange, false);
    UpdateOwnItems();
    UpdateItem(plots::panel::kTraceOn0, false);
}

bool CTimeChartControl::UpdateItem(int id, bool notify)
{
    if (id == kRange) {
        range_->GetConstraints() = TimeChartChoices::RangeTexts();
        const std::wstring text = TimeChartChoices::RangeText(Range());
        // A range with no matching text leaves the shown value and the setting as they are.
        if (!text.empty()) {
            range_->SetValue(text);
            SetRange(Range(), text);
        }
        return true;
    }
    if (id == plots::panel::kTraceOn0) {
        UpdateTraceItems();
        // The statistics (as the trace-type items), then the on/off states.
        return CGraphControl::UpdateItem(id, notify);
    }
    if (id == kStatistic0) {
        // Whether a statistic can be chosen depends on the range. If not, the list is emptied and
        // the text for type 0 is shown, but the stored trace type is untouched and reappears once
        // an editable range returns.
        const bool editable = TimeChartChoices::StatisticEditable(Range());
        for (int r = 0; r < settings_.GetTraceCount() && r < 4; ++r) {
            CPropGridItem* item = statistic_[static_cast<std::size_t>(r)];
            if (!item)
                continue;
            if (editable) {
                item->GetConstraints() = TimeChartChoices::StatisticTexts();
                item->SetValue(TimeChartChoices::StatisticText(settings_.GetTraceSettings(r)->GetTraceType()));
            } else {
                item->GetConstraints().clear();
                item->SetValue(TimeChartChoices::StatisticText(0));
            }
            item->SetReadOnly(!editable);
        }
        return true;
    }
    if (id == traceItemId_) {
        UpdateTraceItems();
        return true;
    }
    return CGraphControl::UpdateItem(id, notify);
}

bool CTimeChartControl::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    if (!item)
        return false;
    const int id = item->GetID();
    const int traces = std::min(settings_.GetTraceCount(), 4);
    if (code == controls::kPgnStateChanged && id >= plots::panel::kTraceOn0 && id < plots::panel::kTraceOn0 + traces) {
        auto* on = dynamic_cast<CPropGridItemOnOffClr*>(item);
        int row = 0;
        // An item that is not an on/off item yields command 0, which is also reported back as not
        // handled.
        const int command = on ? plots::GraphControlRules::Switched(settings_, id, on->IsOn(), true, row) : 0;
        Send(command, row);
        return command != 0;
    }
    if (code != controls::kPgnValueChanged)
        return CGraphControl::OnItemValueChanged(code, item);
    const std::wstring value = item->GetValue();
    if (id == kRange) {
        // A text that gives 0 seconds leaves the range unchanged.
        if (const std::int32_t seconds = TimeChartChoices::RangeOf(value))
            SetRange(seconds, value);
        // The statistic items are refreshed here because the new range may make them editable or
        // read-only.
        UpdateItem(kStatistic0, true);
        Send(plots::cmd::kRestartAll);
        return true;
    }
    if (id >= kStatistic0 && id < kStatistic0 + traces) {
        settings_.GetTraceSettings(id - kStatistic0)->SetTraceType(TimeChartChoices::StatisticOf(value));
        // A statistic concerns one trace, so just that row restarts, whereas a new range restarts
        // them all.
        Send(plots::cmd::kRestartRow, id - kStatistic0);
        return true;
    }
    if (id >= traceItemId_ && id < traceItemId_ + traces) {
        TraceItemChosen(id - traceItemId_, value);
        return true;
    }
    // The chart's own items get the first try, and the base handler runs only if they decline.
    return OwnItemChosen(id, value) || CGraphControl::OnItemValueChanged(code, item);
}

} // namespace charts
