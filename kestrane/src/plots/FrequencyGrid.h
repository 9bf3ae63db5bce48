#pragma once

#include <cstdint>
#include <optional>

namespace plots {

struct FrequencyRange {
    std::int64_t start = 0; // Hz
    std::int64_t stop = 0;  // Hz
    friend bool operator==(const FrequencyRange&, const FrequencyRange&) = default;
};

// Keeps a displayed range on the RBW grid, at least three RBWs wide and inside its band.
class FrequencyGrid {
public:
    // v when a multiple of r; rounded up when the remainder is more than r/2, else down.
    static std::int64_t RoundToMultiple(std::int64_t v, std::int64_t r);
    // The normalised range of (start, stop) around the settings' centre; band edges when known.
    static FrequencyRange Normalize(std::int64_t start, std::int64_t stop, std::int64_t centre, std::int64_t rbw,
                                    std::optional<FrequencyRange> band);
};

} // namespace plots
