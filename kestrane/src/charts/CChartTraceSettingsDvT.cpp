/*
 * Loads and saves one devices-over-time trace, leaving the common fields to the base class on
 * loading.
 */
#include "kestrane/src/charts/CChartTraceSettingsDvT.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

void CChartTraceSettingsDvT::Load(const BXmlElement& element)
{
    CPlotTraceSettings::Load(element);
    element.ReadInt(categoryId_, "CategoryId");
}

void CChartTraceSettingsDvT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteBool(IsOn(), "IsOn");
    writer.WriteShort(GetTraceType(), "TraceType");
    // The name is not stored; the panel looks it up by this id.
    writer.WriteInt(categoryId_, "CategoryId");
    writer.CloseElement();
}

} // namespace charts
