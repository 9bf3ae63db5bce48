/*
 * Runs the property panel of a spectrogram, whose colour range depends on the trace type of row 0.
 * An edit of that type first adjusts the range, then goes through the base classes, and last
 * refreshes the level items. Other edits go straight to CPlotControlLevels.
 */
#include "kestrane/src/plots/CPlotControlSpec.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

CPlotControlSpec::CPlotControlSpec(CGraphWnd& graph, QWidget* parent) : CPlotControlLevels(graph, parent)
{
    typePanel_ = TraceTypePanel::Spectrogram;
}

void CPlotControlSpec::BuildGrid()
{
    AddFrequencyCategory(true);
    AddLevelCategory(ids::kColourRangeCategory, 4);
    AddTraceCategories(true, false);
    AddToolTipCategory();
}

void CPlotControlSpec::RefreshGrid()
{
    for (int id : {panel::kBand, panel::kFreqMode, panel::kScale, panel::kTraceOn0, panel::kToolTip})
        UpdateItem(id, false);
}

bool CPlotControlSpec::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    const int id = item ? item->GetID() : 0;
    const CPlotTraceSettings* row0 = settings_.GetTraceSettings(0);
    if (code != controls::kPgnValueChanged || id != panel::kTraceType0 || !row0)
        return CPlotControlLevels::OnItemValueChanged(code, item);
    // Percent for the duty cycle, dBm otherwise: the colour range follows the type.
    LevelRangeRules::SpectrogramTypeChanged(settings_, row0->GetTraceType(),
                                            TraceTypeRules::TypeOf(TraceTypePanel::Spectrogram, item->GetValue()));
    // This call must follow the range change, which needs the old type from the settings next to
    // the new one from the item.
    const bool handled = CPlotControlLevels::OnItemValueChanged(code, item);
    // Both spins are refilled, since their unit may have changed between dBm and percent.
    UpdateItem(panel::kScale, true);
    return handled;
}

} // namespace plots
