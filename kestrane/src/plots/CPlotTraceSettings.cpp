/*
 * Reads and writes the same two keys, so a saved row can be loaded back; the point count is
 * touched by neither direction.
 */
#include "kestrane/src/plots/CPlotTraceSettings.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace plots {

void CPlotTraceSettings::Load(const BXmlElement& element)
{
    element.ReadBool(on_, "IsOn");
    element.ReadShort(traceType_, "TraceType");
}

void CPlotTraceSettings::Save(BXmlDocument& writer) const
{
    writer.OpenElement(element_);
    writer.WriteBool(on_, "IsOn");
    writer.WriteShort(traceType_, "TraceType");
    writer.CloseElement();
}

} // namespace plots
