/*
 * Turns a channel set into bracket positions and texts without touching the display. Channels are
 * taken in set order, and each one that fits is placed in pixels, given a pen and labelled.
 */
#include "kestrane/src/plots/ChannelOverlay.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

// The overlap test looks only at the bracket placed just before; skipped channels leave previousA
// and previousRight alone. With three brackets that each overlap the one before, the pens run a,
// b, a.
std::vector<ChannelBracket> ChannelOverlay::Place(const std::vector<GraphChannel>& channels,
                                                  const std::vector<double>& powers, double xMin, double xMax,
                                                  int plotLeft, int plotRight, const ToPixel& toPixel)
{
    std::vector<ChannelBracket> out;
    bool previousA = false;
    int previousRight = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const GraphChannel& c = channels[i];
        const double width = static_cast<double>(c.stopHz - c.startHz);
        // A channel from 2401 to 2423 MHz is 22 MHz wide, so its bracket runs from 2402.1 to
        // 2421.9 MHz.
        const double lo = static_cast<double>(c.startHz) + 0.05 * width;
        const double hi = static_cast<double>(c.stopHz) - 0.05 * width;
        if (lo < xMin || hi > xMax)
            continue;
        ChannelBracket b;
        if (!toPixel(lo, b.left) || !toPixel(hi, b.right))
            continue;
        if (b.left <= plotLeft || b.right >= plotRight)
            continue;
        b.penB = previousA && b.left < previousRight;
        previousA = !b.penB;
        previousRight = b.right;
        b.name = c.shortName;
        b.channel = static_cast<int>(i);
        // The powers may be fewer than the channels, and 0 stands for none. The cast drops the
        // fraction towards zero, so -72.6 shows as -72.
        if (i < powers.size() && powers[i] != 0)
            b.power = FormatResourceString(ids::kLevelDbm, static_cast<int>(powers[i]));
        out.push_back(std::move(b));
    }
    return out;
}

} // namespace plots
