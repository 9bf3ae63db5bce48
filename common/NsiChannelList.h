#pragma once

#include <cstddef>
#include <cstdint>

// The master's channel groups, described once for both ends of the link: SetChannels (0x2025)
// from the master, its answer (0x2125), and the channel list (0x2225) the daemon sends every
// slave. A header, then each group: its own header and one centre frequency per channel. Each
// value is a field's byte offset from the start of the record (of the group for Group); numbers
// are big-endian.
struct NsiChannelList {
    static constexpr uint16_t setType = 0x2025;
    static constexpr uint16_t answerType = 0x2125;
    static constexpr uint16_t type = 0x2225;

    static constexpr size_t groupHeaderSize = 4;  // u8, each group's header size
    static constexpr size_t groupCount = 5;       // u8
    static constexpr size_t groupsAt = 6;         // u8, where the first group starts
    static constexpr size_t flags = 7;            // u8
    static constexpr size_t headerBytes = 8;

    struct Group {
        static constexpr size_t channels = 0;     // u8, channels in the group
        static constexpr size_t level = 1;        // i8, dBm + 48
        static constexpr size_t widthKHz = 2;     // u32, each channel's width
        static constexpr size_t minBytes = 6;     // a header without the width cannot be read
        static constexpr size_t holdMs = 6;       // u16
        static constexpr size_t levelLow = 8;     // i8, dBm + 48
        static constexpr size_t levelHigh = 9;    // i8, dBm + 48
        static constexpr size_t bytes = 10;       // as the daemon writes them
        static constexpr size_t centreBytes = 4;  // u32 kHz per channel after the group's header
    };

    struct Answer {
        static constexpr uint16_t length = 8;
        static constexpr size_t status = 4;       // u16
    };
};
