#pragma once

#include "serverLib/Orvex/libsrc/NetworkDevice.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <cstdint>

// One Wi-Fi network: a device record over the whole 802.11 record of the sensor link.
class Bss : public NetworkDevice, public Wifi802EventData {
public:
    Bss() = default;
    Bss(const Bss&) = default;
    ~Bss() override = default;
    Bss& operator=(const Bss&) = default;

    // makeBSSId of mac with the first-seen time's low 15 bits and the top bit set.
    uint64_t uniqueId() const override;
    // makeBSSId of mac with freqMHz & 0xEFFF.
    uint64_t geigerId() const override;
    float getAvgPower() const override { return rssi; }
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor) override;
    // The BSSID with bytes 6 and 7 zero: the key of the network category table.
    uint64_t networkCategoryId() const;
    // The level heard at another frequency: rssi within 6 MHz, -4 dB to 11, -10 dB to 16, else -100.
    float getPower(int frequencyMHz) const;
};
