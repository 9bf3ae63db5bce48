/*
 * Keeps the settings of a power-over-frequency plot and stores them as one XML element. The
 * constructor sets the defaults, Load reads stored values over them, and Save writes the same keys
 * with the base settings last.
 */
#include "kestrane/src/plots/CPlotSettingsPvF.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace plots {

CPlotSettingsPvF::CPlotSettingsPvF(GraphSettingsContext context)
    : CGraphSettings(std::move(context)), triggerValue_(GetDefaultTriggerValue())
{
    for (std::int16_t type : {1, 2, 0})
        AddTrace("SoftwarePvFTrace", type);
    GraphBand band;
    // A band with resBwHz 5000 gives an RBW of 10000; without a current band the base class's
    // value stays.
    if (Context().bands && Context().bands->CurrentBand(band))
        SetRBW(2 * band.resBwHz);
    SetPeakThreshold(2);
}

void CPlotSettingsPvF::Load(const BXmlElement& element)
{
    element.ReadBool(autoCouple_, "AutoCouple");
    std::int64_t rbw = GetRBW();
    if (element.ReadInt64(rbw, "RBW"))
        SetRBW(rbw);
    element.ReadInt(triggerType_, "TriggerType");
    element.ReadFloat(triggerValue_, "TriggerValue");
    CGraphSettings::Load(element);
}

void CPlotSettingsPvF::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteBool(autoCouple_, "AutoCouple");
    writer.WriteInt64(GetRBW(), "RBW");
    writer.WriteInt(triggerType_, "TriggerType");
    writer.WriteFloat(triggerValue_, "TriggerValue");
    CGraphSettings::Save(writer);
    writer.CloseElement();
}

} // namespace plots
