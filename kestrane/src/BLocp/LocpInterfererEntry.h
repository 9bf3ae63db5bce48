#pragma once

#include <cstdint>

class BLocpMessage;
class BLocpValuePolicies;
struct SnmpInterferer;

// The four elements that stand for one interferer in a response or notification: its device
// address, its state with its age, its category, channels, band, duty cycle and severity, and the
// power at which the sensor hears it.
class LocpInterfererEntry {
public:
    static void Add(BLocpMessage& message, const BLocpValuePolicies& policies, const SnmpInterferer& interferer,
                    const uint8_t* deviceAddress, uint8_t stateByte, uint32_t ageMs, const uint8_t* sensorMac);
};
