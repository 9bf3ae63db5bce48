#pragma once

#include <cstddef>
#include <cstdint>

// ProtoInfo (0x4000) and its answer (0x4100) in the form the daemon writes (form 1), described
// once for both ends of the link: the 802.11 channels the sensor may monitor, those it has seen
// and its Wi-Fi adapters. Each value is a field's byte offset from the start of the record (of
// an adapter for Adapter); numbers are big-endian.
struct NsiProtoInfo {
    static constexpr uint16_t type = 0x4000;     // the request: its header only
    static constexpr uint16_t length = 4;
    static constexpr uint16_t answerType = 0x4100;

    static constexpr size_t status = 4;          // u16
    static constexpr size_t supportedCount = 6;  // u8, channels the sensor may monitor
    static constexpr size_t nicValue = 7;        // u8
    static constexpr size_t form = 14;           // u16, 1: this form
    static constexpr size_t seenCount = 16;      // u8, channels seen
    static constexpr size_t adapterCount = 17;   // u8
    static constexpr size_t seenAt = 18;         // u16, where the seen channels start (u16 MHz each)
    static constexpr size_t adaptersAt = 20;     // u16, where the adapters start
    static constexpr size_t supportedAt = 24;    // u16, where the supported channels start (u16 MHz each)
    static constexpr size_t headerBytes = 26;
    static constexpr uint16_t form1 = 1;

    struct Adapter {
        static constexpr size_t driverVersion = 0; // u32
        static constexpr size_t address = 4;     // 6 bytes
        static constexpr size_t nameLength = 10; // u8, with its zero byte
        static constexpr size_t detailLength = 11; // u8, with its zero byte; 0: none
        static constexpr size_t textAt = 12;     // the name, then the details
    };
};
