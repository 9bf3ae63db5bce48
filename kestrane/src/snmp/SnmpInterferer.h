#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the management services read of one interferer record of the analysis library. The
// console's adapter fills it from the library's record, together with the two texts the console
// derives from it (device type and network address).
struct SnmpInterferer {
    uint64_t uniqueId = 0;       // classifier class id in bits 32-47, instance id in bits 0-31
    int categoryId = 0;          // device category; -2 for an ad-hoc network
    float avgPower = 0;          // average power, dBm
    int channelCount = 0;        // number of channels; -1 unknown, 0 none
    std::vector<int> channels;   // runtime channel ids, channelCount of them
    int status = 0;              // 0 when the transmitter is gone
    uint32_t statusTime = 0;     // seconds since 1970 of the latest event
    uint32_t instanceId = 0;     // the sensor's instance id
    int classifierId = 0;        // classifier id; 0 none
    int modulation = -1;         // modulation code; -1 none
    uint8_t severity = 0;        // severity the sensor gave it
    int32_t sourceIndex = -1;    // index within its source record; -1 none

    // Optional measurements of the sensor's device event.
    std::optional<int64_t> centerFrequencyKhz;
    std::optional<int64_t> bandwidthKhz;
    std::optional<float> pllError;        // period-lock error, a fraction
    std::optional<float> dutyCycle;       // percent
    std::optional<int64_t> pulsesPerSecond;
    std::optional<int64_t> freqDeviation; // first value, as the sensor reported it
    std::optional<int64_t> symbolRate;
    std::optional<int64_t> bitsPerSymbol;
    std::optional<int64_t> guard;         // guard interval
    std::optional<float> papr;            // peak-to-average ratio, dB
    std::optional<int64_t> periodUs;
    int64_t pulseDurationUs = 0; // 0 when unknown
    int64_t phaseUs = 0;         // signed; 0 when unknown

    std::wstring deviceTypeText; // the device-type text the console shows for it
    std::wstring networkText;    // its network address text; empty when none
};
