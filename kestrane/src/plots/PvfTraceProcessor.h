#pragma once

#include <cstdint>

class SoftSweep;

namespace plots {

// What a power-vs-frequency trace does with a new sweep against the one shown so far:
// 0 average (453/2048 new + 1595/2048 old, in float), 1 live (as it came), 2 max hold.
class PvfTraceProcessor {
public:
    static constexpr float kNewWeight = 0.22119140625f; // 453 / 2048
    static constexpr float kOldWeight = 0.77880859375f; // 1595 / 2048
    // Processes fresh in place; without an old sweep fresh stays as it came.
    static void Apply(std::int16_t traceType, const SoftSweep* old, SoftSweep& fresh);
};

} // namespace plots
