#pragma once
// Power versus frequency (PvF) and power versus time (PvT): the measurement streams a client
// opens over NSI module 2. Each stream owns a monitor schedule; every dwell of it is taken in
// through the end-of-dwell callback, pre-processed and post-processed as two chained host calls
// of the DSP call manager, and turns into trace records (0x2220, 0x2221).
//
// The module's state is one context (`pelmo2Ctx_t`): the stream slots, the open count and the
// scratch area the host calls share. The daemon creates it and hands the engine its plug-in
// interface (`pelmo2Plugin`).

#include "sensor/src/dsp/dsplippfft.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_plugins.h"

#include <cstdint>
#include <memory>

struct smc0dwell_t;

constexpr int PELMO2_SLOTS = 128;
constexpr uint16_t PELMO2_TRACE_LEN = 2048;        // entries of each per-point array
constexpr uint16_t PELMO2_MAX_PVF_POINTS = 1024;   // half the array length
constexpr uint16_t PELMO2_MAX_PVT_POINTS = 1024;
constexpr uint32_t PELMO2_SCRATCH_WORDS = 0x7F000;  // one complex sample a word
constexpr uint32_t PELMO2_WORK_BYTES = 0x8000;     // the work arrays at the scratch area's start
constexpr int32_t PELMO2_FREE_ID = -398;

// DSP call types of the glue (host routines, run on the call manager's task).
constexpr uint8_t PELMO2_CALL_PVF_PRE = 18;
constexpr uint8_t PELMO2_CALL_PVT_PRE = 19;
constexpr uint8_t PELMO2_CALL_PVF_POST = 20;
constexpr uint8_t PELMO2_CALL_PVT_POST = 21;
constexpr uint8_t PELMO2_CALL_PRI = 6;

// Open results (negative statuses) and the NSI statuses they map to.
constexpr int PELMO2_OK = 1;
constexpr int PELMO2_ERR_FREQ = -99;        // no radio for the centre
constexpr int PELMO2_ERR_SWEEP = -96;       // PvT sweep time above the limit
constexpr int PELMO2_ERR_ID = -95;          // stream id in use / no such stream
constexpr int PELMO2_ERR_STATE = -94;       // hold or arm of a stream not started
constexpr int PELMO2_ERR_TRIGGER = -93;     // trigger level not usable
constexpr int PELMO2_ERR_FILTER = -92;      // video filter design failed
constexpr int PELMO2_ERR_SCRATCH = -91;     // scratch area too small
constexpr int PELMO2_ERR_NOMEM = -90;       // no slot, no memory
constexpr int PELMO2_ERR_SCHED = -89;       // the scheduler refused the schedule
constexpr int PELMO2_ERR_DECIMATION = -88;  // a decimation the pre-processing cannot do

// Log levels of the module log "PELMO".
constexpr int PELMO2_LOG_TRUE = 0;
constexpr int PELMO2_LOG_DEBUG = 1;
constexpr int PELMO2_LOG_PARAMS_PVT = 2;
constexpr int PELMO2_LOG_PARAMS_PVF = 3;
constexpr int PELMO2_LOG_RX_PVT = 4;
constexpr int PELMO2_LOG_RX_PVF = 5;
constexpr int PELMO2_LOG_RX_GEN = 6;

// A PvF open request's parameters (host order); the same record carries the resolved values back.
struct pelmo2ParamsPvF_t {
    int32_t streamId;        // 0 or negative: a probe
    uint32_t centre;         // kHz, "CF (or displayed)"
    uint32_t span;           // kHz
    uint16_t points;         // N; 0 = 256
    uint8_t decimation;      // pre-processing decimation and send divider
    int32_t refAmp;          // reference amplitude, dBm
    uint32_t minUpdate;      // minimum update interval, us
    int32_t videoAlpha;      // Q15
    int32_t videoAvgMode;    // 1: average in dB
    int32_t windowKind;      // 2 (Hamming)
    int32_t trigMode;        // 0 none, 1 video, 3 hardware
    int32_t hwTrigType;      // 0 none, 1 continuous, 2 single shot
    int32_t videoTrigType;   // 0 none, 1 continuous, 2 single shot
    int16_t hwTrigLevel;     // 0.1 dBm
    int16_t videoTrigLevel;  // 0.1 dBm
    int32_t userPref;        // 1: keep the points, 0: keep the span
};

