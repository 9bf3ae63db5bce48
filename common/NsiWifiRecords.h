#pragma once

#include <cstddef>
#include <cstdint>

// The 802.11 scan records the daemon sends every connection, described once for both ends of the
// link: a network detected or lost (0x4202), a station summary (0x4203) and the channels the
// adapters see (0x4204). Each value is a field's byte offset from the start of the record;
// numbers are big-endian.
struct NsiWifiRecords {
    struct Bss {
        static constexpr uint16_t type = 0x4202;
        static constexpr uint16_t length = 60;      // as the daemon writes it
        static constexpr uint16_t minLength = 48;   // the fields every reader reads

        static constexpr size_t flags = 4;          // u8: detected, ad hoc, privacy
        static constexpr uint8_t flagDetected = 1;
        static constexpr size_t ssidLength = 5;     // u8
        static constexpr size_t ssid = 6;           // 32 bytes
        static constexpr size_t ssidBytes = 32;
        static constexpr size_t bssid = 38;         // 6 bytes
        static constexpr size_t channelMHz = 44;    // u16
        static constexpr size_t rssi = 46;          // i8, dBm
        static constexpr size_t flag47 = 47;        // u8
        static constexpr size_t info48 = 48;        // u8
        static constexpr size_t beaconPeriod = 50;  // u16
        static constexpr size_t rates = 52;         // 8 bytes, zero-ended
        static constexpr size_t rateBytes = 8;
    };

    struct Station {
        static constexpr uint16_t type = 0x4203;
        static constexpr uint16_t length = 44;      // as the daemon writes it
        static constexpr uint16_t minLength = 36;

        static constexpr size_t sequence = 4;       // u32, negated on the last
        static constexpr size_t bssid = 8;          // 6 bytes
        static constexpr size_t address = 14;       // 6 bytes, the station's (the BSSID again for a summary)
        static constexpr size_t rssiMax = 36;       // i8
        static constexpr size_t rssiMin = 37;       // i8
        static constexpr size_t rssiAverage = 38;   // i8
        static constexpr size_t info43 = 43;        // u8
    };

    struct Channels {
        static constexpr uint16_t type = 0x4204;
        static constexpr size_t count = 5;          // u8
        static constexpr size_t listAt = 6;         // u16, where the channels start (u16 MHz each); 0: none
        static constexpr size_t headerBytes = 8;
    };
};
