#pragma once
// The GPFF classifier: transmitters that send pulses of steady length at a fixed period on a
// fixed frequency (template 18). At each dwell's release, long unclaimed pulses are offered to
// the known GPFF instances (a phase-locked loop on their arrival times); the others are collected
// per frequency into candidate lists, and a list of 64 pulses is searched for a repeating
// interval, which creates instances. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/smc/smc2_plist.h"

constexpr int32_t GPFF_TMPL = 18;
constexpr int GPFF_LIST_MAX = 99;  // entries of a candidate list
constexpr int GPFF_NLISTS = 256;   // candidate lists

// One collected pulse.
struct gpffEntry_t {
    uint64_t t;     // start, ticks
    uint32_t dur;   // duration, ticks
    uint8_t pad[4];
};

// A candidate list's body (L2_GPFF_PLST block).
struct gpffBody_t {
    uint16_t n;                    // entries
    uint16_t nDwell;               // entries added in the current dwell
    gpffEntry_t e[GPFF_LIST_MAX];  // the pulses, oldest first
    uint32_t hold;                 // non-zero: not searched
    uint32_t cf;                   // centre, kHz
    uint32_t bw;                   // the smallest pulse bandwidth seen, kHz
    int16_t pwr;                   // power of the first pulse, 1/128 dB
    uint32_t dwellNr;              // dwell number at creation
    uint64_t created;              // time of the first pulse, ticks
};

// A candidate list's header (L2_GPFF_PLLST block).
struct gpffHdr_t {
    gpffHdr_t* self[2];  // links to itself while handed out
    gpffHdr_t* next;     // the chain
    gpffBody_t* body;
};

// GPFF's own values in an instance.
struct gpffInstData_t {
    uint16_t confirm;      // release confirmations of a candidate
    uint16_t updated;      // CF/BW/Pwr were taken from an unclipped pulse
    uint16_t demandAsked;  // a demanded dwell was asked for in this dwell
};

struct smcEngine_t;

struct gpffCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;  // the monitoring engine, given at SMC L2's start
    smc2plistHdr_t* list = nullptr;  // the GPFF pulse list
    smc0pool_t pool_PLLST{};         // L2_GPFF_PLLST: headers
    smc0pool_t pool_PLST{};          // L2_GPFF_PLST: bodies
    gpffHdr_t* head = nullptr;       // candidate lists, oldest first
    gpffHdr_t* tail = nullptr;
    int count = 0;
    int startSize = 64;              // entries that start a search
    uint32_t perTol = 600;           // period tolerance, ticks
    smc0dwell_t* dwell = nullptr;    // the dwell being released
    bool inited = false;
};

classKind_t gpffKind(gpffCtx_t* ctx);
gpffCtx_t* gpffCreate();
void gpffDestroy(gpffCtx_t* ctx);

void gpffInit(gpffCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void gpffDwellFree(gpffCtx_t& c, smc0dwell_t* dwell);
// The classifier whose pulse list this is.
inline gpffCtx_t& gpffOf(const smc2plistHdr_t* list) { return *static_cast<gpffCtx_t*>(list->Self); }
// The phase-locked loop on one arrival: true when locked; `residual` gets the phase error.
bool gpffPll(class_inst_t* inst, uint64_t t, int32_t* residual, uint32_t tolerance);
bool gpffTrack(smc2plistHdr_t* list, smc2plistEnt_t* entry);
void gpffPulse(smc2plistHdr_t* list, smc2plistEnt_t* entry);
// The interval search on a list of at least 64 entries; creates instances.
void gpffStart(classCtx_t& framework, smcEngine_t& engine, gpffBody_t* body);
