#pragma once

#include <functional>
#include <vector>

namespace plots {

struct Peak {
    int index = 0;      // point index
    double level = 0;   // dBm
    double x = 0;       // the point's x value
};

// The peaks of a trace for the marker's peak moves: a peak is a maximum that the trace rises to
// and falls from by at least the threshold. Built once per picture and kept until forgotten.
class PeakSearch {
public:
    using Reader = std::function<double(int)>;

    // Finds the peaks of count points (value and x by index) with threshold d dB.
    void Build(int count, const Reader& value, const Reader& x, double threshold);
    void Forget();
    bool Built() const { return built_; }
    const std::vector<Peak>& ByPosition() const { return byPosition_; }
    const std::vector<Peak>& ByLevel() const { return byLevel_; }

    // The x of the next peak from the probe point (level, x) in the chosen order: towards lower
    // levels/x or higher; jump: the first or last peak. The probe's x when there is no peak.
    double FindPeak(double probeLevel, double probeX, bool towardsLower, bool jumpToEnd, bool byLevel) const;

    // Index of the point whose x is nearest (count > 0; xs ascending).
    static int FindNearestPoint(int count, const Reader& x, double at);

private:
    std::vector<Peak> byPosition_;
    std::vector<Peak> byLevel_;
    bool built_ = false;
};

} // namespace plots
