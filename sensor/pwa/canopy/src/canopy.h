#pragma once
// The Canopy classifier: fixed-wireless bursts whose short spectrum shows two peaks 16 bins
// (10 MHz) apart, or one dominant peak, repeating on a 2.5 ms frame grid, reported as template 34.
// Candidate pulses go through engine program 15 (canopy_spectrum.h); its completion runs the peak
// test and matches, confirms or creates the transmitter. Pulses with the two-tone signature, or of
// the one-peak form (the other tone a line 10 MHz off, under the dominant one), carry this kind's
// template id from then on, so the periodic-transmitter search leaves them alone. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

constexpr int32_t CANOPY_TMPL = 34;
constexpr uint64_t CANOPY_FRAME = 100000;  // frame grid, chip ticks

// The classifier's own values in a Canopy instance.
struct canopyInstData_t {
    uint64_t lastAligned;   // time of the last frame-aligned pulse
    uint64_t lastTwoPeak;   // time of the last two-peak pulse
    uint64_t recent[4];     // times of its last bursts at its frequency, newest first
    uint16_t nStrong;       // strong (two-peak, wide) detections
    uint16_t nNoAlign;      // detections without alignment
    uint16_t nConfirm;      // two-peak confirmations
    int16_t demandAsked;    // a demanded dwell was asked in this dwell
    uint16_t updated;       // 1 after an update; counts one-peak detections
    uint16_t nPaired;       // one-peak detections with the other tone's record beside them
};

struct smcEngine_t;

struct canopyCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    smc2plistHdr_t* list = nullptr;     // the Canopy pulse list
    uint32_t nCalls = 0;                // calls submitted (diagnostics)
    const pdPulse_t* hooked = nullptr;  // the pulse the list's add hook last saw
    dspm_blk_t sbBlk[8] = {};           // each dwell record's snapshot block as the call manager reads it
};

classKind_t canopyKind(canopyCtx_t* ctx);
canopyCtx_t* canopyCreate();
void canopyDestroy(canopyCtx_t* ctx);

void canopyInit(canopyCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void canopyDwell(canopyCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline canopyCtx_t& canopyOf(const smc2plistHdr_t* list) { return *static_cast<canopyCtx_t*>(list->Self); }
void canopyAddPulse(smc2plistHdr_t* list, void* entry);
void canopyDone(dspm_call_t* call);
// The window list of a pulse: segment bounds as dwell sample indices (the first is the sample
// at the pulse start); returns the number of positions (even, at most 16).
int canopySegments(uint32_t* positions, const pdPulse_t* pulse);

// The pulse filter of a dwell's candidates.
bool canopyCandidate(const pdPulse_t* p);
// Frame alignment of a pulse at `t` against a reference time (|r| <= 200 ticks, within 1.5e6).
bool canopyAligned(uint64_t t, uint64_t ref);
// The peak test's verdict on a pulse, as the completion applies it (exposed for tests).
struct canopyResult_t {
    bool detected = false;
    bool twoPeak = false;
    bool onePeakMark = false;
    uint32_t sepKhz = 0;
    bool lines = false;  // the deciding sub-spectrum's peak and partner both stand as lines
    // The deciding sub-spectrum's lower and upper line, kHz from the analysed centre (by default
    // the tones of a sender centred there).
    int32_t lowKhz = -5000, highKhz = 5000;
};
void canopyApply(canopyCtx_t& ctx, pdPulse_t* p, const canopyResult_t& r);
// The verdict on program 15's result words: that of the last record over the level, two-peak
// only when that record's peaks are lines and at least a third of the records over the level show
// the same two lines.
canopyResult_t canopyRecords(const uint16_t* words, int count);
// A candidate pulse whose spectrum was never looked at (no list entry, call refused or aborted):
// in the band or on a tone of a transmitter that has shown the two-tone signature it is still
// attributed to this kind, and the transmitter counts as seen in that dwell.
void canopyUnanalysed(const classCtx_t& framework, pdPulse_t* p);
