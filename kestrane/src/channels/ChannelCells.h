#pragma once

#include "serverLib/Orvex/libsrc/ChannelSummary.h"

#include <cstdint>
#include <string>

class CAlertSettings;

// What one cell of the channels view shows: its text, its alert level (the tint) and the alert
// messages of its tooltip.
struct ChannelCellInfo {
    std::wstring text;
    std::wstring tooltip;
    int level = 0;          // 0 none, 1 low, 2 high
    bool hasData = false;   // the channel has networks or interferers
    int channelId = -1;     // runtime id; -1 when none
};

// The cells and sort order of the channels view's columns (ids 0 to 12). No window.
class ChannelCells {
public:
    static constexpr int kColumnCount = 13;
    // Background tints of the alert levels (RGB).
    static constexpr std::uint32_t kHighTint = 0xFCBCBC, kLowTint = 0xFFFF9F;

    // The cell of a channel's summary in a column; alerts may be null (no tints). name is the
    // channel's short name, or empty when the catalogue does not know it.
    static ChannelCellInfo Cell(const ChannelSummary& row, int columnId, const std::wstring& name, CAlertSettings* alerts);
    // The cell of a monitored channel without a summary: only its name.
    static ChannelCellInfo NameOnly(int channelId, int columnId, const std::wstring& name);
    // The table order of a column, ties by channel runtime id.
    static bool Less(const ChannelSummary& a, const ChannelSummary& b, int columnId);
    // The row has networks or interferers.
    static bool HasData(const ChannelSummary& row);
    // The centre frequency's text; empty for 0.
    static std::wstring FrequencyText(std::int64_t hz);
};
