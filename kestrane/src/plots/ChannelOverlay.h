#pragma once

#include "kestrane/src/plots/GraphBands.h"

#include <functional>
#include <string>
#include <vector>

namespace plots {

// One channel's bracket over the plot, in pixels.
struct ChannelBracket {
    int left = 0;
    int right = 0;
    bool penB = false;        // second colour: it overlaps the bracket before it
    std::wstring name;        // short name, under the top of the bottom line
    std::wstring power;       // whole dBm above the top line; empty when none
    int channel = 0;          // index in the channel set
};

// Where the channel overlay puts its brackets: 5 % inside each channel's edges, only brackets
// that lie in the x range and strictly inside the plot, alternating colours where they overlap.
class ChannelOverlay {
public:
    static constexpr double kMaxSpanHz = 255500000.0;
    // Pixel column of a frequency; false when it cannot be placed.
    using ToPixel = std::function<bool(double hz, int& px)>;

    static bool Shown(bool identifierOn, double spanHz) { return identifierOn && spanHz <= kMaxSpanHz; }
    static std::vector<ChannelBracket> Place(const std::vector<GraphChannel>& channels, const std::vector<double>& powers,
                                             double xMin, double xMax, int plotLeft, int plotRight,
                                             const ToPixel& toPixel);
};

} // namespace plots
