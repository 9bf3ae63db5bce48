#pragma once

#include "kestrane/src/plots/GraphBands.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QRect;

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

// The channel overlay of a graph: the channel set and its powers, set when the data or the
// settings change, and drawn from them. Brackets sit 5 % inside each channel's edges; only those
// that lie in the x range and strictly inside the plot are drawn, alternating colours where they
// overlap.
class ChannelOverlay {
public:
    static constexpr double kMaxSpanHz = 255500000.0;
    // Pixel column of a frequency; false when it cannot be placed.
    using ToPixel = std::function<bool(double hz, int& px)>;
    // Colour references (red in the low byte).
    struct Colours {
        std::uint32_t a = 0;     // brackets
        std::uint32_t b = 0;     // a bracket that overlaps the one before it
        std::uint32_t power = 0; // the power texts
    };

    static bool Shown(bool identifierOn, double spanHz) { return identifierOn && spanHz <= kMaxSpanHz; }
    static std::vector<ChannelBracket> Place(const std::vector<GraphChannel>& channels, const std::vector<double>& powers,
                                             double xMin, double xMax, int plotLeft, int plotRight,
                                             const ToPixel& toPixel);

    void SetChannels(std::vector<GraphChannel> channels) { channels_ = std::move(channels); }
    // Per channel its power in dBm (0: none); empty: no powers.
    void SetPowers(std::vector<double> powers) { powers_ = std::move(powers); }
    const std::vector<GraphChannel>& Channels() const { return channels_; }
    const std::vector<double>& Powers() const { return powers_; }

    // Draws the brackets over the plot for the x range xMin to xMax. Built with the graph windows
    // (it paints); the rest of the class stays free of the display.
    void Draw(QPainter& painter, const QRect& plot, double xMin, double xMax, const ToPixel& toPixel,
              const Colours& colours) const;

private:
    std::vector<GraphChannel> channels_;
    std::vector<double> powers_;
};

} // namespace plots
