/*
 * Keeps one graph's options in memory and moves them to and from XML. The constructor takes its
 * starting values from the band catalogue, Load overwrites them from the graph's element and fits
 * the range to the band, and Save writes the common keys under the names Load reads. Centre and
 * span are the stored form of the range; start and stop are derived from them. Trace rows have to
 * be added with AddTrace before Load or Save can reach them, and the lookup gives null for a row
 * that isn't there.
 */
#include "kestrane/src/plots/CGraphSettings.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <algorithm>

namespace plots {

std::int64_t GetDefaultRefLevel() { return -20; }
std::int64_t GetDefaultVScale() { return 10; }
std::int64_t GetDefaultSweepTime() { return 5000; }
float GetDefaultTriggerValue() { return -40.0f; }
std::int64_t GetDefaultTriggerDelay() { return 0; }

// Without a catalogue or a current band, the band id stays empty and centre, span and RBW stay 0,
// while the levels still get their defaults. Both marker values start at the centre frequency.
CGraphSettings::CGraphSettings(GraphSettingsContext context)
    : context_(std::move(context)), refLevel_(GetDefaultRefLevel()), vScale_(GetDefaultVScale())
{
    GraphBand band;
    if (context_.bands && context_.bands->CurrentBand(band)) {
        bandId_ = band.id;
        centerFreq_ = band.centreHz();
        freqSpan_ = band.spanHz();
        rbw_ = band.resBwHz;
        bandUpdateMs_ = band.updateIntervalMs;
    }
    markerValue_ = centerFreq_;
    markerRValue_ = centerFreq_;
}

CGraphSettings::~CGraphSettings() = default;

void CGraphSettings::AddTrace(const char* elementName, std::int16_t defaultType)
{
    traces_.push_back(std::make_unique<CPlotTraceSettings>(elementName, defaultType));
}

// Two limits apply because GetTraceCount is virtual: a kind may report more rows than it has
// added, and those give null instead of reading past the vector.
CPlotTraceSettings* CGraphSettings::GetTraceSettings(int row) const
{
    if (row < 0 || row >= GetTraceCount() || row >= static_cast<int>(traces_.size()))
        return nullptr;
    return traces_[static_cast<std::size_t>(row)].get();
}

std::int32_t CGraphSettings::CountTracesOn() const
{
    std::int32_t n = 0;
    for (int row = 0; row < GetTraceCount(); ++row)
        if (const CPlotTraceSettings* t = GetTraceSettings(row); t && t->IsOn())
            ++n;
    return n;
}

std::int32_t CGraphSettings::GetMaxTracePointCount() const
{
    std::int32_t n = 0;
    for (int row = 0; row < GetTraceCount(); ++row)
        if (const CPlotTraceSettings* t = GetTraceSettings(row); t && t->GetPointCount() > n)
            n = t->GetPointCount();
    return n;
}

// Both halvings are integer divisions, so an odd span reads back one lower at the top: 100 to 203
// is stored as centre 151 and span 103, which GetStartFreq and GetStopFreq return as 100 and 202.
void CGraphSettings::SetRange(std::int64_t start, std::int64_t stop)
{
    centerFreq_ = (start + stop) / 2;
    freqSpan_ = stop - start;
}

void CGraphSettings::SetCenterAndSpan(std::int64_t centre, std::int64_t span)
{
    centerFreq_ = centre;
    freqSpan_ = span;
}

void CGraphSettings::Load(const BXmlElement& element)
{
    element.ReadInt(freqMode_, "FreqMode");
    element.ReadText(bandId_, "BandId");
    element.ReadInt64(centerFreq_, "CenterFreq");
    element.ReadInt64(freqSpan_, "FreqSpan");
    element.ReadInt64(refLevel_, "RefLevel");
    element.ReadInt64(vScale_, "VScale");
    element.ReadBool(markerOn_, "MarkerOn");
    element.ReadInt(markerType_, "MarkerType");
    element.ReadInt(markerTraceIndex_, "MarkerTraceIndex");
    element.ReadInt64(markerValue_, "MarkerValue");
    element.ReadInt64(markerRValue_, "MarkerRValue");
    element.ReadInt64(peakThreshold_, "PeakThreshold");
    element.ReadBool(hoverToolTipOn_, "HoveroverToolTipOn");
    element.ReadText(channelIdentifier_, "ChannelIdentifier");
    element.ReadBool(channelIdentifierOn_, "ChannelIdentifierOn");
    if (HasChannelPowerTrace())
        element.ReadInt(channelPowerTraceIndex_, "ChannelPowerTraceIndex");

    const GraphBands* bands = context_.bands;
    // A band that isn't monitored raises the notice even when the stored range fits it.
    bool notice = bands != nullptr && !bands->IsMonitored(bandId_);
    GraphBand band;
    if (!rangeLocked_ && bands && bands->FindBand(bandId_, band)) {
        // The range may overhang the band by one RBW on either side: a band of 1000 to 2000 with
        // an RBW of 10 accepts 990 to 2010. A kind with its own RBW must have read it before this
        // point, or the margin comes from the old value.
        const std::int64_t margin = UsesOwnRBW() ? rbw_ : band.resBwHz;
        const bool fits = GetStartFreq() >= band.startHz - margin && GetStopFreq() <= band.endHz + margin;
        if (!fits) {
            // A range that doesn't fit is replaced by the whole band, not clipped to it.
            SetRange(band.startHz, band.endHz);
            notice = true;
        }
    }
    if (notice && context_.adjustNotice)
        context_.adjustNotice();

    const BXmlElementList rows = element.GetChildList("TraceSettings");
    // Surplus stored rows are ignored, and rows the element lacks keep their present settings.
    const int count = std::min<int>(rows.GetCount(), GetTraceCount());
    for (int row = 0; row < count; ++row)
        if (CPlotTraceSettings* t = GetTraceSettings(row))
            t->Load(rows.GetAt(row));
    loaded_ = true;
}

void CGraphSettings::Save(BXmlDocument& writer) const
{
    writer.WriteInt(freqMode_, "FreqMode");
    writer.WriteElement(bandId_, "BandId");
    writer.WriteInt64(centerFreq_, "CenterFreq");
    writer.WriteInt64(freqSpan_, "FreqSpan");
    writer.WriteInt64(refLevel_, "RefLevel");
    writer.WriteInt64(vScale_, "VScale");
    writer.WriteBool(markerOn_, "MarkerOn");
    writer.WriteInt(markerType_, "MarkerType");
    writer.WriteInt(markerTraceIndex_, "MarkerTraceIndex");
    writer.WriteInt64(markerValue_, "MarkerValue");
    writer.WriteInt64(markerRValue_, "MarkerRValue");
    writer.WriteInt64(peakThreshold_, "PeakThreshold");
    writer.WriteBool(hoverToolTipOn_, "HoveroverToolTipOn");
    writer.WriteElement(channelIdentifier_, "ChannelIdentifier");
    writer.WriteBool(channelIdentifierOn_, "ChannelIdentifierOn");
    if (HasChannelPowerTrace())
        writer.WriteInt(channelPowerTraceIndex_, "ChannelPowerTraceIndex");
    writer.OpenElement("TraceSettings");
    for (int row = 0; row < GetTraceCount(); ++row)
        if (const CPlotTraceSettings* t = GetTraceSettings(row))
            t->Save(writer);
    writer.CloseElement();
}

} // namespace plots
