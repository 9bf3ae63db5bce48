#pragma once
// The FSK and frequency-hopping kinds: one descriptor per kind (BT, DECT, BTi, FH, Xbox, ZB, in
// the order the dwell step walks them), built at start-up from the chip tick rate.

#include <cstdint>

struct smc2plistHdr_t;

constexpr int KFH_NKIND = 6;
constexpr int KFH_MAXREF = 6;

struct kfhKind_t {
    kfhKind_t* next;               // next descriptor of the list
    uint32_t Template;             // 1, 10, 17, 26, 28 or 35
    const char* Name;              // group label
    uint16_t RangeMode;            // 0: the table holds channel centres; 1: [low, high] pairs
    uint16_t TabCount;             // unsigned 32-bit entries in the table
    const uint32_t* FreqTab;       // kHz
    const uint16_t* ExpBw;         // nominal pulse bandwidth, kHz
    uint16_t CfTol;                // kHz (centre mode only)
    uint16_t BwTol;                // kHz
    uint32_t MinDur;               // ticks, inclusive
    uint32_t MaxDur;
    uint32_t Period;               // ticks; 0: none
    uint32_t PeriodTol;            // ticks
    uint16_t UpCount;              // pulses an instance needs to go up
    uint16_t NoPlsLimit;           // dwells without pulses a stale instance may have
    uint32_t PendTimeout;          // ticks
    uint32_t UpTimeout;            // ticks
    smc2plistHdr_t* List;          // the kind's pulse list
    const int16_t* Refs[KFH_MAXREF];  // sync references
    uint16_t nRefs;
    uint32_t RefLen;               // samples of each reference
    uint16_t SearchStart;          // samples
    uint32_t SearchLen;            // samples
    uint16_t CorrThresh;           // Q15
    uint16_t PktOffset;            // samples from the correlation peak back to the first bit
    uint16_t MinWindow;            // microseconds
    uint16_t MaxWindow;
    uint32_t AgeThresh[8];         // ticks (several references only)
    uint8_t Pri[8];                // engine priority per age bucket; the last is the default
    uint16_t BitCount;             // bits the host slicer reads after the sync
    uint64_t ClaimLast[2];         // time of the last counted claim, below / above 2.5 GHz
    uint16_t ClaimCnt[2];
    uint16_t ClaimLimit;           // 0: no limit
    uint32_t ClaimWindow;          // ticks
    uint16_t ChanKhz;              // the width its FSK receive narrows the channel to; 0: the decimated band
};

// The descriptors in walk order; fills them from the tick rates (ticks per millisecond).
void kfhParamsInit(kfhKind_t* kinds, uint32_t ticksPerMs, uint32_t rate);

// Sync references.
extern const int16_t kfhRefBt[11];
extern const int16_t kfhRefFh[32];
extern const int16_t kfhRefZb[80];
extern const int16_t kfhRefXbox[24];
extern const int16_t (*const kfhRefDect)[112];  // six tables of 112 values, 77 used
