#pragma once
// A transmitter instance: one record per transmitter a classifier tracks, reported or not. The
// fields every classifier shares come first; a kind keeps its own working values in the fields
// its classifier names below or in `KindData` (class_InstData).

#include <cstdint>

#include "sensor/src/smc/smc2_class.h"

struct kfhKind_t;

// Instance states.
constexpr uint32_t class_inst_Candidate = 1;  // not reported
constexpr uint32_t class_inst_Up = 2;         // need_up raised
constexpr uint32_t class_inst_Leaving = 4;    // need_down raised

struct class_inst_t {
    uint64_t pllNext;          // period lock: expected time of the latest pulse, ticks
    uint64_t pllPer;           // period lock: period in ticks with 44 fraction bits
    uint64_t pllInt;           // period lock: loop integrator
    class_inst_t* next;        // instance list, oldest first
    class_inst_t* prev;
    class_xmit_t class_xmit;   // the transmitter as the event report sees it
    int32_t Template;          // 1..37
    const kfhKind_t* KindDesc; // FSK/hopping kind descriptor; other kinds leave it empty
    uint32_t State;            // class_inst_*
    uint32_t CF;               // kHz
    uint32_t BW;               // kHz
    uint32_t Aux0;             // kind's value (GPFF on-time, radar smallest width)
    int32_t Aux1;              // kind's value (GPFF off-time)
    int16_t Pwr;               // 1/128 dB
    uint64_t cDur;             // summed durations of the attributed pulses, ticks
    uint64_t cDwell;           // observation time, ticks
    uint64_t tm;               // observation time, microseconds
    uint32_t nPls;             // pulses attributed
    uint32_t addr0;            // identity words of the FSK/hopping kinds
    uint32_t addr1;
    uint32_t addr2;            // third access-code word (Bluetooth)
    uint16_t NetAddrBits;      // ZigBee address length, bits
    uint16_t ModValid;         // non-zero: Mod holds a modulation or sub-kind code
    uint32_t Mod;
    uint32_t LoF;              // frequency range of the microwave-oven and radar kinds, kHz
    uint32_t HiF;
    uint32_t minFreq;          // lowest frequency seen, kHz
    uint32_t maxFreq;          // highest frequency seen, kHz
    uint16_t nHits;            // hits (per classifier)
    uint16_t nDwellNoPls;      // misses (per classifier)
    int16_t Seen;              // matched in the current dwell
    uint32_t pllLast;          // repetition period, ticks
    int16_t refIndex;          // DECT reference index
    int16_t syncPol;           // DECT sync polarity
    uint32_t dectId[2];        // DECT identity, bit-reversed words
    int16_t dectIdKnown;
    // FSK/hopping working values.
    const int16_t* Ref;        // DECT: the sync reference that last matched
    uint32_t dectIdRaw[2];     // DECT identity as received
    uint32_t dectCand[10][2];  // DECT identity candidates
    uint16_t nDectCand;
    // Other kinds' working values.
    alignas(8) uint8_t KindData[512];
};

// A kind's own record inside an instance.
template <typename T>
T* class_InstData(class_inst_t* inst)
{
    static_assert(sizeof(T) <= sizeof(class_inst_t::KindData), "a kind's instance data fits its area");
    static_assert(alignof(T) <= 8, "a kind's instance data is at most 8-byte aligned");
    return reinterpret_cast<T*>(inst->KindData);
}

// The instance that owns a transmitter.
inline class_inst_t* class_InstOf(class_xmit_t* xmit) { return static_cast<class_inst_t*>(xmit->Owner); }
