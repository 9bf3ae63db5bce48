#pragma once

#include <cstddef>
#include <cstdint>

// HwFFT (0x2013), its answer (0x2113) and its stream record (0x2213), described once for both
// ends of the link: the sensor link writes the request and reads the answer and the records, the
// daemon the other way round. Each value is a field's byte offset from the start of the record;
// numbers are big-endian.
struct NsiHwFft {
    static constexpr uint16_t type = 0x2013;
    static constexpr uint16_t length = 24;

    static constexpr size_t bandId = 4;          // u32, the monitored band's stream id
    static constexpr size_t streamId = 8;        // u32, the new stream's
    static constexpr size_t centreKHz = 12;      // u32
    static constexpr size_t spanKHz = 16;        // u32
    static constexpr size_t form = 20;           // u8, how the bins read (0 to 4)
    static constexpr size_t average = 21;        // u8, sweeps per record, 0: one

    struct Answer {
        static constexpr uint16_t type = 0x2113;
        static constexpr uint16_t length = 20;

        static constexpr size_t status = 4;      // u16
        static constexpr size_t bins = 6;        // u16
        static constexpr size_t streamId = 8;    // u32, the request's
        static constexpr size_t centreKHz = 12;  // u32, of the bins granted
        static constexpr size_t spanKHz = 16;    // u32
    };

    struct Record {
        static constexpr uint16_t type = 0x2213;

        static constexpr size_t streamId = 4;    // u32
        static constexpr size_t timeUs = 8;      // u64, high word first
        static constexpr size_t binsAt = 16;     // u8, the header's size: where the bins start
        static constexpr size_t headerBytes = 17;
    };
};
