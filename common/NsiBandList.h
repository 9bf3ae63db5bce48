#pragma once

#include <cstddef>
#include <cstdint>

// The monitored-band list (0x2211), described once for both ends of the link: the daemon sends
// the master's bands to every slave, whose session clones them as its radio bands. A header,
// then one entry per band. Each value is a field's byte offset from the start of the record (of
// the entry for Entry); numbers are big-endian.
struct NsiBandList {
    static constexpr uint16_t type = 0x2211;

    static constexpr size_t entriesAt = 4;        // u8, the header's size: where the entries start
    static constexpr size_t entryCount = 5;       // u8
    static constexpr size_t entrySize = 6;        // u8
    static constexpr size_t headerBytes = 8;

    struct Entry {
        static constexpr size_t bytes = 20;       // as the daemon writes them
        static constexpr size_t streamId = 0;     // u32, the band's stream id
        static constexpr size_t centreKHz = 4;    // u32
        static constexpr size_t spanKHz = 8;      // u32, the bandwidth covered
        static constexpr size_t sweepUs = 12;     // u32, one sweep of the band
        static constexpr size_t points = 16;      // u16, the bin count
        static constexpr size_t antenna = 18;     // u8
        static constexpr size_t minBytes = 19;    // the fields a reader reads
    };
};
