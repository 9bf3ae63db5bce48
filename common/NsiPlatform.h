#pragma once

#include <cstddef>
#include <cstdint>

// PltfrmInfo (0x1017, its header only) and its answer (0x1117): the sensor's platform and health,
// described once for both ends of the link. Each value is a field's byte offset from the start of
// the record; numbers are big-endian. The answer is 80 bytes and an optional NUL-terminated text.
struct NsiPlatform {
    static constexpr uint16_t type = 0x1017;
    static constexpr uint16_t length = 4;

    struct Answer {
        static constexpr uint16_t type = 0x1117;
        static constexpr uint16_t length = 80;       // without the text
        static constexpr size_t maxText = 300;       // the text with its NUL

        static constexpr size_t status = 4;          // u16
        static constexpr size_t textOffset = 6;      // u16: 80, or 0 / past the end for no text
        static constexpr size_t debugFlags = 12;     // u32
        static constexpr size_t retrySecs = 28;      // u16, outbound retry interval
        static constexpr size_t port = 30;           // u16, the sensor's port
        static constexpr size_t clientPorts = 32;    // 4 x u16, one per key entry
        static constexpr size_t keyIds = 40;         // 4 x u32, one per key entry
        static constexpr size_t driverVersion = 56;  // u32, valid when driverValid is 1
        static constexpr size_t softwareVersion = 60; // u32, valid when softwareValid is 1
        // u32: records the card could not hold since the sensor started, each a dwell that went
        // (partly) unmeasured. A word older sensors leave 0.
        static constexpr size_t lostDwells = 64;
        static constexpr size_t driverValid = 68;    // u8
        static constexpr size_t softwareValid = 69;  // u8
        static constexpr size_t outboundMode = 71;   // u8
        static constexpr size_t crashes = 72;        // u32
        static constexpr size_t keyFlags = 76;       // 4 x u8, one per key entry
    };
};
