#pragma once

#include <cstddef>
#include <cstdint>

// MonitorBand (0x2011) and its answer (0x2111), described once for both ends of the link: the
// sensor link writes the request and reads the answer, the daemon the other way round. Each
// value is a field's byte offset from the start of the record; numbers are big-endian.
struct NsiMonitorBand {
    static constexpr uint16_t type = 0x2011;
    static constexpr uint16_t length = 44;

    static constexpr size_t streamId = 4;         // u32, as the sensor link numbers its streams
    static constexpr size_t centreKHz = 8;        // u32
    static constexpr size_t spanKHz = 12;         // u32, 0: a fixed position
    static constexpr size_t sampleBandKHz = 16;   // u32, 0: the radio's default
    static constexpr size_t resolutionKHz = 20;   // u32
    static constexpr size_t maxSweepUs = 24;      // u32
    static constexpr size_t dwellUs = 28;         // u32
    static constexpr size_t refLevel = 32;        // i8, dB + 48
    static constexpr size_t flags = 33;           // u8, the flag bits below
    static constexpr size_t antenna = 34;         // u8
    static constexpr size_t window = 35;          // u8, 0 to 4
    static constexpr size_t minSweepUs = 36;      // u32
    static constexpr size_t shortDwellUs = 40;    // u32

    static constexpr uint8_t flagNoRefLevel = 0x80;
    static constexpr uint8_t flagBandMode2 = 0x40; // the request's band mode 2; the daemon ignores it
    static constexpr uint8_t flagNoClassify = 0x20;
    static constexpr uint8_t flagOnDemand = 0x10;

    struct Answer {
        static constexpr uint16_t type = 0x2111;
        static constexpr uint16_t length = 28;

        static constexpr size_t status = 4;    // u16
        static constexpr size_t load = 6;      // u8, radio load in whole percent
        static constexpr size_t streamId = 8;  // u32, the request's
        static constexpr size_t centreKHz = 12; // u32
        static constexpr size_t spanKHz = 16;  // u32, the bandwidth covered
        static constexpr size_t dwellUs = 20;  // u32
        static constexpr size_t points = 24;   // u16, the bin count
    };
};
