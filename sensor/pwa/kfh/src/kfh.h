#pragma once
// The FSK and frequency-hopping classifier: screens each dwell's pulses into one pulse list per
// kind, keeps the observation statistics and time-outs of its instances, and turns the analysed
// pulses (kfh_calls.h) into Bluetooth, BTi, 802.11 FH, DECT, ZigBee and game-controller
// transmitters. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/kfh_tag.h"
#include "sensor/src/dspm/dspm_main.h"

struct smcEngine_t;

struct kfhCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    kfhKind_t kinds[KFH_NKIND];   // BT, DECT, BTi, FH, Xbox, ZB
    smc2plistHdr_t* lists[KFH_NKIND];
    int32_t nRxCalls = 0;         // outstanding FSK receive calls
    int32_t nCorrCalls = 0;       // outstanding correlation calls
    int32_t nResampCalls = 0;     // outstanding resample calls
};

// The classifier's framework slot (self: its context).
classKind_t kfhKind(kfhCtx_t* ctx);
kfhCtx_t* kfhCreate();
void kfhDestroy(kfhCtx_t* ctx);

void kfhInit(kfhCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void kfhDwell(kfhCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline kfhCtx_t& kfhOf(const smc2plistHdr_t* list) { return *static_cast<kfhCtx_t*>(list->Self); }
void kfhListAddPulse(smc2plistHdr_t* list, void* entry);
void kfhListDelTag(smc2plistHdr_t* list, void* tag);
void kfhClassify(smc2plistHdr_t* list, pdPulse_t* pulse);

// Screening: does the pulse fit the kind's bandwidth, duration and frequencies?
bool kfhQualifies(const kfhKind_t& kind, const pdPulse_t& pulse);
// The kind whose pulse list this is, or null.
kfhKind_t* kfhKindOfList(const smc2plistHdr_t* list);
kfhKind_t* kfhKindOf(kfhCtx_t& c, uint32_t tmpl);

// DECT timing tracker: moves the instance's period grid towards the pulse time.
void kfhPll(class_inst_t* inst, uint64_t t, int32_t* err, uint32_t tol);
// True when the pulse lies within factor x the period tolerance of the instance's grid.
bool kfhPhaseOk(const class_inst_t* inst, const pdPulse_t* pulse, uint32_t factor);
// Differing bits of two address pairs when at most `max`; -1 when over or a first word is 0.
int kfhAddrDist(const uint32_t a[2], const uint32_t b[2], int max);
// The claim limiter (DECT, Xbox): true when the limiter ended early (the pulse is not counted).
bool kfhClaimLimit(kfhKind_t* kind, pdPulse_t* pulse, const kfhTagData_t* tag);