// A PvT open request's parameters.
struct pelmo2ParamsPvT_t {
    int32_t streamId;        // 0 or negative: a probe
    uint32_t centre;         // kHz
    uint32_t rbw;            // resolution bandwidth, Hz
    uint32_t sweepTime;      // us
    uint16_t points;         // N; 0 = 100
    uint8_t decimation;      // pre-processing decimation and send divider
    int32_t refAmp;          // dBm
    uint32_t minUpdate;      // us
    int32_t videoAlpha;      // Q15
    int32_t videoAvgMode;    // 1: average in dB
    int32_t windowKind;      // 0 (none)
    int32_t trigMode;        // 0 none, 1 video, 3 hardware
    int32_t hwTrigType;      // 0 none, 1 continuous, 2 single shot
    int32_t videoTrigType;   // 0 none, 1 continuous, 2 single shot
    int16_t hwTrigLevel;     // 0.1 dBm
    int16_t videoTrigLevel;  // 0.1 dBm
    int32_t trigDelay;       // us, negative: the trace starts before the trigger
    int32_t userPref;        // 1: keep the points, 0: reach the sweep time
};

// A trace record of the PvF path (8 bytes a point).
struct pelmo2TraceRec_t {
    int32_t mag;    // Q31 magnitude (square root of the bin power)
    int16_t gain;   // gain of the dwell that delivered it, 1/128 dB
    uint8_t valid;  // 1 once written
    uint8_t spare;
};

// The PvT resolution filter: a second-order low-pass with coefficients in Q30 (2^30 = 1). A
// narrow filter's poles sit within a few thousandths of z = 1 and its numerator near 1e-6: 16-bit
// coefficients and state would lose the signal, so the filter runs with 64-bit state.
struct pelmo2VideoFilter_t {
    uint16_t order;  // 2
    int64_t a[3];    // denominator, a[0] = 1
    int64_t b[3];    // numerator; sum(b) = sum(a): unit gain at 0 Hz
};

struct pelmo2Ctx_t;
struct smcEngine_t;
struct nsiCtx_t;

