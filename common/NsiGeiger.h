#pragma once

#include <cstddef>
#include <cstdint>

// The Geiger counter: its open (0x201C), answer (0x211C) and stream record (0x221C), described
// once for both ends of the link: the level of one followed transmitter. Each value is a field's
// byte offset from the start of the record (of a sample for Sample); numbers are big-endian.
struct NsiGeiger {
    static constexpr uint16_t type = 0x201C;
    static constexpr uint16_t length = 12;
    static constexpr uint16_t answerType = 0x211C;

    static constexpr size_t streamId = 4;         // u32
    static constexpr size_t instanceId = 8;       // u32, the transmitter followed

    struct Record {
        static constexpr uint16_t type = 0x221C;
        static constexpr uint16_t length = 28;    // as the daemon writes it: one sample

        static constexpr size_t streamId = 4;     // u32
        static constexpr size_t timeUs = 8;       // u64, high word first
        static constexpr size_t samplesAt = 16;   // u8, the header's size: where the samples start
        static constexpr size_t sampleCount = 17; // u8
        static constexpr size_t sampleSize = 18;  // u8
        static constexpr size_t headerBytes = 20;
    };

    struct Sample {
        static constexpr size_t bytes = 8;        // as the daemon writes them
        static constexpr size_t level = 0;        // i16, 1/128 dBm
        static constexpr size_t spread = 2;       // i16, 1/128 dB
        static constexpr size_t index = 4;        // u8
        static constexpr size_t minBytes = 5;     // the fields a reader reads
    };
};
