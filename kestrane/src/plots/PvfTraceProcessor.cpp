/*
 * Merges the previously shown sweep into a new one, so averages and maxima build up over
 * successive calls.
 */
#include "kestrane/src/plots/PvfTraceProcessor.h"

#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>

namespace plots {

void PvfTraceProcessor::Apply(std::int16_t traceType, const SoftSweep* old, SoftSweep& fresh)
{
    if (!old || (traceType != 0 && traceType != 2))
        return;
    // Points beyond the shorter sweep keep their new values.
    const std::uint32_t n = std::min(old->getCount(), fresh.getCount());
    for (std::uint32_t i = 0; i < n; ++i) {
        const float o = old->valueAt(i);
        const float v = fresh.valueAt(i);
        // Averaging old -80 with new -60 gives about -75.6.
        if (traceType == 2)
            fresh.setValueAt(i, std::max(v, o));
        else
            fresh.setValueAt(i, v * kNewWeight + o * kOldWeight);
    }
}

} // namespace plots