// One stream. Freed only by its schedule's release, after every dwell reference has gone.
struct pelmo2Inst_t {
    smc1sched_t sch;                // the stream's monitor schedule
    smc2strm_t strm;                // its registry entry (type 6 or 7)
    smc2eod_t eod;                  // its end-of-dwell record (every dwell)
    bool strmLive;                  // registered and not yet freed
    smc0dwell_t* curDwell;          // dwell being taken in
    pelmo2Ctx_t* ctx;
    int32_t streamId;
    int32_t slot;
    uint32_t conn;                  // NSI connection
    int32_t state;                  // 0 not started, 1 held, 2 running
    int32_t kind;                   // 1 PvF, 2 PvT
    uint32_t* scratch;              // the context's scratch area
    uint32_t scratchWords;
    uint32_t radioLBE, radioRBE;    // kHz
    uint16_t dwellsPerSweep;        // the schedule's CF1_Cnt
    uint16_t dwellIdx;              // within the current sweep
    uint16_t dwellsRcv;             // received in the current sweep
    uint16_t sweeps;                // complete sweeps seen, at most 4
    uint32_t tunedCentre;           // kHz
    uint32_t dispCentre;            // kHz
    uint32_t rbwKhz;                // bin width, kHz
    uint32_t rbwHz;                 // bin width, Hz
    uint32_t minUpdate;             // us
    uint32_t sbSize;                // samples per dwell
    int16_t refAmp;                 // effective reference amplitude, 1/128 dBm
    uint64_t traceTime;             // chip ticks
    uint32_t samplesFound;          // samples of the current dwell
    uint32_t rate;                  // sample rate, kHz
    uint32_t pvtRbw;                // PvT resolution bandwidth, Hz
    int16_t window[4096];           // Q15 window table (PvF)
    int16_t winGainMant;            // window gain, Q15 mantissa
    int16_t winGainExp;             // and exponent
    int32_t dcRemoval;              // default 1
    int32_t ditherState;            // seed 0x1234ABCD
    uint16_t ditherMask;
    int16_t rssi0, gain, backoff;   // 1/128 dB
    int16_t dwellGain;              // gain correction of the current dwell, 1/128 dB
    uint32_t rxBw;                  // receive bandwidth, kHz
    uint16_t rxBins;                // in bins (even)
    uint32_t stepBw;                // tuning-step bandwidth, kHz
    uint16_t stepBins;              // in bins
    uint16_t fftSize, fftLog2;
    int64_t firstHz, lastHz;        // first and last point
    uint32_t pointsLBE, pointsRBE;  // kHz
    uint32_t spanKhz, spanHz;
    int32_t windowKind;
    dspl_fft_t fft;                 // FFT tables of the size (PvF)
    std::unique_ptr<int16_t[]> fftTwiddle, fftSwap;
    int32_t fineOffset;             // default 1
    std::unique_ptr<pelmo2TraceRec_t[]> rec;     // pvfCombTraceRec (PvT: signed 32-bit magnitudes)
    std::unique_ptr<pelmo2TraceRec_t[]> recLpf;  // pvfCombTraceRecLPFState (PvT: the linear state)
    uint32_t intSweep;              // internal sweep time, us
    uint32_t frame;                 // samples per PvT point
    pelmo2VideoFilter_t vf;         // PvT resolution filter
    int32_t vfOn;                   // its switch
    uint32_t preSkip;               // pre-trigger skip, samples
    uint32_t pointsPerDwell;        // PvT capture points
    int32_t capturePts;             // of those, the points the current capture holds
    int32_t trigDelayPts;           // trigger delay in points
    int32_t trigDelayUs;            // and in us
    int32_t trigThresh;             // the last threshold (Q31 magnitude)
    int32_t preTrigFill;            // pre-trigger fill flag
    int32_t preTrigCount;           // and count
    uint16_t points;                // N
    uint16_t filled;                // points filled in the current sweep
    std::unique_ptr<int16_t[]> combTrace;     // levels sent, 0.1 dBm
    std::unique_ptr<int16_t[]> combTraceLpf;  // video average, 0.1 dBm
    uint16_t combLen;               // entries of the two arrays
    int32_t trigMode;
    int32_t hwTrigType, hwTrigState;
    int16_t hwTrigLevel;            // 0.1 dBm
    uint16_t decimation;            // default 1
    uint16_t sendCount;
    int16_t videoAlpha;             // Q15
    int32_t videoAvgMode;           // default 1
    int32_t videoTrigType;
    int16_t videoTrigLevel;         // 0.1 dBm, default -1280
    int32_t videoTrigState;
    int32_t ready;
    int16_t settling;               // Q15, 0x7FFF settled
    int16_t oneMinusAlpha;
    int32_t freqOffset;             // kHz, tuned minus requested centre
    int32_t imageFix;               // default 1
    int32_t imageWidth;             // neighbourhood width in bins (odd)
    smc1reg_t* radio;
    int32_t overloadPrev, overload;
    dspm_blk_t sbBlk[8];            // the snapshot block of each dwell in flight (by dwell record)
};

// What the module uses of the layers around it; unset entries take the engine's own functions.
struct pelmo2Env_t {
    nsiCtx_t* nsi = nullptr;  // the NSI server; null: nothing counted
    // A result record for a connection (0x503 data), false when no message was free.
    bool (*send)(void* self, uint32_t conn, const uint8_t* record, uint32_t length) = nullptr;
    void* self = nullptr;
    // The receiver's level at full scale of the snapshot samples with no gain, 1/128 dBm (RSSI0).
    int16_t rssi0 = 0;
};

