/*
 * Sets up a property panel for a live FFT plot: the constructor picks the trace type set,
 * BuildGrid adds the categories in order, and RefreshGrid updates them by id with notify off.
 */
#include "kestrane/src/plots/CPlotControlRTFFT.h"

#include "kestrane/src/plots/GraphControlRules.h"

namespace plots {

CPlotControlRTFFT::CPlotControlRTFFT(CGraphWnd& graph, QWidget* parent) : CGraphControl(graph, parent)
{
    typePanel_ = TraceTypePanel::RealTimeFft;
}

void CPlotControlRTFFT::BuildGrid()
{
    AddFrequencyCategory(true);
    AddScaleCategory();
    AddTraceCategories(true, true);
    AddMarkerCategory(2, 11);
    AddChannelIdentifierCategory();
    AddToolTipCategory();
}

void CPlotControlRTFFT::RefreshGrid()
{
    for (int id : {panel::kBand, panel::kFreqMode, panel::kScale, panel::kTraceOn0,
                   panel::kMarkers, panel::kChannelId, panel::kToolTip})
        UpdateItem(id, false);
}

} // namespace plots
