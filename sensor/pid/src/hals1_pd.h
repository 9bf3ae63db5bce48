#pragma once
// The pulse detector: turns the pulse-detector records and receiver events of one finished
// dwell into its time-ordered list of measured pulses, with the statistics line, the pdRaw
// dump and the death march. The daemon creates one context and fills a dwell view per dwell.

#include <cstdint>

#include "sensor/pid/src/pd_types.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/smc/smc2_class.h"

struct smc0dwell_t;

constexpr int PD_MAX_SPURS = 16;
constexpr int16_t PD_LEVEL_NONE = -32768;

// Module log levels of the detector (the daemon's "HAL" log).
constexpr int PD_LOG_TRUE = 0;
constexpr int PD_LOG_PD = 2;
constexpr int PD_LOG_STATS = 3;
constexpr int PD_LOG_PROC = 4;

// What the detector reads of a dwell, and what it leaves there.
struct pdDwell_t {
    smc0dwell_t* Owner;          // the engine's dwell (the pulses' Dwell); may be null off line
    uint32_t Nr;                 // dwell number
    uint64_t Tstmp;              // dwell time stamp, chip ticks (the receiver events' base)
    int32_t DwellTime;           // ticks
    int32_t pdOff;               // pulse-detector time offset, ticks
    int32_t CF;                  // kHz
    int32_t Span;                // kHz of the 256-bin span
    int16_t PowOffset;           // power offset, 1/128 dB
    int16_t NoiseLvl;            // receiver noise level per FFT bin in the pulse scale, 1/128 dB
    int16_t NoiseOffset;         // subtracted from the noise floor
    int16_t LevelOffset;         // added to receiver-event levels against the noise
    int16_t DcLevel;             // DC bin level, PD_LEVEL_NONE when not known
    uint8_t DecRate;             // decimation 1..8
    uint8_t RateByte;            // four times the ticks per microsecond
    uint8_t pdLBE, pdRBE;        // pulse-detection bin edges (128 = centre)
    int32_t nSpurs;
    uint8_t SpurBin[PD_MAX_SPURS];   // spur bins (128 = centre)
    int16_t SpurLvl[PD_MAX_SPURS];   // their levels, 1/128 dB
    uint32_t PdBytes;            // the chip's byte count of pulse-detector data (not trusted)
    void* PdData;                // handed to the pull of the environment
    const halsRerEvent_t* Rer;   // receiver events, time order
    int32_t nRer;
    // Results.
    pdPulse_t* Pulses;           // past the leading zero slot; null without pulses
    int32_t nPulses;
    void* PulseBlk;              // block to free (pdFree)
    int32_t nRecords;            // chip records read
    uint8_t WideBusy;            // wideband-busy flag (bit 0)
};

// What the detector needs of the daemon. Unset entries: no pulse-detector data, no output
// block, an empty known-transmitter list, no test captures, logging dropped, fatal aborts.
struct pdEnv_t {
    void* user;
    // Next piece of the dwell's chip buffers: its length in bytes, 0 when none is left (that
    // call releases the buffers).
    uint32_t (*pull)(void* user, void* data, const uint8_t** out);
    // Output block of `bytes` from L2_Host (priority 7, 128-byte aligned); null when short.
    void* (*alloc)(void* user, uint32_t bytes, void** block);
    void (*release)(void* user, void* block);
    // Known fixed-band transmitters inside the detection window (at most PD_MAX_FBB).
    int (*knownXmits)(void* user, const pdDwell_t* dwell, pdFbb_t* items);
    // Trigger-mode test capture of the dwell: 1 when a capture started.
    int (*sbTestTrigger)(void* user, smc0dwell_t* dwell);
    // Starts a test capture of the whole dwell under a name.
    void (*captureDwell)(void* user, smc0dwell_t* dwell, const char* name);
    uint32_t (*ticksToUs)(void* user, uint32_t ticks);
    bool (*logOn)(void* user, int level);
    void (*log)(void* user, int level, const char* text);
    // Stops the daemon; must not return.
    void (*fatal)(void* user, const char* source, int line, const char* text);
    const char* folder;          // where pdRaw files go (null: the working folder)
};

struct pdCtx_t;

pdCtx_t* pdCreate(const pdEnv_t& env);
void pdDestroy(pdCtx_t* ctx);

// Runs every stage on one dwell and attaches its pulse buffer.
void pdProcess(pdCtx_t* ctx, pdDwell_t* dwell);
// Frees the dwell's pulse buffer; forgets the dwell in the dump state when it is the armed one.
void pdFree(pdCtx_t* ctx, pdDwell_t* dwell);
// Writes the dump of the armed dwell; with a text, stops the daemon with it.
void pdDeathMarch(pdCtx_t* ctx, const char* text);

// The working store, which others may use as scratch outside pdProcess.
pdIntrData_t* pdStore(pdCtx_t* ctx);
constexpr uint32_t halspd_data_size = sizeof(pdIntrData_t);

// Operations of the detector that are also used on their own.
void pd80211Pulses(pdCtx_t* ctx, const pdDwell_t* dwell);
