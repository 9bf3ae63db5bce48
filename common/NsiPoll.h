#pragma once

#include <cstddef>
#include <cstdint>

// Poll (0x0000, its header only) and its answer (0x0100) with the sensor's status, described once
// for both ends of the link: the sensor link's keep-alive and probe. Each value is a field's byte
// offset from the start of the record; numbers are big-endian.
struct NsiPoll {
    static constexpr uint16_t type = 0x0000;
    static constexpr uint16_t length = 4;

    struct Answer {
        static constexpr uint16_t type = 0x0100;
        static constexpr uint16_t length = 48;

        static constexpr size_t status = 4;          // u16
        static constexpr size_t mac = 6;             // 6 bytes
        static constexpr size_t hardwareVersion = 12; // u32
        static constexpr size_t softwareVersion = 16; // u32
        static constexpr size_t versionMin = 20;     // u32, the oldest NSI version served
        static constexpr size_t versionMax = 24;     // u32, the newest
        static constexpr size_t masterAddress = 28;  // 4 bytes, IPv4 in network order; 0: no master
        static constexpr size_t uptimeSecs = 32;     // u32
        static constexpr size_t keyModes = 36;       // u32
        static constexpr size_t cpuPercent = 40;     // u8
        static constexpr size_t memPercent = 41;     // u8
        static constexpr size_t schedFreePercent = 42; // u8
        static constexpr size_t crashes = 43;        // u8, saturating
        static constexpr size_t driverVersion = 44;  // u32
    };
};
