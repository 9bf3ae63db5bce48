#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

// What the library knows about one channel, as the channels view and the channel alerts read it.
struct ChannelSummary {
    explicit ChannelSummary(int channelId = 0) : channelId(channelId) {}

    // The capture-file body; fields an older file lacks keep their values or are derived.
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    int channelId;                    // the channel
    int64_t centerFrequency = 0;      // the channel's centre, Hz
    bool wifiPresent = false;         // networks present or 802.11 activity detected
    bool networksPresent = false;     // at least one active network has this channel as its own
    bool activityDetected = false;    // the last detected-only 802.11 record was not of kind 2
    int aqValue0 = 0;                 // the air-quality buffer's first value
    int interfererCount = 0;          // active interferers listing the channel
    int trustedApCount = 0;           // active networks of category -6
    int knownApCount = 0;             // active networks of category -7
    int unknownApCount = 0;           // active networks of any other category
    int adHocCount = 0;               // active ad-hoc networks
    int adjacentNetworkCount = 0;     // networks of other channels heard on this one
    float interfererMaxPower = -93.0f; // dBm: co-channel interference or the strongest interferer
    float trustedApMaxPower = 0.0f;   // dBm of the strongest trusted network; 0: none
    float snr = -1000.0f;             // dB; -1000: no trusted network
    int interfererDutyCycle = 0;      // percent
    int totalDutyCycle = 0;           // percent
    int airQuality = 0;               // 0 to 100; 0: none
    int airQualityState = 1;          // the air-quality buffer's flagged state
};
