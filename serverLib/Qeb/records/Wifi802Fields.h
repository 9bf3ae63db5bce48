#pragma once

#include <cstdint>

namespace qeb {

// The values of an 802.11 observation, kept together so that a record is cleared by copying one
// block.
struct Wifi802Fields {
    uint32_t kind = 0;            // 0 NIC status, 1/2 BSS, 3 station, 5-7 detected only
    uint32_t channelId = 0;       // channel-map entry at this frequency, else 0
    uint32_t freqMHz = 0;         // channel frequency
    uint8_t mac[6] = {};          // BSSID or station address
    uint8_t capFlag1 = 0;         // capability bit 1
    int32_t networkCategory = -1; // -1 when unknown
    uint8_t capFlag2 = 0;         // capability bit 2
    uint32_t infoByte5 = 0;       // byte 5 of a BSS record
    uint8_t ssid[32] = {};        // network name, not terminated when 32 long
    float rssi = 0.0f;            // received level, dBm
    uint8_t flagByte47 = 0;       // byte 47 of a BSS record is non-zero
    uint32_t infoByte48 = 0;      // byte 48 of a BSS record, byte 43 of a station record
    uint32_t infoWord50 = 0;      // word at byte 50 of a long BSS record
    uint32_t rateCount = 0;       // leading non-zero bytes of rates
    uint8_t rates[8] = {};        // supported rates
};

} // namespace qeb
