#pragma once

#include <array>
#include <cstdint>

namespace views {

// The waterfall's colour of a level: whole levels (x + 0.5 truncated toward zero) above the top
// are white, below the bottom violet, otherwise the colour scale's entry for their fraction of the
// range. Colours are pixels, 0x00RRGGBB.
class WaterfallColours {
public:
    static constexpr std::uint32_t kAbove = 0x00FFFFFF;
    static constexpr std::uint32_t kBelow = 0x00C800FF; // RGB(200, 0, 255)

    WaterfallColours();
    void SetRange(int bottom, int top);
    int Bottom() const { return bottom_; }
    int Top() const { return top_; }
    std::uint32_t Pixel(float level) const;
    // The colour of a whole level.
    std::uint32_t LevelPixel(int level) const;
    // The colour scale's entry (0..100) as a pixel.
    std::uint32_t ScalePixel(int index) const { return scale_[static_cast<std::size_t>(index)]; }

private:
    std::array<std::uint32_t, 101> scale_;
    int bottom_ = -1;
    int top_ = -1;
};

} // namespace views
