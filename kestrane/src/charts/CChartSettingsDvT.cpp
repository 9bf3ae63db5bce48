/*
 * Holds the range, one channel shared by all traces, and four category traces. Load and
 * RebindChannel check that channel against the sources and fall back to the empty one with a
 * notice. RebindChannel's result tells the caller whether the counted channel changed, so that it
 * can restart the chart.
 */
#include "kestrane/src/charts/CChartSettingsDvT.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

namespace charts {

CChartSettingsDvT::CChartSettingsDvT(plots::GraphSettingsContext context, const ChartSources* sources)
    : CGraphSettings(std::move(context)), sources_(sources), rangeText_(LoadResString(ids::kRange10Min))
{
    if (sources_)
        channel_ = sources_->EmptyChannel();
    for (auto& t : traces_)
        t = std::make_unique<CChartTraceSettingsDvT>();
}

bool CChartSettingsDvT::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

CChartTraceSettingsDvT* CChartSettingsDvT::Trace(int row) const
{
    return row >= 0 && row < kTraces ? traces_[static_cast<std::size_t>(row)].get() : nullptr;
}

void CChartSettingsDvT::Load(const BXmlElement& element)
{
    element.ReadInt(range_, "Range");
    std::wstring id;
    // If no id is read, or there are no sources, the current channel stays and no notice is
    // raised.
    if (element.ReadText(id, "ChannelId") && sources_) {
        ChartChannel c;
        if (sources_->IsMonitored(id) && sources_->Find(id, c)) {
            channel_ = c;
        } else {
            channel_ = sources_->EmptyChannel();
            if (Context().adjustNotice)
                Context().adjustNotice();
        }
    }
    const BXmlElementList rows = element.GetChildList("TraceSettings");
    // Extra stored rows are ignored, and traces without a stored row keep their settings.
    const int count = std::min<int>(rows.GetCount(), kTraces);
    for (int row = 0; row < count; ++row)
        Trace(row)->Load(rows.GetAt(row));
}

bool CChartSettingsDvT::RebindChannel()
{
    if (!sources_)
        return false;
    ChartChannel c;
    if (sources_->IsMonitored(channel_.id) && sources_->Find(channel_.id, c)) {
        // Takes the catalogue's current name; the id is the one looked up, so no restart is asked
        // for.
        channel_ = c;
        return false;
    }
    const ChartChannel empty = sources_->EmptyChannel();
    // A channel that is already empty has not moved, so repeated calls raise no further notice.
    if (channel_.id == empty.id)
        return false;
    channel_ = empty;
    if (Context().adjustNotice)
        Context().adjustNotice();
    return true;
}

void CChartSettingsDvT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteInt(range_, "Range");
    writer.WriteElement(channel_.id, "ChannelId");
    writer.OpenElement("TraceSettings");
    for (int row = 0; row < kTraces; ++row)
        Trace(row)->Save(writer);
    writer.CloseElement();
    writer.CloseElement();
}

} // namespace charts
