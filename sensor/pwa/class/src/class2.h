#pragma once
// The classification framework: the daemon's entry into classification. It creates the pools
// every classifier shares, runs the classifier kinds in their fixed order on every finished
// dwell, turns a transmitter instance into the fields of its device event, tells the pulse
// detector which fixed-band transmitters lie in a dwell, and drops instances whose band is no
// longer monitored. SMC L2 task only (the call manager's hooks run there too).

#include <cstdint>
#include <vector>

#include "sensor/pid/src/pd_types.h"
#include "sensor/pwa/class/src/class_inst.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/smc/smc_plugins.h"

struct smc0dwell_t;
struct dspm_call_t;
struct dspmCtx_t;
struct classCtx_t;
struct halCtx_t;

// One classifier kind as the framework runs it. Unset entries are skipped.
struct classKind_t {
    void* self = nullptr;
    void (*destroy)(void* self) = nullptr;  // at the framework's end: the kind's context goes
    // At class_Init, in the fixed order: the kind works in this framework, on this engine.
    void (*init)(void* self, classCtx_t& framework, smcEngine_t& engine) = nullptr;
    void (*hwInit)(void* self) = nullptr;                     // the chip's start-up (radar)
    void (*dwell)(void* self, smc0dwell_t* dwell) = nullptr;  // the kind's per-dwell step
    void (*dwell2)(void* self, smc0dwell_t* dwell) = nullptr; // second step: GC instances, 802.11 networks
    void (*dwellFree)(void* self, smc0dwell_t* dwell) = nullptr;  // a dwell's final release
    // Template 33 only: the radar kind fills its own event fields.
    void (*evtFields)(void* self, class_inst_t* inst, class_evtFields_t* fields, char* logLine, int cap) = nullptr;
};

// The kinds in the framework's slots. Dwell order: radar (time-domain dwells), then on dwells
// with pulse detection gc, wimax, canopy; not on demanded dwells: kfh, gc.dwell2, wifi, jam,
// wifi.dwell2. Release order: gpff, jam, wimax. Init order: gc, gpff, kfh, wifi, jam, wimax,
// canopy, radar.
struct classKinds_t {
    classKind_t radar;
    classKind_t gc;
    classKind_t gpff;
    classKind_t kfh;
    classKind_t wifi;
    classKind_t jam;
    classKind_t wimax;
    classKind_t canopy;
};

// Stage codes written to the trace byte before each kind runs.
constexpr uint8_t CLASS_STAGE_RADAR = 0x79;
constexpr uint8_t CLASS_STAGE_GC = 0x70;
constexpr uint8_t CLASS_STAGE_WIMAX = 0x77;
constexpr uint8_t CLASS_STAGE_CANOPY = 0x78;
constexpr uint8_t CLASS_STAGE_KFH = 0x72;
constexpr uint8_t CLASS_STAGE_GCINST = 0x73;
constexpr uint8_t CLASS_STAGE_WIFI = 0x74;
constexpr uint8_t CLASS_STAGE_JAM = 0x75;
constexpr uint8_t CLASS_STAGE_WIFINET = 0x76;
constexpr uint8_t CLASS_STAGE_GPFF = 0x71;

// The "Class" module log's levels (0 errors and triage, 1 triage, 2 instances, up to 9 detail).
constexpr int CLASS_LOG_ERR = 0;
constexpr int CLASS_LOG_TRIAGE = 1;
constexpr int CLASS_LOG_INST = 2;
constexpr int CLASS_LOG_TRACE = 3;  // routine per-pulse tracing, off by default

// Engine-call records from request to completion. The engine's programs run here as host routines
// that complete a call only after the SMC L2 task's next pass (tens of milliseconds, where the
// card's engine takes microseconds), so at the card's full dwell rate more calls wait at once:
// with 256, the FSK analyses of a busy hopping band took every record and triage cancelled the
// lower-priority kinds' calls (a Wi-Fi access point went Down between its frames' analyses).
constexpr int CLASS_NCALLS = 1024;

