/*
 * Holds the range and the four traces of the duty-cycle-over-time chart. The constructor fills
 * each slot, so Trace returns null just for a row outside 0 to 3. Load and RebindChannels both put
 * a trace on the empty channel when its own is not monitored, and raise at most one notice per
 * call.
 */
#include "kestrane/src/charts/CChartSettingsDCvT.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

namespace charts {

CChartSettingsDCvT::CChartSettingsDCvT(plots::GraphSettingsContext context, const ChartSources* sources)
    : CGraphSettings(std::move(context)), sources_(sources), rangeText_(LoadResString(ids::kRange10Min))
{
    // Channels 1, 6 and 11 of the 2.4 GHz plan when they are monitored; the fourth trace has none.
    static const wchar_t* const kDefaults[kTraces] = {L"12345678-1234-5678-9010-123456789014",
                                                      L"12345678-1234-5678-9010-123456789019",
                                                      L"12345678-1234-5678-9010-123456789024", nullptr};
    for (int i = 0; i < kTraces; ++i) {
        auto& t = traces_[static_cast<std::size_t>(i)];
        t = std::make_unique<CChartTraceSettingsDCvT>();
        ChartChannel c;
        // Both tests must pass: a default channel that is known but not monitored is replaced by
        // the empty one, and the trace is not switched on here.
        if (kDefaults[i] && sources_ && sources_->IsMonitored(kDefaults[i]) && sources_->Find(kDefaults[i], c)) {
            t->SetChannel(c);
            t->SetOn(true);
        } else if (sources_) {
            t->SetChannel(sources_->EmptyChannel());
        }
    }
}

bool CChartSettingsDCvT::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

CChartTraceSettingsDCvT* CChartSettingsDCvT::Trace(int row) const
{
    return row >= 0 && row < kTraces ? traces_[static_cast<std::size_t>(row)].get() : nullptr;
}

void CChartSettingsDCvT::Load(const BXmlElement& element)
{
    element.ReadInt(range_, "Range");
    const BXmlElementList rows = element.GetChildList("TraceSettings");
    // With six stored rows the first four are used; with two, traces 2 and 3 stay as they were.
    const int count = std::min<int>(rows.GetCount(), kTraces);
    bool adjusted = false;
    for (int row = 0; row < count; ++row)
        Trace(row)->Load(rows.GetAt(row), sources_, [&] { adjusted = true; });
    // Three replaced channels still raise one notice, because the rows just set a flag.
    if (adjusted && Context().adjustNotice)
        Context().adjustNotice();
}

std::vector<int> CChartSettingsDCvT::RebindChannels()
{
    std::vector<int> moved;
    if (!sources_)
        return moved;
    const ChartChannel empty = sources_->EmptyChannel();
    for (int row = 0; row < kTraces; ++row) {
        CChartTraceSettingsDCvT& t = *Trace(row);
        ChartChannel c;
        if (sources_->IsMonitored(t.GetChannelId()) && sources_->Find(t.GetChannelId(), c)) {
            t.SetChannel(c);
        } else if (t.GetChannelId() != empty.id) {
            // A trace already on the empty channel does not get here, so a second call neither
            // reports its row again nor repeats the notice.
            t.SetChannel(empty);
            moved.push_back(row);
        }
    }
    if (!moved.empty() && Context().adjustNotice)
        Context().adjustNotice();
    return moved;
}

void CChartSettingsDCvT::Save(BXmlDocument& writer) const
{
    writer.OpenElement(kElement);
    writer.WriteInt(range_, "Range");
    writer.OpenElement("TraceSettings");
    // Rows carry no index and are read back by position, so all four are written in order.
    for (int row = 0; row < kTraces; ++row)
        Trace(row)->Save(writer);
    writer.CloseElement();
    writer.CloseElement();
}

} // namespace charts
