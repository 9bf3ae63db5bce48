#pragma once

#include <cstddef>
#include <cstdint>

// The master announcement (0x0206), described once for both ends of the link: the daemon tells
// a connection who the master is and whether it is that master. Each value is a field's byte
// offset from the start of the record; numbers are big-endian.
struct NsiMasterAnnouncement {
    static constexpr uint16_t type = 0x0206;
    static constexpr uint16_t length = 12;

    static constexpr size_t address = 4;          // 4 bytes, the master's IPv4 in network order; 0: none
    static constexpr size_t port = 8;             // u16
    static constexpr size_t flags = 10;           // u8
    static constexpr uint8_t flagMaster = 1;      // the receiving connection is the master
    static constexpr uint8_t flagPrivileged = 2;
};
