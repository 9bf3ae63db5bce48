/*
 * Builds and runs a pair of spin items for an upper and a lower level. UpdateItem fills them with
 * the range and value that the derived class returns from Level. An edit goes through
 * LevelRangeRules::Edited, which gives either a message to show or a command for the graph.
 * AddLevelCategory must run first, since it sets the two item pointers the other methods use.
 */
#include "kestrane/src/plots/CPlotControlLevels.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "platform/propgrid/PropertyGrid.h"

namespace plots {

void CPlotControlLevels::AddLevelCategory(std::uint32_t caption, int unitKind)
{
    auto* category =
        grid_->AddCategory(std::make_unique<CPropGridItemButton>(caption, ids::kAutoButton, true, false));
    category->SetID(panel::kScale);
    upper_ = category->AddChildItem(MakeSpin(ids::kUpperLevelItem, unitKind, panel::kUpperLevel));
    lower_ = category->AddChildItem(MakeSpin(ids::kLowerLevelItem, unitKind, panel::kLowerLevel));
}

bool CPlotControlLevels::UpdateItem(int id, bool notify)
{
    switch (id) {
    // The category's id stands for the pair, so one call refreshes both levels.
    case panel::kScale:
        UpdateItem(panel::kUpperLevel, notify);
        UpdateItem(panel::kLowerLevel, notify);
        return true;
    case panel::kUpperLevel:
    case panel::kLowerLevel: {
        const LevelItem level = Level(id);
        Show(id == panel::kUpperLevel ? upper_ : lower_, level.spin.min, level.spin.max, level.spin.value, notify);
        return true;
    }
    default: return CGraphControl::UpdateItem(id, notify);
    }
}

bool CPlotControlLevels::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    const int id = item ? item->GetID() : 0;
    if (code != controls::kPgnValueChanged || (id != panel::kUpperLevel && id != panel::kLowerLevel))
        return CGraphControl::OnItemValueChanged(code, item);
    std::uint32_t message = 0;
    // The rule gets the edited number and the one now in the opposite spin, so it can compare the
    // two bounds.
    const int command = LevelRangeRules::Edited(settings_, id, NumberOf(item),
                                                NumberOf(id == panel::kUpperLevel ? lower_ : upper_), LevelCommand(), message);
    // A refused edit is replaced in the grid by the value from Level, and no command is sent.
    if (message != 0) {
        graph_.Env().ShowMessage(message);
        UpdateItem(id, true);
        return false;
    }
    Send(command);
    return true;
}

} // namespace plots
