/*
 * Builds the one-trace settings with their start values, and saves by wrapping whatever the base
 * class writes in an element of its own.
 */
#include "kestrane/src/plots/CPlotSettingsSpec.h"

#include "kestrane/src/xml/BXmlDocument.h"

namespace plots {

CPlotSettingsSpec::CPlotSettingsSpec(GraphSettingsContext context) : CGraphSettings(std::move(context))
{
    AddTrace("SweptSpectogramTrace", 1);
    SetHoverToolTipOn(true);
    SetRefLevel(-35);
    SetVScale(-105);
}

void CPlotSettingsSpec::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    CGraphSettings::Save(writer);
    writer.CloseElement();
}

} // namespace plots
