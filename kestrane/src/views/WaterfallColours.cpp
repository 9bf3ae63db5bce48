#include "kestrane/src/views/WaterfallColours.h"

#include "kestrane/src/uiutil/UiColors.h"

#include <cmath>

namespace views {

WaterfallColours::WaterfallColours()
{
    const std::array<ColorRef, 101> scale = MakeColorScale();
    for (std::size_t i = 0; i < scale.size(); ++i)
        scale_[i] = static_cast<std::uint32_t>(RedOf(scale[i]) << 16 | GreenOf(scale[i]) << 8 | BlueOf(scale[i]));
}

void WaterfallColours::SetRange(int bottom, int top)
{
    bottom_ = bottom;
    top_ = top;
}

std::uint32_t WaterfallColours::Pixel(float level) const
{
    // NaN and levels past any range fall to the ends of the scale.
    if (!(level > -1e6f))
        return kBelow;
    if (!(level < 1e6f))
        return kAbove;
    return LevelPixel(static_cast<int>(std::trunc(level + 0.5f)));
}

std::uint32_t WaterfallColours::LevelPixel(int level) const
{
    if (level > top_)
        return kAbove;
    if (level < bottom_)
        return kBelow;
    // A range that is not above its bottom (only a hand-edited view holds one) shows its one level
    // at the start of the scale.
    const int span = top_ - bottom_;
    if (span <= 0)
        return scale_[0];
    const int index = static_cast<int>(static_cast<float>(level - bottom_) / static_cast<float>(span) * 100.0f);
    return scale_[static_cast<std::size_t>(index < 0 ? 0 : index > 100 ? 100 : index)];
}

} // namespace views
