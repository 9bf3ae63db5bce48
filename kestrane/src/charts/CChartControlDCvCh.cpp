/*
 * Adds a duty-type list to the by-channel panel in Wi-Fi band mode. BuildGrid shows the stored
 * type as text, and OnItemValueChanged maps the chosen text back to a number, stores it and
 * restarts all rows. Other changes go to the base class.
 */
#include "kestrane/src/charts/CChartControlDCvCh.h"

#include "kestrane/src/charts/CChartSettingsDCvCh.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/TimeChartChoices.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "platform/propgrid/PropertyGrid.h"

namespace charts {

CChartControlDCvCh::CChartControlDCvCh(plots::CGraphWnd& graph, CChartSettingsDCvCh& settings, QWidget* parent)
    : CChannelChartControl(graph, settings.Channels(), parent), duty_(settings)
{
}

bool CChartControlDCvCh::WifiMode() const
{
    // Without chart sources the panel behaves as outside Wi-Fi band mode and leaves the duty list
    // out.
    const ChartSources* s = graph_.Env().Charts();
    return s && s->BandMode() == 1;
}

void CChartControlDCvCh::BuildGrid()
{
    if (WifiMode()) {
        auto* category = Grid().AddCategory(std::make_unique<CPropGridItem>(ids::kSettingsCategory));
        auto* type = category->AddChildItem(std::make_unique<CPropGridItem>(ids::kDutyTypeItem));
        type->SetID(kDutyType);
        type->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
        type->GetConstraints() = TimeChartChoices::DutyTypeTexts();
        const int t = duty_.GetTypeDutyCycle();
        // A stored type outside 0 to 2, say 7, shows the first text; the settings keep the 7.
        type->SetValue(type->GetConstraints().at(static_cast<std::size_t>(t >= 0 && t <= 2 ? t : 0)));
        category->Expand();
    }
    CChannelChartControl::BuildGrid();
}

bool CChartControlDCvCh::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    if (item && item->GetID() == kDutyType && code == controls::kPgnValueChanged && WifiMode()) {
        const int type = TimeChartChoices::DutyTypeOf(item->GetValue());
        // A negative result leaves the stored type as it was, though the restart still goes out.
        if (type >= 0)
            duty_.SetTypeDutyCycle(type);
        Send(plots::cmd::kRestartAll);
        return true;
    }
    return CChannelChartControl::OnItemValueChanged(code, item);
}

} // namespace charts
