#pragma once
// The channel set a master client defines with SetChannels: up to 8 groups of equally wide
// channels, 64 channels in all. Device events report channel bitmaps and indications against
// it, and air quality rates its channels.

#include <cstdint>

constexpr int SMC2CHAN_MAX_GROUPS = 8;
constexpr int SMC2CHAN_MAX_CHANNELS = 64;

struct smc2chanGrp_t {
    uint8_t Index;      // group number
    uint8_t First;      // index of its first channel in Lo[]
    uint8_t Cnt;        // channels
    int16_t Level;      // 1/128 dB
    uint32_t Width;     // kHz
    uint16_t Hold;      // hold time, us
    int16_t LvlLo;      // lower severity level, 1/128 dB
    int16_t LvlHi;      // upper severity level, 1/128 dB
    uint32_t End;       // upper end of its last channel, kHz
};

struct smc2chan_t {
    uint8_t nGrp;                               // groups
    uint8_t nChan;                              // channels in all
    uint8_t Flags;                              // the request's flags byte
    uint32_t Conn;                              // connection that set it
    smc2chanGrp_t Grp[SMC2CHAN_MAX_GROUPS];
    uint32_t Lo[SMC2CHAN_MAX_CHANNELS];         // lower channel edges, kHz, ascending per group
};