struct pelmo2Slot_t {
    pelmo2Inst_t* inst;  // null when free
    int32_t id;          // PELMO2_FREE_ID when free
    uint32_t inUse;
};

struct pelmo2Ctx_t {
    pelmo2Env_t env;
    uint16_t traceLen = PELMO2_TRACE_LEN;
    pelmo2Slot_t slots[PELMO2_SLOTS];
    uint16_t nOpen = 0;
    uint32_t spare[2] = {0, 0};
    std::unique_ptr<uint32_t[]> scratchArea;
    uint32_t* scratch = nullptr;
    uint32_t scratchWords = 0;
    bool callsInstalled = false;
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
};

// The module log "PELMO", kept by the running kernel.
deLog2Module_t* pelmo2Log();

// Context: slots, scratch area (`scratchWords` words), the module log. Null when the scratch
// area cannot be had.
pelmo2Ctx_t* pelmo2Create(const pelmo2Env_t& env, uint32_t scratchWords = PELMO2_SCRATCH_WORDS);
// Ends the context; its streams must have been closed (the engine ended first).
void pelmo2Destroy(pelmo2Ctx_t* ctx);
int pelmo2CtxInit(pelmo2Ctx_t* ctx);
// The engine's plug-in interface over the context.
smcPvStreams_t pelmo2Plugin(pelmo2Ctx_t* ctx);
// SMC L2's start: the log and the call types of the glue in the call manager's table.
void pelmo2Init(pelmo2Ctx_t* ctx, smcEngine_t& engine);

// Slots.
int pelmo2SlotFind(pelmo2Ctx_t* ctx, int32_t id, int* slot);
int pelmo2SlotAlloc(pelmo2Ctx_t* ctx, int32_t id, int* slot);
// The instance of a live PvF or PvT stream with the id on the connection, else null.
pelmo2Inst_t* pelmo2FindInst(pelmo2Ctx_t* ctx, int32_t id, uint32_t conn);

// Instances.
int pelmo2InstInit(pelmo2Ctx_t* ctx, pelmo2Inst_t* inst, int kind);
int pelmo2AllocFftMemory(pelmo2Inst_t* inst, uint16_t size);
void pelmo2TrimInstMemory(pelmo2Inst_t* inst);
void pelmo2InstClose(pelmo2Inst_t* inst);

// Requests (SMC L2 task): the message carries the NSI record with its header in host order.
void pelmo2Request(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg);
void pelmo2PvfOpenReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg);
void pelmo2PvtOpenReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg);
void pelmo2HoldReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg);
void pelmo2ArmReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg);
// Open operations on a request record (network order after its header) of `length` bytes; the
// 24-byte reply is written to `reply`. 1 or a negative status.
int pelmo2PvfOpen(pelmo2Ctx_t* ctx, const uint8_t* req, uint32_t length, uint32_t conn, uint8_t* reply);
int pelmo2PvtOpen(pelmo2Ctx_t* ctx, const uint8_t* req, uint32_t length, uint32_t conn, uint8_t* reply);
// The NSI status of an open result.
uint16_t pelmo2Status(int result);
int pelmo2Hold(pelmo2Inst_t* inst);
// Stream registry callbacks and the schedules' release callbacks.
void pelmo2StrmDelete(smcEngine_t& engine, smc2strm_t* strm);
void pelmo2StrmCtrl(smcEngine_t& engine, smc2strm_t* strm, uint8_t ctrl);
void pelmo2RiuSBClose(smcEngine_t& engine, smc1sched_t* sch);
void pelmo2ProbeRelease(smcEngine_t& engine, smc1sched_t* sch);
int pelmo2Arm(pelmo2Inst_t* inst);