// The pulses of one dwell record that a kind could not analyse under load.
struct classUnanalysed_t {
    const smc0dwell_t* dwell = nullptr;
    uint32_t nr = 0;  // the dwell's number when they were marked
    std::vector<const pdPulse_t*> pulses;
};

struct classCtx_t {
    classKinds_t kinds;
    smc0pool_t pool_L2_INST{};
    smc0pool_t pool_L2_XGRP{};
    smc0pool_t pool_L2_CALLS{};
    class_inst_t* instHead = nullptr;  // oldest
    class_inst_t* instTail = nullptr;
    int nInst = 0;
    bool inited = false;
    classUnanalysed_t unanalysed[8];  // by dwell record
    dspmCtx_t* dspm = nullptr;        // the engine's call manager (class_Init): triage cancels its calls
    halCtx_t* hal = nullptr;          // the engine's chip layer (class_Init): its L2 pools and trace bytes
    smc0poolV_t* chipPools[2] = {};   // the chip layer's pools whose triage it took (class_Init)
};

// Creates a framework with its kinds, whose contexts it owns from now on; its owner ends it
// with classDestroy.
classCtx_t* classCreate(const classKinds_t& kinds);
// Ends a framework (null: nothing): its kinds end, last started first, then its pools go back.
void classDestroy(classCtx_t* ctx);
// The "Class" module log (process-wide).
deLog2Module_t* class_Log();

// The engine's plug-in and the pulse detector's known-transmitter hook (self: the framework).
smcClassifiers_t classPlugin(classCtx_t* ctx);
int classKnownXmits(void* self, smc0dwell_t* dwell, pdFbb_t* items);

// The framework's operations (also reachable through the plug-in).
void class_Init(classCtx_t& c, smcEngine_t& engine);
void class_HwInit(const classCtx_t& c);
void class_Dwell(const classCtx_t& c, smc0dwell_t* dwell);
void class_DwellFree(classCtx_t& c, smc0dwell_t* dwell);
void class_EvtFields(const classCtx_t& c, class_xmit_t* xmit, class_evtFields_t* fields, char* logLine, int cap);
void class_DoneXmit(classCtx_t& c, class_xmit_t* xmit);
void class_DoneXgrp(classCtx_t& c, class_xgrp_t* grp);
void class_SchCancelled(classCtx_t& c, smcEngine_t& engine);
int class_PdKnownXmits(const classCtx_t& c, smc0dwell_t* dwell, pdFbb_t* items);
void class_DspmIdle();

// Engine-call records (L2_CALLS): a zeroed call, or null when the pool is short after triage.
dspm_call_t* class_CallAlloc(classCtx_t& c, int pri);
// True when the call's record is an L2_CALLS block of a started framework (the call manager's
// free hook asks).
bool class_CallOwned(const classCtx_t* c, const dspm_call_t* call);
void class_CallFree(classCtx_t& c, dspm_call_t* call);

// Triage hooks: (the framework, requester priority, need); 1: try again, 0: nothing freed.
int pentTriage(void* self, int pri, int need);
int phdrTriage(void* self, int pri, int need);
int tagsTriage(void* self, int pri, int need);
int callsTriage(void* self, int pri, int need);
int class_HostTriage(void* self, int pri, uint32_t need);
int class_ZurnTriage(void* self, int pri, uint32_t need);

// A pulse a kind could not analyse yet because its list entry or engine call was shed under load:
// it may be that kind's, so a kind that takes unclaimed pulses at the dwell's release leaves it
// alone. The marks last until that dwell's release.
void class_MarkUnanalysed(classCtx_t& c, const pdPulse_t* p);
bool class_Unanalysed(const classCtx_t& c, const pdPulse_t* p);

// The stage byte the engine's dump shows.
void class_Stage(const classCtx_t& c, uint8_t code);
