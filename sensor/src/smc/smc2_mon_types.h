#pragma once
// The monitor requests' services of the daemon, the Geiger counter and their part of the
// engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/smc/pd_lvltrack.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_strm_types.h"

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
