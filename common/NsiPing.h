#pragma once

#include <cstddef>
#include <cstdint>

// Ping (0x0003) and its echo (0x0103), described once for both ends of the link: the sensor
// link's short keep-alive. Each value is a field's byte offset from the start of the record;
// numbers are big-endian.
struct NsiPing {
    static constexpr uint16_t type = 0x0003;
    static constexpr uint16_t length = 8;            // the shortest echo; a longer ping echoes whole
    static constexpr uint16_t answerType = 0x0103;
    static constexpr size_t status = 4;              // u16 in the echo
};
