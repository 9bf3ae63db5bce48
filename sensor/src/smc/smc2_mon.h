#pragma once
// Monitor requests of NSI module 2: the radio list, monitor bands, closing streams, hardware-FFT
// streams cut out of a monitor's bins, the channel set, snapshot captures, the antenna test and
// the Geiger counter; and the monitor-list and channel-list broadcasts. SMC L2 task only.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/pd_lvltrack.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_strm.h"

struct smcEngine_t;

struct class_xmit_t;
struct smc1sched_t;

// Request handlers: each takes the request message (connection id in its head room) and
// answers by re-using it, or frees it.
void smc2mon_RadioInfo(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_MonitorBand(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_CloseStream(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_HwFFT(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_Geiger(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_TestAntenna(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_Snapshot(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_SetChannels(smcEngine_t& engine, peMsgHandle_t hMsg);

// Connection notices (after the connection's streams were deleted for a close).
void smc2mon_ConnUp(smcEngine_t& engine, uint32_t conn);
void smc2mon_ConnDown(smcEngine_t& engine, uint32_t conn);

// Broadcasts; conn 0xFFFFFFFF or 0x1FF address every connection or every slave.
void smc2mon_SendMonList(smcEngine_t& engine, uint32_t conn);
void smc2mon_SendChanList(smcEngine_t& engine, uint32_t conn);
// The 500 ms tick: counts the monitor-list delay down and sends the list when it runs out.
void smc2mon_Tick500(smcEngine_t& engine);

// Geiger counter.
void smc2mon_GeigerRecord(smcEngine_t& engine, uint64_t now);
// A released dwell's mean pulse level of a transmitter (the pulse lists call this).
void smc2mon_GeigerDwell(smcEngine_t& engine, class_xmit_t* xmit, int16_t level, uint64_t dwellStart);
// A transmitter reported Down.
void smc2mon_GeigerDown(smcEngine_t& engine, class_xmit_t* xmit);

// A trigger level word (1/128 dBm in 32 bits) of an open request: the 16-bit level either
// zero-extended (as the sensor link sends it) or sign-extended; false for anything wider.
bool smc2mon_TriggerLevel(uint32_t word, int32_t* level);

// Where broadcasts go: every slave and, for a new connection, that connection.
constexpr uint32_t SMC2MON_SLAVES = 0x1FF;


struct smc0dwell_t;
struct smc2strm_t;

// Services of the daemon the requests use; given with the engine (smc_engine.h), unset ones fall
// back to the defaults noted.
struct smc2monIf_t {
    void* (*alloc)(uint32_t bytes) = nullptr;   // record memory, zeroed (default: the SMC pool)
    void (*free)(void* block) = nullptr;        // (default: kiMemFree)
    // Starts the capture of a whole dwell whose samples go to `target` (may be null); the
    // capture, or null when none started (a capture that has already finished is returned too).
    // Unset: no capture is taken.
    void* (*captureDwell)(smc0dwell_t* dwell, smc2strm_t* target, const char* name) = nullptr;
    // A capture of `length` ticks from `start` (ticks from the dwell start).
    void* (*capture)(smc0dwell_t* dwell, int32_t start, int32_t length, const char* name) = nullptr;
    // The capture of one pulse's surroundings.
    void* (*capturePulse)(smc0dwell_t* dwell, int pulse, const char* name) = nullptr;
    // Aborts a capture that has not finished.
    void (*abort)(void* capture) = nullptr;
};

// Monitors at most in the monitor list (one 2,044-byte record); MonitorBand refuses more.
constexpr int SMC2MON_MAX_MONITORS = 101;

// The Geiger counter.
struct smc2monGeiger_t {
    smc2strm_t Strm;     // the stream
    uint8_t Live;        // registered
    uint32_t Target;     // instance id followed
    pdLvlTrack_t Trk;    // level tracker
    uint64_t LastAct;    // last request or sample, ticks
    uint64_t FirstSample;// first sample not yet sent, ticks
    uint8_t HasSample;   // FirstSample is set
};

struct smc2monSnap_t;  // the one snapshot capture

// The monitor requests' part of the engine.
struct smc2monState_t {
    smc2chan_t smc2_Chan = {};       // the channel set
    uint8_t smc2mon_ListDelay = 0;   // monitor-list delay (0 idle)
    smc2monSnap_t* snap = nullptr;
    smc2monGeiger_t geiger = {};
};
