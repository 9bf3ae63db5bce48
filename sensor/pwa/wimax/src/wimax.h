#pragma once
// The WiMAX classifier: OFDM bursts recognised by the correlation their cyclic prefix makes at the
// lag of one useful symbol (engine program 14, wimax_corr.h), reported as template 36 ("WMXM",
// classes 1, 3, 4) or 37 ("WMXF", classes 0, 2/6). Each call tests one variant's lag set; an
// instance rotates its variant until its votes lock one. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

constexpr int32_t WIMAX_TMPL_M = 36;
constexpr int32_t WIMAX_TMPL_F = 37;

// The classifier's own values in a WiMAX instance.
struct wimaxInstData_t {
    int16_t locked;    // the variant is fixed
    int16_t variant;   // 0..3
    int16_t votes[4];  // net votes per variant
};

struct smcEngine_t;

struct wimaxCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    smc2plistHdr_t* list = nullptr;  // the WiMAX pulse list
    uint32_t variantCounter = 0;     // advanced once per dwell with a WiMAX-like pulse
    dspm_blk_t sbBlk[8] = {};        // each dwell record's snapshot block as the call manager reads it
    wimaxWork_t work;                // the correlator's storage
};

classKind_t wimaxKind(wimaxCtx_t* ctx);
wimaxCtx_t* wimaxCreate();
void wimaxDestroy(wimaxCtx_t* ctx);

void wimaxInit(wimaxCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void wimaxDwell(wimaxCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline wimaxCtx_t& wimaxOf(const smc2plistHdr_t* list) { return *static_cast<wimaxCtx_t*>(list->Self); }
void wimaxAddPulse(smc2plistHdr_t* list, void* entry);
void wimaxDone(dspm_call_t* call);
void wimaxDwellFree(wimaxCtx_t& c, smc0dwell_t* dwell);

// The dwell's candidate filter.
bool wimaxCandidate(const smc0dwell_t* d, const pdPulse_t* p);
// The variant a call for the pulse takes (advancing an unlocked instance's); sets *locked.
int wimaxCallVariant(const wimaxCtx_t& c, const pdPulse_t* p, int* locked);
// The class decision on a result (R, then K/E pairs of the variant's lags): O = 1..5, 0 none.
int wimaxClassify(const uint32_t* result, int variant, uint32_t bwKhz);
// One vote of a detection of class O for an unlocked instance.
void wimaxVote(class_inst_t* inst, int O);
// Counts a detection of class O of the pulse: matches, votes, confirms or creates.
void wimaxDetected(classCtx_t& framework, smcEngine_t& engine, pdPulse_t* p, int O, int variant);
