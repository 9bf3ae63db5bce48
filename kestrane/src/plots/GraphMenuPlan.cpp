/*
 * Turns what lies under the cursor into a flat list of menu entries; each optional group brings
 * its own leading separator, so without a channel or a time the export entry stands alone.
 */
#include "kestrane/src/plots/GraphMenuPlan.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <algorithm>

namespace plots {

std::vector<MenuEntry> GraphMenuPlan::Build(const Inputs& in)
{
    std::vector<MenuEntry> entries;
    entries.push_back({kExport, LoadResString(ids::kMenuExportGraph), true});
    if (in.channel) {
        const GraphChannel& c = *in.channel;
        entries.push_back({});
        if (c.monitored) {
            entries.push_back({kChannelDevices, FormatResourceString(ids::kMenuChannelDevices, c.name.c_str()),
                               in.channelHasData});
            entries.push_back({kChannelInList, FormatResourceString(ids::kMenuChannelInList, c.name.c_str()), true});
        } else {
            // The disabled entry only carries the text; the channel-list entry is left out.
            entries.push_back({kChannelDevices, FormatResourceString(ids::kNotMonitoredChannel, c.name.c_str()), false});
        }
    }
    if (in.time != 0) {
        entries.push_back({});
        // A time equal to the reference is disabled too, as its offset would be 0.
        entries.push_back({kReplayFrom, LoadResString(ids::kMenuReplayFrom) + in.timeText,
                           in.referenceTime != 0 && in.referenceTime < in.time});
    }
    return entries;
}

int GraphMenuPlan::ReplayOffset(std::uint32_t time, std::uint32_t referenceTime)
{
    // Compared before subtracting, since the unsigned difference would wrap: 1500 against 1200
    // gives 300, 1200 against 1500 gives 0.
    return time > referenceTime ? static_cast<int>(time - referenceTime) : 0;
}

} // namespace plots