// Request parsing (record in network order after its host-order header).
// The trigger level in 0.1 dBm before it is narrowed goes to `tenths`.
void pelmo2ReadPvF(const uint8_t* req, pelmo2ParamsPvF_t* p, int64_t* tenths);
void pelmo2ReadPvT(const uint8_t* req, pelmo2ParamsPvT_t* p, int64_t* tenths);
void pelmo2PvfParamsShow(const pelmo2ParamsPvF_t* p, const char* label);
void pelmo2PvtParamsShow(const pelmo2ParamsPvT_t* p, const char* label);
void pelmo2PvfInstShow(const pelmo2Inst_t* inst);
void pelmo2PvtInstShow(const pelmo2Inst_t* inst);

// Configuration (resolution of the parameters into a radio configuration).
struct pelmo2RadioLimits_t {
    uint32_t tuneLBE, tuneRBE;   // kHz
    uint32_t bandLBE, bandRBE;   // kHz
    uint32_t rateMHz;
    uint32_t tuneStep;           // kHz
    uint32_t dwellBw;            // kHz
    uint32_t unused;
    uint32_t sampleLimit;        // samples
    uint32_t zero;
    uint32_t dwellLimit;         // us
    int16_t rssi0;
    int16_t gainMax, gainMin;    // 1/128 dB
    int32_t ditherShift;
    smc1reg_t* radio;
};
int pelmo2GetRadioLimits(smcEngine_t& engine, pelmo2RadioLimits_t* lim, uint32_t centre);
int pelmo2PvfConfigure(pelmo2Inst_t* inst, pelmo2ParamsPvF_t* p);
int pelmo2PvtConfigure(pelmo2Inst_t* inst, pelmo2ParamsPvT_t* p);
// Fills the embedded schedule (after Check) and adds it; 1 or -89.
int pelmo2PvfSchedule(pelmo2Inst_t* inst, bool probe);
int pelmo2PvtSchedule(pelmo2Inst_t* inst, bool probe);
void pelmo2PvfRxGeometry(pelmo2Inst_t* inst);
void pelmo2SetTrigParams(pelmo2Inst_t* inst, int32_t trigMode, int32_t hwType, int16_t hwLevel, int32_t vType,
                         int16_t vLevel, uint8_t decimation, int32_t alpha, int32_t avgMode);
void pelmo2SetGain(pelmo2Inst_t* inst, const pelmo2RadioLimits_t* lim, int32_t refAmpDbm);
void pelmo2ResetSweep(pelmo2Inst_t* inst);
uint32_t pelmo2NearestMultiple(uint32_t value, uint32_t step);
uint32_t pelmo2RoundUp(uint32_t value, uint32_t rateKhz);
int64_t pelmo2DivRound(int64_t a, int64_t b);
// The points added or taken off to bring the span to `target` kHz.
void pelmo2PvfFitSpan(pelmo2Inst_t* inst, uint32_t target);

// Dwell intake and pre-processing.
void pelmo2DwellCb(smc2eod_t* rec, smc0dwell_t* dwell);
void pelmo2PvfRxIn(pelmo2Inst_t* inst);
void pelmo2PvtRxIn(pelmo2Inst_t* inst);
void pelmo2InstallCalls(dspmCtx_t& m);
void PvfPreproc_C(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t* in2);
void PvtPreproc_C(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t* in2);
int PvfPreprocCheck(dspm_call_t* call);
int PvtPreprocCheck(dspm_call_t* call);
int PvtPostCheck(dspm_call_t* call);
int PvfPostCheck(dspm_call_t* call);
void pelmo2PvfDcRemove(int16_t* iq, int32_t count, int32_t log2Count);
void pelmo2PvtDcRemove(int32_t count, int16_t* iq);

