/*
 * Shows the real-time FFT window's traces as percentages instead of levels. The axis ends come
 * straight from the reference level and scale in the settings, and the scale text, axis texts and
 * auto-scale all work from those two values. Auto-scale therefore changes the settings first and
 * only then refreshes what is drawn from them.
 */
#include "kestrane/src/plots/CPlotWndFFTDC.h"

#include "kestrane/src/plots/CPlotControlFFTDC.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CPlotSettingsFFTDC.h"
#include "kestrane/src/plots/MarkerTexts.h"
#include "kestrane/src/plots/PlotScale.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <cmath>

namespace plots {

CPlotWndFFTDC::CPlotWndFFTDC(GraphEnvironment& env, QWidget* parent)
    : CPlotWndRTFFT(env, std::make_unique<CPlotSettingsFFTDC>(GraphSettingsContext{env.Bands(), {}}), parent)
{
}

std::wstring CPlotWndFFTDC::GetTitle() const { return LoadResString(ids::kFftDcTitle); }

std::wstring CPlotWndFFTDC::GetScaleText() const
{
    // The axis counts as ten divisions, rounded to a whole percent: 0 to 50 gives 5, and 0 to 25
    // gives 3.
    return FormatResourceString(ids::kPercentPerDiv, static_cast<int>(std::lround((GetTopY() - GetBottomY()) / 10)));
}

std::wstring CPlotWndFFTDC::GetTraceName(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    // A row without settings becomes -1 and, like a type outside 3 to 5, gets an empty name.
    switch (t ? t->GetTraceType() : -1) {
    case 3: return LoadResString(ids::kRtAverage);
    case 4: return LoadResString(ids::kRtMaxHold);
    case 5: return LoadResString(ids::kRtMaxRecent);
    default: return {};
    }
}

std::wstring CPlotWndFFTDC::GetExportValueUnit() const { return LoadResString(ids::kPercentUnit); }
std::wstring CPlotWndFFTDC::GetBottomYText() const
{
    return FormatResourceString(ids::kPercent, static_cast<int>(GetBottomY()));
}
std::wstring CPlotWndFFTDC::GetMidYText() const
{
    // The middle is cut, not rounded: 0 and 25 give 12.
    return FormatResourceString(ids::kPercent, static_cast<int>((GetBottomY() + GetTopY()) / 2));
}
std::wstring CPlotWndFFTDC::GetTopYText() const { return FormatResourceString(ids::kPercent, static_cast<int>(GetTopY())); }
std::wstring CPlotWndFFTDC::FormatMarkerY(double level) const { return MarkerTexts::MarkerPercent(level); }
std::wstring CPlotWndFFTDC::FormatDeltaY(double dlevel) const { return MarkerTexts::DeltaPercent(dlevel); }

bool CPlotWndFFTDC::AutoScale()
{
    CGraphSettings& s = GetSettings();
    const PercentRange r = PlotScale::AutoScalePercent(ShownExtents());
    if (r.top == s.GetRefLevel() && r.bottom == s.GetVScale())
        return false;
    // GetTopY and GetBottomY read these two settings, so both must be stored before the labels and
    // the axis are updated.
    s.SetRefLevel(r.top);
    s.SetVScale(r.bottom);
    RefreshPanelItem(208);
    UpdateLabels();
    UpdateAxisLabels();
    UpdateYAxis();
    return true;
}

CGraphControl* CPlotWndFFTDC::CreateControlPanel() { return new CPlotControlFFTDC(*this); }

} // namespace plots
