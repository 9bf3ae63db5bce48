#pragma once

#include <cstdint>

namespace plots {

class CPlotSettingsPvF;

// A power-vs-frequency stream request, fields in the library's order.
struct PvfRequest {
    std::int32_t bandRuntimeId = 0;   // monitored band
    std::int64_t centreKhz = 0;       // centre frequency, kHz
    std::int64_t spanKhz = 0;         // span, kHz
    std::int32_t points = 0;          // number of points
    std::int32_t refLevel = 0;        // reference level, dBm
    std::int32_t reserved = 0;        // always 0
    bool flag = true;                 // the settings' request flag (always true)
    bool triggerOn = false;           // level trigger armed
    float triggerValue = 0;           // trigger level, dBm
    std::int64_t triggerPosition = 0; // not used by this kind
    bool singleTrigger = false;       // stop after one triggered sweep

    // 151 when auto-coupled, else span / RBW; clamped to 16 .. 1024.
    static std::int32_t PointsFor(bool autoCouple, std::int64_t spanHz, std::int64_t rbwHz);
    // (trigger on, single) for trigger type 0 none, 1 single, 2 continuous.
    static void TriggerFlags(std::int32_t triggerType, bool& on, bool& single);
    static PvfRequest Build(const CPlotSettingsPvF& settings, std::int32_t bandRuntimeId);
};

} // namespace plots
