#pragma once

#include <cstddef>
#include <cstdint>

// RadioInfo's answer (0x2110), described once for both ends of the link: a header, then one
// entry per radio band. Each value is a field's byte offset from the start of the record (of
// the entry for Entry); numbers are big-endian.
struct NsiRadioInfo {
    static constexpr uint16_t type = 0x2010;          // the request: its header only
    static constexpr uint16_t answerType = 0x2110;

    static constexpr size_t chipVersion = 8;          // u32, the sensor chip's version register
    static constexpr size_t entriesAt = 12;           // u8, the header's size: where the entries start
    static constexpr size_t entryCount = 13;          // u8
    static constexpr size_t entrySize = 14;           // u8
    static constexpr size_t timeUs = 16;              // u64, high word first
    static constexpr size_t headerBytes = 24;

    struct Entry {
        static constexpr size_t bytes = 44;           // as the daemon writes them
        static constexpr size_t leftKHz = 0;          // u32
        static constexpr size_t rightKHz = 4;         // u32
        static constexpr size_t usableKHz = 8;        // u32, at the default decimation
        static constexpr size_t sampleBandKHz = 12;   // u32
        static constexpr size_t tuneStepKHz = 16;     // u32
        static constexpr size_t hardwareValue = 20;   // 4 bytes
        static constexpr size_t hardwareVersion = 24; // u8; +25, +26 hardware bytes, +27 0
        static constexpr size_t radioType = 28;       // u8; +29 a hardware byte
        static constexpr size_t serialNumber = 30;    // 6 bytes
        static constexpr size_t minRefLevel = 36;     // i8, minus the largest gain in dB
        static constexpr size_t maxRefLevel = 37;     // i8, minus the smallest gain in dB
        static constexpr size_t antennaMask = 38;     // u8
        static constexpr size_t pcbType = 39;         // u8
        static constexpr size_t hardware40 = 40;      // u8
        static constexpr size_t minBytes = 40;        // the fields up to the PCB type, which every reader reads
    };
};
