#include "kestrane/src/plots/CPlotControlPvF.h"

#include "kestrane/src/plots/GraphControlRules.h"

namespace plots {

void CPlotControlPvF::BuildGrid()
{
    AddFrequencyCategory();
    AddScaleCategory();
    AddTraceCategories();
    AddMarkerCategory(2);
}

void CPlotControlPvF::RefreshGrid()
{
    for (int id : {panel::kFreqMode, panel::kScale, panel::kTraceOn0, panel::kMarkers})
        UpdateItem(id, false);
}

} // namespace plots
