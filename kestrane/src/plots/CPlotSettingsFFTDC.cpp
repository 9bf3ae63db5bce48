/*
 * Holds the defaults of a duty-cycle plot, three traces and levels from 0 to 100, and stores the
 * base class's settings inside an element of its own.
 */
#include "kestrane/src/plots/CPlotSettingsFFTDC.h"

#include "kestrane/src/xml/BXmlDocument.h"

namespace plots {

CPlotSettingsFFTDC::CPlotSettingsFFTDC(GraphSettingsContext context) : CGraphSettings(std::move(context))
{
    for (std::int16_t type : {5, 3, 4})
        AddTrace("FFTDutyCycleTrace", type);
    SetHoverToolTipOn(true);
    SetRefLevel(100);
    SetVScale(0);
}

void CPlotSettingsFFTDC::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    CGraphSettings::Save(writer);
    writer.CloseElement();
}

} // namespace plots
