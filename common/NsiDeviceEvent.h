#pragma once

#include <cstddef>
#include <cstdint>

// A device event (0x221E), described once for both ends of the link: a transmitter's Up, Update
// or Down, a header and then tagged values (tag u8, length u8, value). Each offset is a field's
// byte offset from the start of the record; numbers are big-endian.
struct NsiDeviceEvent {
    static constexpr uint16_t type = 0x221E;

    static constexpr size_t instanceId = 4;       // u32, the transmitter
    static constexpr size_t timeUs = 8;           // u64, high word first: first seen (Up), last seen
    static constexpr size_t templateId = 16;      // u32
    static constexpr size_t event = 20;           // u8: 0 Up, 1 Update, 2 Down
    static constexpr size_t valuesAt = 21;        // u8, where the tagged values start; 0: none
    static constexpr size_t headerBytes = 22;

    // The tags of the values.
    enum Tag : uint8_t {
        centreKHz = 0,        // u32
        bandwidthKHz = 1,     // u32
        durationUs = 2,       // u32 per transmitter
        pllError = 3,         // i32, 1/2^31
        power = 4,            // i16 per transmitter, 1/128 dBm
        duty = 5,             // u16, 1/256
        pulsesPerSec = 6,     // u16
        channelMap = 7,       // bits: channels, then groups
        networkAddress = 8,   // bytes
        deviation = 9,        // two u32
        symbolRate = 10,      // u32
        bitsPerSymbol = 11,   // u8
        guard = 12,           // u32
        peakToAverage = 13,   // i8, 1/16 dB
        modulation = 14,      // u8
        periodUs = 15,        // u32
        phaseUs = 16,         // u32 per transmitter
        transmitterType = 17, // u8 per transmitter
        deviceAddress = 18,   // bytes
        groupId = 19,         // u32
        frequencyRange = 20,  // two u32, kHz
        pmac = 21,            // bytes
        interference = 22,    // u8 per channel group
    };
};
