#pragma once

#include <cstdint>

namespace plots {

class CPlotSettingsPvT;

// A power-vs-time stream request, fields in the library's order.
struct PvtPlotRequest {
    std::int32_t bandRuntimeId = 0;   // monitored band
    std::int64_t centreKhz = 0;       // centre frequency, kHz
    std::int64_t sweepTime = 0;       // microseconds
    std::int64_t points = 0;          // points per sweep
    std::int64_t rbwHz = 0;           // resolution bandwidth
    std::int32_t refLevel = 0;        // reference level, dBm
    bool triggerOn = false;           // level trigger armed
    float triggerValue = 0;           // trigger level, dBm
    std::int64_t triggerPosition = 0; // start of the sweep relative to the trigger instant, microseconds
    bool singleTrigger = false;       // stop after one triggered sweep

    // One point per two pixels of the plot area, 16 .. 1024.
    static std::int32_t PointsFor(int chartWidth, int leftMargin, int rightMargin);
    static PvtPlotRequest Build(const CPlotSettingsPvT& settings, std::int32_t bandRuntimeId, std::int32_t points);
    // The point nearest the trigger instant of a sweep of n points (the trigger-instant marker).
    static int TriggerPointIndex(int n, std::int64_t triggerDelay, std::int64_t sweepTime);
};

} // namespace plots
