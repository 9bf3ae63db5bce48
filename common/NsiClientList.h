#pragma once

#include <cstddef>
#include <cstdint>

// ClientList (0x0005) and its answer (0x0105), described once for both ends of the link: the
// daemon lists its other connected clients. A header, then one entry per client. Each value is
// a field's byte offset from the start of the record (of the entry for Entry); numbers are
// big-endian.
struct NsiClientList {
    static constexpr uint16_t type = 0x0005;     // the request: its header only
    static constexpr uint16_t length = 4;
    static constexpr uint16_t answerType = 0x0105;

    static constexpr size_t entrySize = 6;       // u8
    static constexpr size_t entriesAt = 7;       // u8, the header's size: where the entries start
    static constexpr size_t headerBytes = 8;

    struct Entry {
        static constexpr size_t bytes = 80;      // as the daemon writes them
        static constexpr size_t address = 0;     // 4 bytes, IPv4 in network order
        static constexpr size_t port = 4;        // u16
        static constexpr size_t version = 8;     // u32, the client's NSI version
        static constexpr size_t connectedSecs = 12; // u32
        static constexpr size_t name = 16;       // 32 UTF-16LE characters
        static constexpr size_t nameBytes = 64;
    };
};
