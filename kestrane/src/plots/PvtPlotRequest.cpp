/*
 * Builds the stream request of a power-vs-time plot from its settings, and does the point
 * arithmetic around it. PointsFor supplies the point count that a caller can hand to Build, and
 * TriggerPointIndex later finds the trigger instant among the points of a sweep.
 */
#include "kestrane/src/plots/PvtPlotRequest.h"

#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/PvfRequest.h"

#include <algorithm>
#include <cmath>

namespace plots {

std::int32_t PvtPlotRequest::PointsFor(int chartWidth, int leftMargin, int rightMargin)
{
    // A chart 800 wide with margins 50 and 30 leaves 720 pixels, so 360 points.
    return std::clamp((chartWidth - leftMargin - rightMargin) / 2, 16, 1024);
}

PvtPlotRequest PvtPlotRequest::Build(const CPlotSettingsPvT& s, std::int32_t bandRuntimeId, std::int32_t points)
{
    PvtPlotRequest r;
    r.bandRuntimeId = bandRuntimeId;
    r.centreKhz = s.GetCenterFreq() / 1000;
    r.sweepTime = s.GetSweepTime();
    r.points = points;
    r.rbwHz = s.GetResolutionHz();
    r.refLevel = static_cast<std::int32_t>(s.GetRefLevel());
    PvfRequest::TriggerFlags(s.GetTriggerType(), r.triggerOn, r.singleTrigger);
    r.triggerValue = s.GetTriggerValue();
    // A delay of 2000 with a sweep of 10000 starts at -3000, the same instant as the left end of
    // the triggered time axis.
    r.triggerPosition = s.GetTriggerDelay() + static_cast<std::int64_t>(-0.5 * static_cast<double>(s.GetSweepTime()));
    return r;
}

int PvtPlotRequest::TriggerPointIndex(int n, std::int64_t triggerDelay, std::int64_t sweepTime)
{
    if (n <= 0 || sweepTime <= 0)
        return 0;
    const double fraction = std::fabs(static_cast<double>(triggerDelay - sweepTime / 2) / static_cast<double>(sweepTime));
    // For 100 points, a sweep of 1000 and a delay of 250, the fraction is 0.25 and the index 26.
    // The clamp keeps it a valid index at the ends.
    return std::clamp(static_cast<int>(n * fraction + 0.5) + 1, 0, n - 1);
}

} // namespace plots
