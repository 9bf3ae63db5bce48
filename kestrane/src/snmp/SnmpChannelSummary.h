#pragma once

#include <cstdint>

// What the management services read of one monitored channel's summary.
struct SnmpChannelSummary {
    int runtimeChannelId = 0;          // the library's runtime channel id
    int64_t centerHz = 0;              // centre frequency, Hz
    bool active = false;               // a network was tallied or its air quality is not good
    int maxPower = 0;                  // maximum power, dBm
    int interfererCount = 0;           // interferers on the channel
    int inNetworkCount = 0;            // networks of category -6
    int outOfNetworkCount = 0;         // networks of category -7
    int otherNetworkCount = 0;         // networks of other categories
    int adHocCount = 0;                // ad-hoc networks
    int overlappingCount = 0;          // networks that list the channel besides their primary one
    float maxInterfererPower = -93.0f; // dBm; -93 when there is none
    int interfererDutyCycle = 0;       // percent
    float maxInNetworkPower = 0;       // dBm; 0 when there is none
    float signalToInterference = -1000.0f; // dB; -1000 without an in-network network
    int totalDutyCycle = 0;            // percent
};
