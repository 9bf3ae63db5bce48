#pragma once

#include "serverLib/Orvex/libsrc/NetworkDevice.h"

#include <cstdint>

// One classified non-Wi-Fi transmitter: what every interferer record holds besides its
// transmitters.
class InterfererBase : public NetworkDevice {
public:
    static const int MAX_INTF_ADDR;   // 20 address bytes
    static const int MAX_TRNSMIT_CNT; // 8 transmitters of a first-generation event

    InterfererBase() = default;
    InterfererBase(const InterfererBase&) = default;
    InterfererBase& operator=(const InterfererBase&) = default;

    // makeIntfId of firstSeen and instanceId.
    uint64_t uniqueId() const override;
    uint64_t geigerId() const override { return instanceId; }
    bool IsInterferer() const override { return true; }
    // A new copy of the same class, owned by the caller.
    virtual InterfererBase* CreateCopy() const = 0;

    // Same device: the ordering gives 0.
    bool operator==(const InterfererBase& other) const { return (*this - other) == 0; }
    // Device ordering: same instance, then classifier, address length, address bytes, and for
    // two active records without an address, instance ids.
    int operator-(const InterfererBase& other) const;
    // The address as "AA:BB:..." in networkText; empty without address bytes.
    wchar_t* getNetworkStr();

    // Duty cycle that counts only when the transmitter is heard above -93 dBm.
    static int rssWeightedValue(float power, float dutyCycle);
    // The event's modulation code: 1 to 10 and -1 kept, anything else 0.
    static int mapModulation(int32_t kindCode);

    uint32_t instanceId = 0;        // the sensor's instance id; bits 29-31 transmitter index + 1 of a split
    int classifierId = 0;           // classifier template id, -1 when the event named none
    int instanceIndex = 0;          // running number among interferers of the same classifier show id
    uint8_t networkAddress[20] = {}; // the interferer's own network address
    int networkAddressLength = 0;   // bytes used of networkAddress, 0 to 20
    int modulation = -1;            // modulation code
    float pllError = 0.0f;          // PLL error
    float dutyCycle = 0.0f;         // duty cycle, percent
    float papr = 0.0f;              // peak-to-average power ratio
    int64_t bandwidth = 0;          // kHz, as the sensor gives it
    int64_t centerFrequency = 0;    // kHz, as the sensor gives it
    int64_t pulsesPerSecond = 0;    // pulses per second
    int64_t spare = 0;              // always 0
    int64_t freqDeviation = 0;      // frequency deviation
    int64_t symbolRate = 0;         // symbol rate
    int64_t bitsPerSymbol = 0;      // bits per symbol
    int64_t guard = 0;              // guard
    int64_t period = 0;             // period
    int weightedDuty = 0;           // duty cycle weighted by level, percent
    bool hasCenterFrequency = false; // presence flags, in file order
    bool hasBandwidth = false;
    bool hasPllError = false;
    bool hasDutyCycle = false;
    bool hasPulsesPerSecond = false;
    bool hasSpare = false;
    bool hasFreqDeviation = false;
    bool hasSymbolRate = false;
    bool hasBitsPerSymbol = false;
    bool hasGuard = false;
    bool hasPapr = false;
    bool hasPeriod = false;
    wchar_t networkText[60] = {};   // getNetworkStr's text: 59 characters and a NUL at most

protected:
    // The twelve presence flags, in file order.
    void flagsDiskIO(DiskIO& d);
    // pulsesPerSecond to period, in file order.
    void measurementsDiskIO(DiskIO& d);
};
