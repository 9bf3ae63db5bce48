#pragma once

#include "kestrane/src/snmp/TopApEntry.h"

#include <cstdint>
#include <ctime>
#include <vector>

// What the trap manager keeps of one tracked interferer, and what the filter found for it.
struct InterfererAlarmEntry {
    uint64_t uniqueId = 0;         // the interferer's unique id
    int hitCount = 0;              // notifications while active
    bool alarmed = false;          // an alarm trap was sent and not yet cleared
    bool apChannelChecked = false; // the AP-channel check was applied
    int filterChannel = 0;         // channel number found by the AP-channel or utilisation check
    bool powerChecked = false;     // the power check was applied
    int channelPower = 0;          // interference power (dBm) of the channel that passed
    bool dutyCycleChecked = false; // the channel-utilisation check was applied
    int channelDutyCycle = 0;      // duty cycle (percent) that passed
    time_t initTime = 0;           // analysis-library init time when tracking began
    std::vector<TopApEntry> topAps; // the filter's strongest networks, strongest first
};
