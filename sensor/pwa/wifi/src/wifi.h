#pragma once
// The Wi-Fi classifier: 802.11 transmissions among a dwell's pulses, recognised by the preamble
// detector (program 6) and the offset estimator (program 7) run as host routines, matched against
// the 802.11 channel table and counted into one network instance per channel and kind
// (templates 29 "WiFi_norm", 30 "WiFi_iq", 31 "WiFi_chan", 32 "WiFi_sg"); a per-dwell upkeep
// ages the networks by how much of their channel each dwell covered. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

struct dspm_call_t;

// Program numbers of the call manager's table.
constexpr uint8_t WIFI_PROG_DETECT = 6;
constexpr uint8_t WIFI_PROG_OFFSET = 7;

constexpr int WIFI_PULSE_PRI = 3;

// A Wi-Fi call's parameters in its Param words.
struct pwaWiFiParams_t {
    uint64_t start;       // window start, absolute ticks
    int32_t offsetKhz;    // analysis centre minus dwell centre, kHz
    int32_t F;            // frequency word of the analysis centre
    uint32_t rate;        // R: the dwell's sample rate, kHz
    uint32_t dec;         // decimation (1 full rate, 2)
    uint32_t blocks;      // 1: the preamble lies in the window; 22: it may not
    int32_t offset;       // where the long field is expected, 20 Msample/s units
    uint32_t threshold;   // detection threshold: the preamble's least power, sample words squared
    int32_t searchLen;    // positions searched, 20 Msample/s units
    uint32_t flags;       // 1: short search, 2: always
    int32_t inFirst;      // the window's first sample in the snapshot buffer
    int32_t inCount;      // its samples
    int32_t stopLoKhz;    // a known continuous sender's band the analysis leaves out, kHz from the
    int32_t stopHiKhz;    // dwell centre (equal: none)
    uint8_t inWidth;      // bits per I or Q value
    uint8_t dwellIndex;   // the dwell record holding the buffer
    // The detector's results.
    int32_t type;         // 1..5, 0 none
    int32_t quality;      // 0..255
    int16_t e;            // coarse offset
    int16_t refine;       // refinement word
    int16_t level;        // preamble level, LSB
    int32_t ltfAt;        // long field's first sample in the window, -1 none
    int16_t wide;         // type 2: 1 when the packet's data fills a 40 MHz channel, centred
    int16_t wideKhz;      // this many kHz from the analysis centre
    // The offset estimator's words.
    int16_t step;         // hypothesis step, width / 32768
    int16_t startWord;    // first hypothesis
    int32_t nWords;       // output words (two per entry)
    int16_t levelWord;    // level brought into 1024..8192
    int16_t levelExp;     // factors of 4 taken out of it
    uint16_t const2;      // the type's second-stage constant
    int32_t repeated;     // the neighbouring-half test
};

struct smcEngine_t;

struct wifiCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    smc2plistHdr_t* list = nullptr;  // the Wi-Fi pulse list
    int32_t nDetect = 0;             // outstanding detector calls
    int32_t nOffset = 0;             // outstanding offset calls
    dspm_blk_t sbBlk[8] = {};        // each dwell record's snapshot block as the call manager reads it
    uint32_t dropped = 0;            // transmissions lost to a full pool
};

// The classifier's framework slot (self: its context).
classKind_t wifiKind(wifiCtx_t* ctx);
wifiCtx_t* wifiCreate();
void wifiDestroy(wifiCtx_t* ctx);

void pwaWifiInit(wifiCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void pwaWifiDwell(wifiCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline wifiCtx_t& wifiOf(const smc2plistHdr_t* list) { return *static_cast<wifiCtx_t*>(list->Self); }
void wifiAddPulse(smc2plistHdr_t* list, void* entry);
void wifiDetectDone(dspm_call_t* call);
void wifiOffsetDone(dspm_call_t* call);

// Parameter routines: the analysis centre of the detector call, the offset call's pre hook (0
// accepts) and its level words.
void wifiDetectFill(dspm_call_t* call, const pdPulse_t* pulse, const smc0dwell_t* dwell);
int wifiOffsetPre(dspm_call_t* call);
void wifiOffsetFill(pwaWiFiParams_t* p, int32_t detectorLevel, int32_t quality);
// The offset call's hypothesis words from the detector's type, e and refinement.
void wifiOffsetSetup(pwaWiFiParams_t* p);
pwaWiFiParams_t* wifiParams(dspm_call_t* call);

// The programs as host routines: input, output 2, output 1.
void wifiDetectHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
void wifiOffsetHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The analysis centre (kHz from the dwell centre) for a pulse: at least 2.5 MHz (4 MHz for
// pulses 8 MHz wide or more) from the dwell centre, at most (R - 5 MHz) / 2.
int32_t wifiAnalysisOffset(int32_t pulseOffsetKhz, int32_t pulseBwKhz, uint32_t rateKhz);
// The band of an up waveform or video sender (templates 25, 27) that overlaps the dwell's band but
// not the pulse's centre, widened by 1 MHz each side, as kHz from the dwell centre; lo = hi = 0
// when there is none.
void wifiStopBand(const classCtx_t& framework, const pdPulse_t* pulse, const smc0dwell_t* dwell, int32_t* lo, int32_t* hi);
// Rounding half away from zero of num / den (den > 0).
int64_t wifiRoundDiv(int64_t num, int64_t den);

// The type-3 pattern of an offset result (54 entries of P, -, position, Q): 0 none, else 1..5.
int wifiType3Pattern(const int16_t* entries, int t, uint32_t rateKhz);
// The factor word of a type and pattern at a rate.
int32_t wifiPhi(int type, int pattern, uint32_t rateKhz);

struct wifiOffsetResult_t {
    int t = 0;            // best entry
    int k = 0;            // its place in its half
    uint32_t flags = 0;   // bit 0 second half, bit 1 not distinct, bit 2 weak
    int32_t p = 0;        // hypothesis word of the best entry
};
// Evaluates the estimator's entries (2 x half of them) as the completion does.
wifiOffsetResult_t wifiOffsetEval(const int16_t* entries, int half, int type, int16_t step, int16_t start, uint16_t const2,
                                  uint32_t rateKhz, int32_t pulseBwKhz);

void class_WifiCall(wifiCtx_t& c, pdPulse_t* pulse, uint32_t cf, uint32_t width, int type, int uncertain);
void class_WifiNetDwell(wifiCtx_t& c, smc0dwell_t* dwell);

// A network's values of the classifier's own.
struct wifiInstData_t {
    uint64_t watched;  // the beacon interval's slices the dwells over its channel watched since its last frame
    uint32_t covering;  // dwells over its whole channel,
    uint32_t seen;      // those of them that held a frame of it,
    uint32_t missed;    // and those since its last frame
};
// Whether a network seen in `seen` of `covering` dwells over its whole channel is unlikely (under
// one chance in 100,000) to have sent in the last `missed` of them, in a row, without a frame seen.
bool wifiMissedTooLong(uint32_t seen, uint32_t covering, uint32_t missed);
// The slices of the beacon interval (64 of 1.6 ms, 102.4 ms a round) a dwell of `us`
// microseconds that starts at `startUs` reaches into: bit k for the k-th slice of the interval.
// (A short dwell marks the slice it lies in: it must never leave a network that has gone up.)
uint64_t wifiSlicesWatched(uint64_t startUs, uint64_t us);
