#pragma once

#include <cstddef>
#include <cstdint>

// A power-versus-frequency (0x2220) or power-versus-time (0x2221) trace, described once for both
// ends of the link: a header, then one level per point. Each value is a field's byte offset from
// the start of the record; numbers are big-endian.
struct NsiPvTrace {
    static constexpr uint16_t pvfType = 0x2220;
    static constexpr uint16_t pvtType = 0x2221;

    static constexpr size_t streamId = 4;        // u32
    static constexpr size_t time = 8;            // u64, chip ticks
    static constexpr size_t pointsAt = 16;       // u8, the header's size: where the levels start
    static constexpr size_t settledPercent = 17; // u8, how far the video average has settled
    static constexpr size_t headerBytes = 18;
    static constexpr size_t pointBytes = 2;      // i16 per point, 1/128 dBm; 0x7FFF: no level yet
};
