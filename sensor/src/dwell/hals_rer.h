#pragma once

// Receiver-event records: a dwell's raw RER records turned into a time-ordered event table
// with cumulative on-sample counts, and the queries over it.

#include <cstdint>
#include <vector>

struct halCtx_t;

constexpr uint8_t hals1rer_flag_CountA = 0x01;
constexpr uint8_t hals1rer_flag_GainChanged = 0x04;
constexpr uint8_t hals1rer_flag_RxValid_B = 0x10;
constexpr uint8_t hals1rer_flag_RxValid_A = 0x20;
constexpr uint8_t hals1rer_flag_Last = 0x40;
constexpr uint8_t hals1rer_flag_First = 0x80;
constexpr uint8_t hals1rer_state_CountB = 0x80;

constexpr uint32_t hals_rer_flag_RER = 0x20;   // smc1sched_flag_RER
constexpr uint32_t hals_rer_flag_Data = 0x200; // cleared when an RER dwell has no data

// One event of the table (32 bytes in the host block).
struct halsRerEvent_t {
    int32_t Tstmp;        // chip ticks from the dwell's base
    int16_t A2;           // second level of receiver A, 1/128 dB
    int16_t B2;           // second level of receiver B
    int16_t A;            // first level of receiver A
    int16_t B;            // first level of receiver B
    int16_t Gain;         // gain level, 1/128 dB (0x8000: none)
    uint8_t State;        // bits 3..0 receiver state, 0x80 count B valid
    uint8_t Flags;        // hals1rer_flag_*
    int32_t countA;       // samples with detector A on, from the dwell's start
    int32_t countB;       // samples with detector B on
    int32_t offTimeA;     // ticks without RxValid A, cumulative
    int32_t gainChanges;  // gain changes, cumulative
};
static_assert(sizeof(halsRerEvent_t) == 32);

// The dwell fields the event table uses.
struct halsRerDwell_t {
    uint32_t Flags;
    int32_t CF;               // kHz
    int16_t Gain;             // dwell gain word, 1/128 dB
    uint64_t BaseTime;        // chip ticks; raised by the first event's time
    int32_t DwellTime;        // ticks
    uint32_t RateNum;         // samples = ticks × RateNum / RateDen
    uint32_t RateDen;         // the radio's rate denominator × decimation
    void* RerData;            // buffer-1 data descriptor
    uint32_t StLength;        // buffer-0 and buffer-2 data lengths (for the death lines)
    uint32_t PdLength;
    bool SbA;                 // the dwell has an SB capture of channel A / B
    bool SbB;
    halsRerEvent_t* Events;   // the table (owned; hals1rer_Free releases it)
    int32_t nEvents;
    int32_t Guard;            // the RER guard value
    int32_t nPulses;
};

struct halsRerEnv_t {
    uint32_t (*pull)(void* descriptor, const uint8_t** out) = nullptr;  // as the statistics' pull (unset: buffer 1)
};

// The RER processing's part of the dwell processing (dwell.h).
struct halsRerState_t {
    halsRerEnv_t env;
    std::vector<uint8_t> gather;  // the raw records of the dwell being processed
};

struct halsRerSamples_t {
    int32_t start, end;      // window, ticks
    int32_t length;          // samples wanted
    int32_t maximum;         // samples at most
    int both;                // 0: receiver A only
    int32_t resStart;        // results: start time
    int32_t countA, countB;  // sample positions there
    int16_t level;           // maximum gain level over the stretch
    int16_t levelA;          // the starting event's level
    int32_t samples;         // samples available
};

// A dwell's RER records gathered and parsed, on the RER state it is given.
int hals1rer_Process(halCtx_t& hal, halsRerState_t& state, halsRerDwell_t* dwell);
const halsRerEvent_t* hals1rer_Find(const halsRerDwell_t* dwell, int32_t t);
int32_t hals1rer_OffTime(const halsRerDwell_t* dwell, int32_t t0, int32_t t1, int* changed);
int32_t hals1rer_FindSamples(const halsRerDwell_t* dwell, halsRerSamples_t* req);
void hals1rer_Free(halsRerDwell_t* dwell);
