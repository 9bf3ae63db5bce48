/*
 * Sets up a property panel for a plot over frequency with a level trigger: BuildGrid adds the
 * categories in order, and RefreshGrid updates them by id with notify off.
 */
#include "kestrane/src/plots/CPlotControlPvF.h"

#include "kestrane/src/plots/GraphControlRules.h"

namespace plots {

CPlotControlPvF::CPlotControlPvF(CGraphWnd& graph, QWidget* parent) : CGraphControl(graph, parent)
{
    typePanel_ = TraceTypePanel::PowerVsFrequency;
    refLevelFromBand_ = true;
}

void CPlotControlPvF::BuildGrid()
{
    AddFrequencyCategory(true);
    AddScaleCategory();
    AddResolutionCategory();
    AddTriggerCategory();
    AddTraceCategories(true, true);
    AddMarkerCategory(2, 11);
    AddChannelIdentifierCategory();
}

void CPlotControlPvF::RefreshGrid()
{
    // There is no kToolTip here because BuildGrid adds no tooltip category; the two lists have to
    // change together.
    for (int id : {panel::kBand, panel::kFreqMode, panel::kScale, panel::kAutoCouple, panel::kTrigger,
                   panel::kTraceOn0, panel::kMarkers, panel::kChannelId})
        UpdateItem(id, false);
}

} // namespace plots
