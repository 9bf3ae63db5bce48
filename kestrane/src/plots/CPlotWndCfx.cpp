#include "kestrane/src/plots/CPlotWndCfx.h"

using namespace platform::chart;

namespace plots {

std::uint32_t CPlotWndCfx::GetTraceColor(int row) const
{
    return Env().AdjustPlotColor(CGraphWndCfx::GetTraceColor(row));
}

void CPlotWndCfx::ApplyColors()
{
    CGraphWndCfx::ApplyColors();
    if (!PlotWidget())
        return;
    ChartModel& m = Chart().model();
    m.setBackgroundColour(Colour::fromColorRef(GetPlotBkColor()));
    m.setControlColour(Colour::fromColorRef(GetPlotBkColor()));
    for (AxisId id : {AxisId::X, AxisId::Value}) {
        m.axis(id).setGridColour(Colour::fromColorRef(Env().AdjustPlotColor(0x808080)));
        m.axis(id).setLabelColour(Colour::fromColorRef(GetPlotTextColor()));
        m.axis(id).setLineColour(Colour::fromColorRef(GetPlotTextColor()));
    }
    const int series = std::min(6, m.seriesCount());
    for (int i = 0; i < series; ++i)
        m.setSeriesColour(i, Colour::fromColorRef(GetTraceColor(i)));
}

} // namespace plots
