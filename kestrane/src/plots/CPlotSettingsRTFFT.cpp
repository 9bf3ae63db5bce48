/*
 * Holds the defaults of a real-time FFT plot, three traces with hover tips on, and stores the base
 * settings inside an element of its own.
 */
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"

#include "kestrane/src/xml/BXmlDocument.h"

namespace plots {

CPlotSettingsRTFFT::CPlotSettingsRTFFT(GraphSettingsContext context) : CGraphSettings(std::move(context))
{
    for (std::int16_t type : {1, 0, 2})
        AddTrace("RealtimeFFTTrace", type);
    SetHoverToolTipOn(true);
}

void CPlotSettingsRTFFT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    CGraphSettings::Save(writer);
    writer.CloseElement();
}

} // namespace plots
