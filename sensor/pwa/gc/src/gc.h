#pragma once
// The GC classifiers: continuous signals that fill a dwell become waveform transmitters (template
// 25); a video test on their samples (gc_video.h) turns one that shows a television line period
// into a video sender (27); the microwave-oven analysis (gc_mic.h) feeds one oven transmitter
// (8). Both mark the pulses that lie in the band of a known transmitter with its template, so
// later classifiers leave them alone. SMC L2 task only.

#include <cstdint>
#include <vector>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

constexpr int32_t GC_TMPL_MWO = 8;
constexpr int32_t GC_TMPL_WFORM = 25;
constexpr int32_t GC_TMPL_VIDEO = 27;
constexpr uint32_t GC_TAG_VIDEO = 258;  // a pulse's pending video call

// The GC classifier's own values in a waveform or video instance.
struct gcInstData_t {
    uint64_t lastUnclipped;  // time of the last unclipped pulse
    uint64_t lastTest;       // time of the pulse of the last completed video test
    uint16_t updated;        // CF/BW/Pwr were taken from a pulse
    uint16_t nTests;         // video tests started (at most 10)
    uint16_t nPulses;        // pulses of a candidate
    uint16_t nWide;          // wide pulses of a candidate
    uint16_t noModRun;       // video tests in a row without modulation
    uint16_t modCount;       // video tests with modulation
};

// The oven instance's own values: the carrier measured by the last few detections, and when
// the last few whole bursts peaked.
struct gcMwoData_t {
    static constexpr int kKept = 5;
    static constexpr int kBursts = 8;
    uint32_t centre[kKept];  // kHz
    uint32_t span[kKept];
    uint8_t count;  // kept so far, up to kKept
    uint8_t next;   // where the next one goes
    uint8_t nBursts;    // burst middles kept so far, up to kBursts
    uint8_t nextBurst;  // where the next one goes
    uint64_t burstMid[kBursts];  // chip time of each burst's middle
};

// What a video call's tag carries.
struct gcTagData_t {
    dspm_call_t* Call;   // the pending call, null once finished
    class_inst_t* Inst;  // the tested instance
};
gcTagData_t* gcTag(smc2plistTag_t* tag);

struct smcEngine_t;

struct gcCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    smc2plistHdr_t* list = nullptr;     // the GC pulse list
    smc2plistHdr_t* micList = nullptr;  // the microwave-oven pulse list (gc_mic.h)
    // Video tests: by the time since the last one (ticks, ascending) the call priority.
    uint64_t vidInterval[8] = {};
    uint8_t vidPri[8] = {};
    uint8_t vidFirstPri = 5;            // the first test of a new transmitter
    int32_t vidStart = 5000;            // window start after the pulse start, quarter sample-rate codes
    int32_t vidLength = 2500;           // window length, likewise
    int32_t nVideoCalls = 0;            // video calls in flight
    std::vector<int16_t> videoScratch = std::vector<int16_t>(0x7F000);  // the line-period test's working area
    // Oven analysis: by the time since the oven was last seen (ticks, ascending) the priority.
    uint64_t mwoInterval[8] = {};
    uint8_t mwoPri[8] = {};
    int32_t nMicCalls = 0;              // oven calls in flight
    dspm_blk_t sbBlk[8] = {};           // each dwell record's snapshot block as the call manager reads it
    uint32_t nMicBlocks = 0;            // descriptor blocks taken (diagnostics)
    // A weak oven's burst found as pieces (gc_mic.h): while its first piece is added to the oven
    // list, the burst the analysis covers.
    const pdPulse_t* micBurstOf = nullptr;
    pdPulse_t micBurst = {};
};

classKind_t gcKind(gcCtx_t* ctx);
gcCtx_t* gcCreate();
void gcDestroy(gcCtx_t* ctx);

void gcInit(gcCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void gcDwell(gcCtx_t& c, smc0dwell_t* dwell);
void gcInstDwell(gcCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline gcCtx_t& gcOf(const smc2plistHdr_t* list) { return *static_cast<gcCtx_t*>(list->Self); }
void gcAddPulse(smc2plistHdr_t* list, void* entry);
void gcTagGone(smc2plistHdr_t* list, void* tag);
bool gcVideoCall(smc2plistHdr_t* list, smc2plistEnt_t* entry, class_inst_t* inst, int pri);
void gcVideoDone(dspm_call_t* call);
// The GC match test of a pulse against an instance (types 0..4).
bool gcMatch(const class_inst_t* inst, const pdPulse_t* pulse, int type);
// The carrier's lowest and highest frequency over an analysed burst, as its track measured them
// (kHz); 0 when the track gave none.
struct gcMwoTone_t {
    uint32_t lo = 0, hi = 0;
    uint64_t mid = 0;  // chip time of the burst's middle, where its course peaks; 0 when none
};
// The oven analysis' verdict on a pulse: count >= 1 is a detection; the pulse carries its tone
// range in FreqLo/FreqHi (widened by everything the detector put in the pulse), `tone` what the
// track measured of the carrier itself. A candidate comes up at its eighth detection, or at the
// fourth burst whose middle falls on one mains grid with three earlier ones (gcMainsLocked).
void mwoDone(classCtx_t& framework, smcEngine_t& engine, int count, pdPulse_t* pulse, const gcMwoTone_t& tone = {});

// Whether the burst peaking at chip time `last` and at least three of the n earlier middles
// `mids` recur on one mains grid: 50 or 60 Hz within 0.2 %, within 0.4 ms, at most 5 s back.
bool gcMainsLocked(const uint64_t* mids, int n, uint64_t last);

// The oven analysis' priority for a known oven last seen `since` ticks ago.
int gcMwoPriority(const gcCtx_t& c, uint64_t since);
// The pulse-detection window of a dwell, kHz.
void gcWindow(const smc0dwell_t* d, int64_t* lo, int64_t* hi);
// Adds a dwell to an instance's observation time, halving the sums when they grow too large.
void gcObserve(const classCtx_t& cls, class_inst_t* inst, const smc0dwell_t* d);
