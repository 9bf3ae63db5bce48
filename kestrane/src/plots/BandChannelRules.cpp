/*
 * Keeps a graph's settings in step with the monitored bands, channels and channel groups, and
 * builds the values and name lists its controls show. Refresh and Chosen settle on a target range,
 * move the graph when needed and adopt the matching band's id, RBW and update interval. The other
 * functions then read that band id back from the settings, so they depend on one of these two
 * having run. Nothing is kept between calls: state lives in the CGraphSettings and PanelTarget
 * passed by reference. Lookups that fail end in a fallback band instead of an error.
 */
#include "kestrane/src/plots/BandChannelRules.h"

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/GraphCommands.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace plots {
namespace {

// [start, end] lies inside [lo, hi] widened by a tenth of its width on each side.
bool Within(std::int64_t start, std::int64_t end, std::int64_t lo, std::int64_t hi)
{
    // A band from 100 to 200 has a tenth of 10, so anything between 90 and 210 passes. Integer
    // division makes the margin zero for widths under 10.
    const std::int64_t tenth = (hi - lo) / 10;
    return start >= lo - tenth && end <= hi + tenth;
}

PanelTarget TargetOf(const GraphBand& b) { return {BandChannelRules::ListName(b), b.startHz, b.endHz, true}; }
PanelTarget TargetOf(const GraphChannel& c) { return {c.name, c.startHz, c.stopHz, false}; }

// The band's id, its RBW when the graph couples it, and its update interval.
void Adopt(CGraphSettings& s, const GraphBand& b)
{
    s.SetBandId(b.id);
    if (s.GetAutoCouple())
        s.SetRBW(b.resBwHz);
    s.SetBandUpdateInterval(b.updateIntervalMs);
}

// The monitored band holding a frequency, else the empty band.
GraphBand MonitoredBandAt(const GraphBands& bands, std::int64_t hz)
{
    // Both edges count as inside, so a frequency shared by two adjoining bands goes to whichever
    // is listed first.
    for (const GraphBand& b : bands.MonitoredBands())
        if (hz >= b.startHz && hz <= b.endHz)
            return b;
    return BandChannelRules::EmptyBand(bands);
}

} // namespace

// Gives the current band, and a default-constructed one only when there is none. The reset keeps
// anything a failed lookup wrote from reaching the caller.
GraphBand BandChannelRules::EmptyBand(const GraphBands& bands)
{
    GraphBand b;
    if (!bands.CurrentBand(b))
        b = GraphBand{};
    return b;
}

GraphBand BandChannelRules::BandOf(const GraphBands& bands, const std::wstring& id)
{
    GraphBand b;
    return bands.FindBand(id, b) ? b : EmptyBand(bands);
}

// Chosen compares the picked text with this same result, so a band without a name can still be
// found by its id.
std::wstring BandChannelRules::ListName(const GraphBand& band) { return band.name.empty() ? band.id : band.name; }

BandItem BandChannelRules::Refresh(CGraphSettings& s, const GraphBands& bands, PanelTarget& target)
{
    BandItem item;
    const std::vector<GraphBand> monitored = bands.MonitoredBands();
    item.channelMode = s.GetFreqMode() == 2;
    if (item.channelMode) {
        const std::vector<GraphChannel> channels = bands.MonitoredChannels();
        const GraphChannel* nearest = nullptr;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const GraphChannel& c : channels) {
            const std::int64_t d = std::abs(TargetOf(c).centreHz() - s.GetCenterFreq());
            // The strict comparison keeps the first of two equally near channels. With the centre
            // at 2440 and channels at 2437 and 2442, the distances are 3 and 2, so the second
            // wins.
            if (d < best)
                best = d, nearest = &c;
        }
        target = nearest ? TargetOf(*nearest) : TargetOf(EmptyBand(bands));
        for (const GraphBand& b : monitored) {
            item.names.push_back(ListName(b));
            // Channels are listed under their band. Because of the widened limits, a channel near
            // a border can appear under two bands.
            for (const GraphChannel& c : channels)
                if (Within(c.startHz, c.stopHz, b.startHz, b.endHz))
                    item.names.push_back(c.name);
        }
        Adopt(s, MonitoredBandAt(bands, target.centreHz()));
        // A graph already centred on the channel keeps its span, so a span the user has set
        // survives a refresh. The span check stops an empty target from moving the graph.
        if (target.spanHz() > 0 && target.centreHz() != s.GetCenterFreq())
            s.SetCenterAndSpan(target.centreHz(), target.spanHz());
    } else {
        // Without a monitored band (no session) there is nothing to fall back to.
        if (!monitored.empty() && !bands.IsMonitored(s.GetBandId())) {
            item.adjusted = true;
            // This has to come before the lookup below, which reads the band id that Adopt has
            // just written.
            Adopt(s, EmptyBand(bands));
        }
        const GraphBand band = BandOf(bands, s.GetBandId());
        target = TargetOf(band);
        if (s.GetAutoCouple())
            s.SetRBW(band.resBwHz);
        s.SetBandUpdateInterval(band.updateIntervalMs);
        // A power-vs-time graph's range is its centre alone; an empty target (no session) moves nothing.
        const bool outside = s.IsRangeLocked()
                                 ? s.GetCenterFreq() < target.startHz || s.GetCenterFreq() > target.endHz
                                 : s.GetStartFreq() < target.startHz || s.GetStopFreq() > target.endHz;
        // A range inside the band is left alone, so zooming in survives. If either edge sticks
        // out, the graph goes back to the whole band: 2390 to 2450 in a band from 2400 to 2500
        // becomes 2400 to 2500.
        if (outside && target.spanHz() > 0)
            s.SetCenterAndSpan(target.centreHz(), target.spanHz());
        for (const GraphBand& b : monitored)
            item.names.push_back(ListName(b));
    }
    item.value = target.name;
    return item;
}

