/*
 * Colours the spectrum plots and holds the level-trigger helpers they share. Trace and grid
 * colours pass through the environment's adjustment on their way into the chart model. The trigger
 * helpers get type and level as arguments, so the owning window's settings stay the one place
 * where both are kept.
 */
#include "kestrane/src/plots/CPlotWndCfx.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <cmath>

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

void CPlotWndCfx::PlaceTriggerLine(int triggerType, float level)
{
    const bool on = triggerType != 0;
    // The label shows the level cut towards zero: for -47.6 it reads -47, while the line itself
    // stands at -47.6.
    const int shown = on ? static_cast<int>(level) : 100;
    SetConstantLine(on ? level : 100.0,
                    FormatResourceString(ids::kTriggerLine, FormatResourceString(ids::kLevelDbm, shown).c_str()));
}

void CPlotWndCfx::ColourTriggerLine()
{
    if (!PlotWidget())
        return;
    ChartModel& m = Chart().model();
    if (m.lineCount() > 0) {
        // This is a local copy, so the new colour reaches the chart only through setLine.
        ConstantLine line = m.line(0);
        line.colour = Colour::fromColorRef(GetPlotTextColor());
        m.setLine(0, line);
    }
}

bool CPlotWndCfx::NearTriggerLine(int triggerType, float level, double x, double y) const
{
    // With a scale of 10 and a level of -50, a y from -51 to -49 counts as near.
    return triggerType != 0 && x >= GetStartX() && x <= GetStopX() &&
           std::fabs(y - level) <= static_cast<double>(GetSettings().GetVScale()) / 10.0;
}

std::wstring CPlotWndCfx::TriggerTypeText(int triggerType)
{
    switch (triggerType) {
    case 1: return LoadResString(ids::kTriggerSingle);
    case 2: return LoadResString(ids::kTriggerContinuous);
    default: return LoadResString(ids::kTriggerNone);
    }
}

void CPlotWndCfx::WriteTriggerLabel(std::wstring& sink, int triggerType, float level)
{
    if (triggerType != 0)
        sink += LoadResString(ids::kTriggerCaption) + L"," +
                FormatResourceString(ids::kLevelDbm, static_cast<int>(level)) + L"\n\n";
}

} // namespace plots
