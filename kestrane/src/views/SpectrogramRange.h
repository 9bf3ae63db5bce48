#pragma once

#include <limits>
#include <optional>

namespace views {

// The spectrogram's automatic colour range.
struct LevelRange {
    int bottom = 0;
    int top = 0;
    bool operator==(const LevelRange&) const = default;
};

class SpectrogramRange {
public:
    static constexpr float kNoMinimum = std::numeric_limits<float>::max();
    static constexpr float kNoMaximum = std::numeric_limits<float>::lowest();

    // Levels rounded to whole units (x + 0.5 truncated toward zero); a range narrower than one unit
    // widens upwards while its top is below the limit (6, or 100 for a percent marker trace), else
    // downwards. Nothing when either level is unknown.
    static std::optional<LevelRange> Fit(float minimum, float maximum, bool percentMarkerTrace);
};

} // namespace views