// The user words of the glue's calls.
struct pelmo2CallWords_t {
    pelmo2Inst_t* inst;
    smc0dwell_t* dwell;
    uint64_t start;      // dwell start, chip ticks
    uint32_t cf;         // dwell centre, kHz
    int16_t gain;        // dwell gain, 1/128 dB
    uint8_t sweepFlags;  // bit 0 first dwell of the sweep, bit 1 last
    uint8_t dwellIdx;
    uint32_t workCount;  // set by the pre hook
    uint32_t ringFirst;  // a PvT capture the card kept in a ring: its first sample's place in the input
    uint32_t keep;       // samples of the input that are the window (0: all)
};
void pelmo2SetWords(dspm_call_t* call, const pelmo2CallWords_t& w);
pelmo2CallWords_t pelmo2Words(const dspm_call_t* call);

// PvF post-processing.
void PvfPost(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t* in2);
void pelmo2PvfProcess(pelmo2Inst_t* inst, int16_t* iq, uint32_t cf, int16_t gain, uint64_t start, uint8_t sweepFlags);
void pelmo2PvfPlace(uint32_t cf, pelmo2Inst_t* inst, int* first, int* count, int32_t* offsetHz, bool firstDwell,
                    bool lastDwell);
void pelmo2PvfViduvuda(pelmo2Inst_t* inst, int16_t* iq);
void pelmo2PvfAssemble(pelmo2Inst_t* inst, int first, int count, int16_t gain);
bool pelmo2PvfTraceComplete(const pelmo2Inst_t* inst);
void pelmo2PvfVideo(pelmo2Inst_t* inst);
void pelmo2SetWindow(pelmo2Inst_t* inst, int32_t kind);
void pelmo2ImageSuppress(pelmo2Inst_t* inst, int16_t* re, int16_t* im);
void pelmo2SpurSmooth(pelmo2Inst_t* inst);
void pelmo2PvfToDbm(pelmo2Inst_t* inst);
bool pelmo2PvfSend(pelmo2Inst_t* inst);
int pelmo2SidSetWindow(pelmo2Ctx_t* ctx, int32_t id, int32_t kind);
int pelmo2SidSetDcRemoval(pelmo2Ctx_t* ctx, int32_t id, int32_t on);
int pelmo2SidSetImageFix(pelmo2Ctx_t* ctx, int32_t id, int32_t on);

// PvT post-processing.
void PvtPost(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t* in2);
void pelmo2PvtProcess(pelmo2Inst_t* inst, int16_t* iq, uint32_t count, int16_t gain, uint64_t start);
// Decimations the pre-processing has filters for (1..10 and 20).
bool pelmo2DecimationSupported(uint32_t dec);
void pelmo2IirFilterIQ(int16_t* out, const int16_t* in, uint32_t count, const pelmo2VideoFilter_t* f);
int pelmo2DesignVideoFilter(uint32_t rateHz, uint32_t cutoffHz, uint32_t order, pelmo2VideoFilter_t* f);
void pelmo2PvtPowers(pelmo2Inst_t* inst, const int16_t* iq);
int32_t pelmo2PvtPointPower(const int16_t* iq, uint32_t count);
bool pelmo2PvtTrigger(pelmo2Inst_t* inst);
int32_t pelmo2PvtTrigThreshold(pelmo2Inst_t* inst);
uint32_t pelmo2PointsToTicks(const pelmo2Inst_t* inst, int32_t points);
uint32_t pelmo2SamplesToTicks(const pelmo2Inst_t* inst, uint64_t samples);
void pelmo2PvtVideo(pelmo2Inst_t* inst);
bool pelmo2PvtSend(pelmo2Inst_t* inst);

// Shared by both paths.
void pelmo2Dither(pelmo2Inst_t* inst, int16_t* iq, uint32_t count);
void pelmo2VideoAvgLog(pelmo2Inst_t* inst);
void pelmo2TrigEval(pelmo2Inst_t* inst, bool (*test)(pelmo2Inst_t* inst));
int32_t pelmo2ToTenths(int32_t x, int n);
void pelmo2Settle(pelmo2Inst_t* inst);
// A level in 0.1 dBm as the result record carries it (1/128 dBm, saturated).
int16_t pelmo2TenthsTo128(int32_t tenths);
