#pragma once

#include "kestrane/src/charts/ChannelAxis.h"

#include <map>
#include <vector>

class Bss;
class Interferer;

namespace charts {

// The strongest power per channel and category, as the interference-power chart draws it (dBm;
// -100 means nothing). Besides the categories: entry -100 is the strongest interference on the
// channel, entry -1000 the strongest own network (category -6), -7 co-channel and -2
// adjacent-channel Wi-Fi interference. The wide-band category's last active interferer is kept apart.
class InterferencePower {
public:
    static constexpr int kAll = -100, kOwn = -1000, kCoChannel = -7, kAdjacent = -2, kOwnCategory = -6;
    static constexpr float kNothing = -100.0f;

    struct Input {
        const std::vector<Interferer>* interferers = nullptr;
        const std::vector<Bss>* networks = nullptr;
        const ChannelAxis* axis = nullptr;
        bool countCoChannel = false; // Wi-Fi co-channel interference counts
        int wideBandCategory = -1;   // -1: none
    };
    struct Legend {
        int entry = 0;          // category id or special entry
        int categoryIndex = -1; // in the category list (its colour)
        std::wstring name;
    };

    static InterferencePower Compute(const Input& in);

    // The entry's array, or null when nothing was recorded under it.
    const std::vector<float>* Entry(int entry) const;
    // Entries with an array that are listed categories, in list order (-7 and -2 under their own texts).
    std::vector<Legend> LegendEntries(const std::vector<ChartCategory>& categories) const;
    // Own-network entry per position: index into the networks of the strongest (-1: none).
    const std::vector<int>& OwnNetwork() const { return own_; }
    float WideBandPower() const { return wideBandPower_; }
    std::int32_t WideBandChannel() const { return wideBandChannel_; }

private:
    void Record(int entry, float p, int k);

    std::size_t n_ = 0;
    std::map<int, std::vector<float>> entries_;
    std::vector<int> own_;
    float wideBandPower_ = 0.0f;
    std::int32_t wideBandChannel_ = -1; // runtime id of its first channel
};

} // namespace charts
