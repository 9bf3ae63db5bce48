#pragma once
// The 802.11 channel table: 82 channel centres sorted by frequency, each with three flag bits per
// physical-layer kind, and the match of a measured centre against it.

#include <cstdint>

constexpr int WIFI_NCHAN = 82;

struct wifiChan_t {
    uint32_t Freq;   // channel centre, kHz
    uint16_t Flags;  // bits 0-2 type 5, 3-5 type 4, 6-8 type 2, 9-11 type 1, bit 12 type 3
};

// One physical-layer kind the detector tells apart (types 1..5).
struct wifiType_t {
    uint32_t Width;      // channel width, kHz
    uint16_t Mask;       // its bits in a channel's flags
    uint32_t Tol;        // centre tolerance, kHz
    int32_t Block;       // first-stage block
    uint16_t Const2;     // second-stage constant (Q16 threshold of the offset estimate)
};

// The kind of a type 1..5; null for any other.
const wifiType_t* wifiTypeOf(int type);

// The table, adjusted once on first use: an entry keeps its 40 MHz bits only where the entry
// exactly 20 MHz above it has them too (a 40 MHz channel is named by its lower half).
const wifiChan_t* wifiChanTable();

// The channel centre matched by `cf` within `tolerance` for a kind's mask, or 0. With 40 MHz
// masks the lower half (cf - 10 MHz) is searched and the 40 MHz centre returned.
uint32_t class_WifiChanMatch(uint32_t cf, uint32_t tolerance, uint16_t mask);
