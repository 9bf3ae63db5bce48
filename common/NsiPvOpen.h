#pragma once

#include <cstddef>
#include <cstdint>

// The power-versus-frequency (PVF, 0x2020) and power-versus-time (PVT, 0x2021) opens and their
// answer (0x2120, 0x2121), described once for both ends of the link: the sensor link writes the
// requests and reads the answer, the daemon the other way round. Each value is a field's byte
// offset from the start of the record; numbers are big-endian.
struct NsiPvOpen {
    // The flag bits of both requests.
    static constexpr uint8_t flagSingleShot = 0x80;  // a trigger holds the stream after one trace
    static constexpr uint8_t flagPeakVideo = 0x40;   // no video average
    static constexpr uint8_t flagNoPreference = 0x20; // the user preference off
    // The trigger byte of both requests (0: none).
    static constexpr uint8_t triggerVideo = 1;
    static constexpr uint8_t triggerHardware = 2;    // the card's trigger and the video's

    struct Pvf {
        static constexpr uint16_t type = 0x2020;
        static constexpr uint16_t length = 40;       // as the sensor link sends it
        static constexpr uint16_t minLength = 32;    // the fixed part, which the daemon needs

        static constexpr size_t streamId = 4;        // u32, as the sensor link numbers its streams
        static constexpr size_t centreKHz = 8;       // u32
        static constexpr size_t spanKHz = 12;        // u32
        static constexpr size_t updateUs = 16;       // u32, the shortest time between traces
        static constexpr size_t points = 20;         // u16
        static constexpr size_t decimation = 22;     // u8
        static constexpr size_t refLevel = 23;       // i8, dBm
        static constexpr size_t videoAlpha = 24;     // u16
        static constexpr size_t flags = 26;          // u8, the flag bits above
        static constexpr size_t trigger = 27;        // u8
        static constexpr size_t triggerLevel = 28;   // u32, 1/128 dBm
        static constexpr size_t antenna = 32;        // u8, behind the fixed part
    };

    struct Pvt {
        static constexpr uint16_t type = 0x2021;
        static constexpr uint16_t length = 44;       // as the sensor link sends it
        static constexpr uint16_t minLength = 40;    // the fixed part, which the daemon needs

        static constexpr size_t streamId = 4;        // u32
        static constexpr size_t centreKHz = 8;       // u32
        static constexpr size_t sweepUs = 12;        // u32, one trace's time
        static constexpr size_t updateUs = 16;       // u32, the shortest time between traces
        static constexpr size_t resolutionHz = 20;   // u32
        static constexpr size_t points = 24;         // u16
        static constexpr size_t decimation = 26;     // u8
        static constexpr size_t refLevel = 27;       // i8, dBm
        static constexpr size_t videoAlpha = 28;     // u16
        static constexpr size_t flags = 30;          // u8, the flag bits above
        static constexpr size_t trigger = 31;        // u8
        static constexpr size_t triggerLevel = 32;   // u32, 1/128 dBm
        static constexpr size_t triggerDelayUs = 36; // u32
        static constexpr size_t antenna = 40;        // u8, behind the fixed part
    };

    // The answer to either open.
    struct Answer {
        static constexpr uint16_t pvfType = 0x2120;
        static constexpr uint16_t pvtType = 0x2121;
        static constexpr uint16_t length = 24;

        static constexpr size_t status = 4;          // u16
        static constexpr size_t usage = 6;           // u8, radio usage in whole percent
        static constexpr size_t streamId = 8;        // u32, the request's
        static constexpr size_t centreKHz = 12;      // u32
        static constexpr size_t spanKHz = 16;        // u32, PVF; PVT: the resolution in Hz
        static constexpr size_t points = 20;         // u16
    };
};
