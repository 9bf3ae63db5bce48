/*
 * Sets up a property panel for percent levels: the constructor picks the trace type set, BuildGrid
 * adds the categories in order, and RefreshGrid updates them by id with notify off.
 */
#include "kestrane/src/plots/CPlotControlFFTDC.h"

#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

CPlotControlFFTDC::CPlotControlFFTDC(CGraphWnd& graph, QWidget* parent) : CPlotControlLevels(graph, parent)
{
    typePanel_ = TraceTypePanel::FftDutyCycle;
}

void CPlotControlFFTDC::BuildGrid()
{
    AddFrequencyCategory(true);
    AddLevelCategory(ids::kScaleCategory, 6);
    AddTraceCategories(true, true);
    AddMarkerCategory(2, 6);
    AddChannelIdentifierCategory();
    AddToolTipCategory();
}

void CPlotControlFFTDC::RefreshGrid()
{
    // A category added in BuildGrid needs its id here too.
    for (int id : {panel::kBand, panel::kFreqMode, panel::kScale, panel::kTraceOn0,
                   panel::kMarkers, panel::kChannelId, panel::kToolTip})
        UpdateItem(id, false);
}

} // namespace plots
