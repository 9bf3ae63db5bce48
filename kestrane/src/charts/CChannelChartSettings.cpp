#include "kestrane/src/charts/CChannelChartSettings.h"

#include "kestrane/src/xml/BXmlDocument.h"

namespace charts {

CChannelChartSettings::CChannelChartSettings(const char* element, plots::GraphSettingsContext context,
                                             const ChartSources* sources)
    : CGraphSettings(std::move(context)), element_(element), channels_(sources)
{
    SetChannelIdentifierOn(false);
}

void CChannelChartSettings::Load(const BXmlElement& element)
{
    LoadOwn(element);
    channels_.Load(element);
}

void CChannelChartSettings::Save(BXmlDocument& writer) const
{
    writer.OpenElement(element_);
    SaveOwn(writer);
    channels_.Save(writer);
    writer.CloseElement();
}

} // namespace charts
