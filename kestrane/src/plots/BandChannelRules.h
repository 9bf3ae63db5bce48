#pragma once

#include "kestrane/src/plots/GraphBands.h"
#include "kestrane/src/plots/GraphControlRules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plots {

class CGraphSettings;

// The band or channel a panel's frequency items refer to.
struct PanelTarget {
    std::wstring name;
    std::int64_t startHz = 0;
    std::int64_t endHz = 0;
    bool isBand = true;

    std::int64_t centreHz() const { return startHz + (endHz - startHz) / 2; }
    std::int64_t spanHz() const { return endHz - startHz; }
};

// What the band item shows after a refresh.
struct BandItem {
    std::vector<std::wstring> names;
    std::wstring value;
    bool channelMode = false; // the item lists bands and channels; the centre is the channel's
    bool adjusted = false;    // the graph's band is no longer monitored: the view gives its notice
};

// What the channel-group item shows; a disabled category is switched off and locked.
struct ChannelGroupItem {
    std::vector<std::wstring> names;
    std::wstring value;
    bool enabled = false;
};

// The band and channel decisions of a graph's control panel over the catalogue: which band or
// channel the frequency items stay in (in channel mode a monitored channel, in its band), what the
// band item lists, the channel groups the channel identifier offers and the band's level limits.
// Settings are changed in place.
class BandChannelRules {
public:
    // Spans wider than this leave the channel identifier off.
    static constexpr std::int64_t kMaxChannelIdSpanHz = 255'500'000;

    // The band that stands where none is known: the catalogue's first monitored band, else the
    // defaults of a band.
    static GraphBand EmptyBand(const GraphBands& bands);
    // The catalogue's band of that id, else the empty band.
    static GraphBand BandOf(const GraphBands& bands, const std::wstring& id);
    // The name lists show for a band.
    static std::wstring ListName(const GraphBand& band);

    // The band item's refresh: binds the target, falls back from a band no longer monitored,
    // takes the band's RBW (when coupled) and update interval and keeps the range inside the
    // target; in channel mode binds the monitored channel nearest the centre.
    static BandItem Refresh(CGraphSettings& s, const GraphBands& bands, PanelTarget& target);
    // A band or (in channel mode) channel chosen by name: the whole of it is shown.
    static void Chosen(CGraphSettings& s, const GraphBands& bands, const std::wstring& name, PanelTarget& target);

    // Channel mode: the widest span around the channel's centre inside the settings' band (not
    // yet rounded to the RBW).
    static std::int64_t ChannelMaxSpan(const CGraphSettings& s, const GraphBands& bands, const PanelTarget& target);
    // Channel mode: a span entered, held to the widest.
    static std::int64_t ChannelSpanEdited(std::int64_t span, std::int64_t maxSpan);

    // The groups of monitored channels inside the settings' band; a stored group not among them
    // becomes the first listed (none when the list is empty).
    static ChannelGroupItem ChannelGroups(CGraphSettings& s, const GraphBands& bands);
    // A group chosen by name (the last of that name); unchanged when none has it. The command.
    static int ChannelGroupChosen(CGraphSettings& s, const GraphBands& bands, const std::wstring& name);

    // The reference level within the level limits of the settings' band; a stored level outside
    // them is pulled in and stored.
    static SpinValue RefLevel(CGraphSettings& s, const GraphBands* bands);
};

} // namespace plots
