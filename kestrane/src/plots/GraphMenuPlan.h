#pragma once

#include "kestrane/src/plots/GraphBands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plots {

// One entry of a context menu: a command with its text and state, a submenu (items not empty), or
// a separator (command 0, no items).
struct MenuEntry {
    int command = 0;
    std::wstring text;
    bool enabled = true;
    std::vector<MenuEntry> items;
};

// The entries of a graph's in-plot context menu: export, the channel under the cursor in the devices
// and channels views, and a replay from the time under the cursor.
class GraphMenuPlan {
public:
    static constexpr int kExport = 32854;
    static constexpr int kChannelDevices = 32876; // the devices view shows the channel
    static constexpr int kChannelInList = 32877;  // the channels view selects the channel
    static constexpr int kReplayFrom = 32919;     // instant replay or jump to the time

    struct Inputs {
        std::optional<GraphChannel> channel; // the channel under the cursor
        bool channelHasData = false;         // the channels view has data for it
        std::uint32_t time = 0;              // seconds since 1970 under the cursor; 0: none
        std::uint32_t referenceTime = 0;     // oldest replayable time (live) or capture start; 0: none
        std::wstring timeText;               // the time in the console's date format
    };

    static std::vector<MenuEntry> Build(const Inputs& in);
    // The replay offset for the time chosen: from the oldest buffered time or the capture start.
    static int ReplayOffset(std::uint32_t time, std::uint32_t referenceTime);
};

} // namespace plots
