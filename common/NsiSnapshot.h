#pragma once

#include <cstddef>
#include <cstdint>

// The snapshot buffer: its request (0x201F), answer (0x211F) and stream records (0x221F),
// described once for both ends of the link: one capture of samples around a trigger, carried in
// as many records as it takes. Each value is a field's byte offset from the start of the record;
// numbers are big-endian.
struct NsiSnapshot {
    static constexpr uint16_t type = 0x201F;
    static constexpr uint16_t length = 28;
    static constexpr uint16_t answerType = 0x211F;

    static constexpr size_t streamId = 4;         // u32
    static constexpr size_t centreKHz = 8;        // u32
    static constexpr size_t captureUs = 12;       // u32
    static constexpr size_t gain = 16;            // i8, the reference amplitude
    static constexpr size_t triggerMode = 17;     // u8: 0 at once, 2 on a level, 3
    static constexpr size_t antenna = 18;         // u8
    static constexpr size_t triggerLevel = 20;    // u32, the trigger word
    static constexpr size_t triggerDelayUs = 24;  // i32

    struct Record {
        static constexpr uint16_t type = 0x221F;

        static constexpr size_t streamId = 4;     // u32
        static constexpr size_t dataAt = 8;       // u8, the header's size: where the capture bytes start
        static constexpr size_t flags = 9;        // u8
        static constexpr uint8_t flagMore = 0x80; // more records of this capture follow
        static constexpr size_t headerBytes = 10;
    };
};