void BandChannelRules::Chosen(CGraphSettings& s, const GraphBands& bands, const std::wstring& name, PanelTarget& target)
{
    const GraphBand* chosenBand = nullptr;
    const std::vector<GraphBand> monitored = bands.MonitoredBands();
    const std::vector<GraphChannel> channels = bands.MonitoredChannels();
    // Channels are searched before bands, so a channel wins if both have the same name.
    const auto channel = std::find_if(channels.begin(), channels.end(), [&](const GraphChannel& c) { return c.name == name; });
    const GraphBand empty = EmptyBand(bands);
    if (channel != channels.end()) {
        target = TargetOf(*channel);
    } else {
        const auto band = std::find_if(monitored.begin(), monitored.end(), [&](const GraphBand& b) { return ListName(b) == name; });
        // An unknown name falls back to the empty band. The pointer refers to locals of this
        // function and must not outlive it.
        chosenBand = band != monitored.end() ? &*band : &empty;
        target = TargetOf(*chosenBand);
    }
    s.SetCenterAndSpan(target.centreHz(), target.spanHz());
    // A channel's settings keep the band that holds it.
    Adopt(s, s.GetFreqMode() == 2 || !chosenBand ? MonitoredBandAt(bands, target.centreHz()) : *chosenBand);
}

std::int64_t BandChannelRules::ChannelMaxSpan(const CGraphSettings& s, const GraphBands& bands, const PanelTarget& target)
{
    const GraphBand band = BandOf(bands, s.GetBandId());
    const std::int64_t c = target.centreHz();
    // The span is symmetric about the centre, so the nearer band edge limits it. For a band from
    // 2400 to 2500 and a centre of 2412, that is twice 12, or 24. A centre outside the band would
    // give a negative value and yields 0.
    return std::max<std::int64_t>(2 * std::min(c - band.startHz, band.endHz - c), 0);
}

std::int64_t BandChannelRules::ChannelSpanEdited(std::int64_t span, std::int64_t maxSpan)
{
    // Works on half spans and takes off the excess on both sides: 30 asked with 20 allowed gives
    // 30 - 2 * (15 - 10) = 20.
    return span / 2 > maxSpan / 2 ? span - 2 * (span / 2 - maxSpan / 2) : span;
}

ChannelGroupItem BandChannelRules::ChannelGroups(CGraphSettings& s, const GraphBands& bands)
{
    ChannelGroupItem item;
    const GraphBand band = BandOf(bands, s.GetBandId());
    std::vector<GraphChannelGroup> listed;
    for (const GraphChannelGroup& g : bands.MonitoredChannelGroups())
        if (Within(g.startHz, g.endHz, band.startHz, band.endHz))
            listed.push_back(g);
    for (const GraphChannelGroup& g : listed) {
        item.names.push_back(g.name);
        if (g.id == s.GetChannelIdentifier())
            item.value = g.name;
    }
    // If no listed group supplied a name for the stored id, the first listed group is stored and
    // shown. With no groups in the band, the stored id is emptied.
    if (item.value.empty()) {
        s.SetChannelIdentifier(listed.empty() ? std::wstring() : listed.front().id);
        item.value = listed.empty() ? std::wstring() : listed.front().name;
    }
    item.enabled = !listed.empty() && s.GetFreqSpan() <= kMaxChannelIdSpanHz;
    return item;
}

int BandChannelRules::ChannelGroupChosen(CGraphSettings& s, const GraphBands& bands, const std::wstring& name)
{
    // A name that matches no group leaves the stored id unchanged, and the command is returned
    // either way.
    for (const GraphChannelGroup& g : bands.MonitoredChannelGroups())
        if (g.name == name)
            s.SetChannelIdentifier(g.id);
    return cmd::kChannelIdChanged;
}

SpinValue BandChannelRules::RefLevel(CGraphSettings& s, const GraphBands* bands)
{
    const GraphBand band = bands ? BandOf(*bands, s.GetBandId()) : GraphBand{};
    // std::clamp is undefined when the upper limit is below the lower one, so the upper limit is
    // raised to at least the minimum.
    s.SetRefLevel(std::clamp<std::int64_t>(s.GetRefLevel(), band.minLevelDbm, std::max(band.minLevelDbm, band.maxLevelDbm)));
    return {band.minLevelDbm, band.maxLevelDbm, s.GetRefLevel()};
}

} // namespace plots
