#pragma once

#include <cstddef>
#include <cstdint>

// AQ (0x2015), its answer (0x2115) and its stream record (0x2215), described once for both ends
// of the link: the sensor link writes the request and reads the answer and the records, the
// daemon the other way round. Each value is a field's byte offset from the start of the record;
// numbers are big-endian.
struct NsiAirQuality {
    static constexpr uint16_t type = 0x2015;
    static constexpr uint16_t minLength = 28;    // the request without a selection

    static constexpr size_t bandId = 4;          // u32, the monitored band's stream id
    static constexpr size_t streamId = 8;        // u32, the new stream's
    static constexpr size_t fields = 12;         // u32, a bit per measurement
    static constexpr size_t reportPeriods = 16;  // u8, periods between reports
    static constexpr size_t windowPeriods = 17;  // u8, periods a report covers
    static constexpr size_t reserved = 18;       // 2 u16, 0
    static constexpr size_t selectionAt = 22;    // u16, where the channel selection starts; 0: none
    static constexpr size_t selectionSize = 24;  // u8: bytes of a channel bitmap, as the daemon reads it;
                                                 // the sensor link sends sensors before NSI 1.2 that
                                                 // many channel ranges instead
    static constexpr size_t devices = 25;        // u8, device types listed per channel
    static constexpr size_t rangeBytes = 8;      // a range's low and high edge, u32 kHz each

    struct Answer {
        static constexpr uint16_t type = 0x2115;
        static constexpr uint16_t length = 16;   // and the channel bitmap granted

        static constexpr size_t status = 4;      // u16
        static constexpr size_t bitmapAt = 7;    // u8, where the bitmap starts; 0: none
        static constexpr size_t streamId = 8;    // u32, the request's
        static constexpr size_t fields = 12;     // u32, the measurements granted
    };

    struct Record {
        static constexpr uint16_t type = 0x2215;

        static constexpr size_t streamId = 4;    // u32
        static constexpr size_t timeUs = 8;      // u64, high word first: the window's start
        static constexpr size_t valuesAt = 16;   // u8, the header's size: where the values start
        static constexpr size_t headerBytes = 17;
    };
};
