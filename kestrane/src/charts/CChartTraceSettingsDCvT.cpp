/*
 * Loads and saves one duty-cycle trace, checking its channel against those monitored now.
 */
#include "kestrane/src/charts/CChartTraceSettingsDCvT.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

void CChartTraceSettingsDCvT::Load(const BXmlElement& element, const ChartSources* sources,
                                   const std::function<void()>& notice)
{
    CPlotTraceSettings::Load(element);
    std::wstring id;
    // With no id or no sources the trace keeps its channel, and the notice is not called.
    if (!element.ReadText(id, "ChannelId") || !sources)
        return;
    ChartChannel c;
    if (sources->IsMonitored(id) && sources->Find(id, c)) {
        channel_ = c;
        return;
    }
    channel_ = sources->EmptyChannel();
    if (notice)
        notice();
}

void CChartTraceSettingsDCvT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteBool(IsOn(), "IsOn");
    writer.WriteShort(GetTraceType(), "TraceType");
    // Just the id is stored; the display name comes from the catalogue when the trace is loaded.
    writer.WriteElement(channel_.id, "ChannelId");
    writer.CloseElement();
}

} // namespace charts
