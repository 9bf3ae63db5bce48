#pragma once
// The radar's engine programs as host routines behind the call manager's table: the frequency
// track of a pulse (program 17) and its envelope (program 16), the completions that turn their
// results into the pulse's state, and the time-domain pulse detector that makes a dwell's
// pulse records from its receiver events.

#include <cstdint>

#include "sensor/pwa/radar/src/radar.h"

struct halsRerEvent_t;

constexpr uint8_t RADAR_PROG_ENV = 16;
constexpr uint8_t RADAR_PROG_TRACK = 17;
constexpr int RADAR_ENV_LEAD = 23;     // samples before the pulse the envelope looks at
constexpr int RADAR_ENV_UP = 10;       // envelope values per sample
constexpr int RADAR_TRACK_MAX = 3800;  // samples a track analyses at most

// Parameters of both programs in a call's Param words.
struct radarCallParams_t {
    pwa_dfs_t* burst;
    radarTd_t* pls;
    int32_t shift;    // track: block decimation exponent s (blocks of 16 << s samples)
    int32_t blocks;   // track: blocks analysed
    int32_t k;        // envelope: pulse samples covered
};
radarCallParams_t* radarCallParams(dspm_call_t* call);

// One block of the track program's output 2 (three 32-bit words).
struct radarBlock_t {
    int16_t f1;          // frequency over the block, 1/65536 of the sample rate
    int16_t f2;          // the same over the block's second half
    uint32_t power;      // summed sample power, >> 8
    uint32_t coherence;  // magnitude of the summed four-sample lag products (scaled to the block), >> 8
};

void radarCallsInit(dspmCtx_t& m);

// Program 17: per block of 16 << s samples, two frequency estimates, the power and the
// coherence (how steadily the phase turns over four samples). Program 16: the magnitude of each sample, ten
// values per sample by linear interpolation, then the phase turn from each sample to the next.
void radarTrackHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
void radarEnvHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The track of a pulse's blocks: the pulse state it earns (2 envelope test, 3 rejected, 5
// chirp, 6 steady) and, for 5 and 6, its frequency bounds.
struct radarTrackResult_t {
    uint8_t state;
    int16_t lo, hi;
    int32_t std0;     // steps of the track
    int32_t bad;      // incoherent blocks after it
    int32_t rising;   // rising minus non-rising steps
};
radarTrackResult_t radarTrackEval(const radarBlock_t* blocks, int32_t n, int32_t shift, bool halfRate);

// Output words of the envelope program for a window of samples.
int32_t radarEnvWords(int32_t samples);
// The envelope of a pulse: 7 passed (a sharp rise out of quiet, then on through the window at a
// steady level and a steady phase turn), else 3.
struct radarEnvResult_t {
    uint8_t state;
    int32_t R, F, W, L;  // rise, fall, width and longest run, envelope indexes
    double coherence;    // agreement of the pulse's four-sample phase turns, 0..1
};
radarEnvResult_t radarEnvEval(const int16_t* mag, int32_t count, int32_t k);

// The frequency of a short pulse from its samples (16-bit I/Q words of a converter of `bits` per
// component): the mean phase turn from each sample to the next, its bounds that and 1 / the
// pulse's length each way (its spectrum's main lobe), in 1/65536 of the sample rate from the
// centre. False for fewer than 4 samples or none with a level.
bool radarPulseFreq(const uint32_t* iq, int32_t n, uint8_t bits, int16_t* lo, int16_t* hi);

// Starts the tests of a burst's waiting pulses; returns the calls now in flight for it.
int radarSubmitTrack(pwa_dfs_t* burst);
int radarSubmitEnv(pwa_dfs_t* burst);
void radarTrackDone(dspm_call_t* call);
void radarEnvDone(dspm_call_t* call);

// The time-domain pulse records of a dwell from its receiver events: each stretch where receiver
// A's level stands 10 dB or more over the dwell's lowest level is a pulse (its sample position
// and width from the events' sample counts). Returns the records made (at most max).
int32_t radarTdFromEvents(const halsRerEvent_t* events, int32_t n, radarTd_t* out, int32_t max);
// The same for a dwell; -1 when it has no events or no snapshot to test its pulses on.
int32_t radarTdpd(smc0dwell_t* dwell, radarTd_t* out, int32_t max);
// The dwell's snapshot samples from `first`, unpacked to 16-bit I/Q words; false when the
// range lies outside what was captured.
bool radarSamples(const smc0dwell_t* dwell, int32_t first, int32_t n, uint32_t* out);
// The same through the call manager's reader (whole groups of samples at once), for long runs.
bool radarReadSamples(radarCtx_t& c, smc0dwell_t* dwell, int32_t first, int32_t n, uint32_t* out);
// Samples the dwell's snapshot holds.
int32_t radarHeldSamples(const smc0dwell_t* dwell);
