/*
 * Keeps the settings of a power-over-time plot and stores them as one XML element. SetRBW and
 * GetResolutionHz work on the bandwidth in Hz, while GetRBW is overridden to give the time per
 * point.
 */
#include "kestrane/src/plots/CPlotSettingsPvT.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace plots {

CPlotSettingsPvT::CPlotSettingsPvT(GraphSettingsContext context)
    : CGraphSettings(std::move(context)), sweepTime_(GetDefaultSweepTime()), triggerValue_(GetDefaultTriggerValue()),
      triggerDelay_(GetDefaultTriggerDelay())
{
    AddTrace("SoftwarePvTTrace", 1);
    GraphBand band;
    if (Context().bands && Context().bands->CurrentBand(band))
        SetRBW(band.maxResolutionHz);
    // Both markers start half a sweep before the middle: a sweep time of 10000 puts them at -5000.
    SetMarkerValue(-sweepTime_ / 2);
    SetMarkerRValue(-sweepTime_ / 2);
    LockFrequencyRange();
}

std::int64_t CPlotSettingsPvT::GetRBW() const
{
    const CPlotTraceSettings* t = GetTraceSettings(0);
    const std::int32_t points = t ? t->GetPointCount() : 0;
    // Integer division: 10000 over 400 points gives 25, and a sweep time below the point count
    // gives 0.
    return points > 0 ? sweepTime_ / points : 0;
}

void CPlotSettingsPvT::Load(const BXmlElement& element)
{
    element.ReadInt64(sweepTime_, "SweepTime");
    // GetRBW would put microseconds per point under a key that holds Hz.
    std::int64_t rbw = GetResolutionHz();
    if (element.ReadInt64(rbw, "RBW"))
        SetRBW(rbw);
    element.ReadInt(triggerType_, "TriggerType");
    element.ReadFloat(triggerValue_, "TriggerValue");
    element.ReadInt64(triggerDelay_, "TriggerDelay");
    CGraphSettings::Load(element);
}

void CPlotSettingsPvT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteInt64(sweepTime_, "SweepTime");
    writer.WriteInt64(GetResolutionHz(), "RBW");
    writer.WriteInt(triggerType_, "TriggerType");
    writer.WriteFloat(triggerValue_, "TriggerValue");
    writer.WriteInt64(triggerDelay_, "TriggerDelay");
    CGraphSettings::Save(writer);
    writer.CloseElement();
}

} // namespace plots
