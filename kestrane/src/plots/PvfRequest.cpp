/*
 * Builds a stream request from the plot settings, converting Hz to whole kHz, deriving the point
 * count and splitting the trigger type into two flags.
 */
#include "kestrane/src/plots/PvfRequest.h"

#include "kestrane/src/plots/CPlotSettingsPvF.h"

#include <algorithm>

namespace plots {

std::int32_t PvfRequest::PointsFor(bool autoCouple, std::int64_t spanHz, std::int64_t rbwHz)
{
    std::int64_t n = 151;
    // A 20,000,000 Hz span at 100,000 Hz RBW gives 200 points; at 10,000 Hz the quotient 2000 is
    // cut to 1024.
    if (!autoCouple)
        n = rbwHz > 0 ? spanHz / rbwHz : 1024; // no RBW: as fine as allowed
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 16, 1024));
}

void PvfRequest::TriggerFlags(std::int32_t triggerType, bool& on, bool& single)
{
    // Single implies on, and types other than 1 and 2 leave both flags off.
    on = triggerType == 1 || triggerType == 2;
    single = triggerType == 1;
}

PvfRequest PvfRequest::Build(const CPlotSettingsPvF& s, std::int32_t bandRuntimeId)
{
    PvfRequest r;
    r.bandRuntimeId = bandRuntimeId;
    r.centreKhz = s.GetCenterFreq() / 1000;
    r.spanKhz = s.GetFreqSpan() / 1000;
    r.points = PointsFor(s.GetAutoCouple(), s.GetFreqSpan(), s.GetRBW());
    r.refLevel = static_cast<std::int32_t>(s.GetRefLevel());
    r.flag = s.GetRequestFlag();
    TriggerFlags(s.GetTriggerType(), r.triggerOn, r.singleTrigger);
    r.triggerValue = s.GetTriggerValue();
    return r;
}

} // namespace plots
