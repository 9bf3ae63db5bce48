#pragma once
// Records of the pulse detector's working store: raw pulses, chirps, the known fixed-band
// transmitters of a dwell and the per-dwell tolerances. Nothing here outlives one dwell.

#include <cstdint>

constexpr int PID_MAX_RAW_PULSES = 9000;
constexpr int PD_SLOTS = PID_MAX_RAW_PULSES / 2;  // raw pulse slots and list capacity
constexpr int PD_MAX_CHIRPS = 10;
constexpr int PD_MAX_FBB = 3;
constexpr int PD_CHECKPOINTS = 18;
constexpr uint32_t PD_RECORD_BYTES = 16;
constexpr uint32_t PD_OFLO_BYTES = PD_SLOTS * PD_RECORD_BYTES;  // 72000: 4500 records or more overflow

// Kinds of raw pulses: 0..3 from the chip; 2 also for pulses built by collapses.
constexpr uint8_t PD_KIND_COLLAPSED = 2;

// A pulse of the working store (56-byte slot). The 802.11 pulses use the same slots with the
// meanings noted in brackets.
struct pdRawPulse_t {
    uint16_t id;          // record position in the dwell, from 1 [running number from 1]
    int16_t nfLPE;        // left edge above the noise floor, Q7 bins [detection type 1 or 2]
    int16_t nfRPE;        // right edge above the noise floor
    int16_t pkLPE;        // left edge of the peak region
    int16_t pkRPE;        // right edge of the peak region
    uint8_t spare0[2];
    int32_t timeStart;    // ticks from the dwell start
    int32_t timeEnd;
    int16_t RefLvl;       // reference level of Energy, 1/128 dB [first detecting record's]
    uint8_t spare1;
    uint8_t Kind;         // 0..3
    int16_t PwrPk;        // peak power, 1/128 dB [that record's level]
    uint8_t spare2[6];
    uint64_t Energy;      // linear energy at RefLvl [0]
    int16_t ExtLPE;       // outer extent of everything merged in
    int16_t ExtRPE;
    int16_t AvgNfLPE;     // noise-floor edges, duration-weighted by merges [position code]
    int16_t AvgNfRPE;
    int16_t AvgPkLPE;     // peak edges, duration-weighted by merges
    int16_t AvgPkRPE;
    uint8_t spare3[4];
};
static_assert(sizeof(pdRawPulse_t) == 56);

// A swept chirp (kind 1) or a reassembled long burst (kind 2), recorded beside its members.
struct pdChirp_t {
    int32_t timeStart;     // start of the first member, ticks from the dwell start
    int32_t timeEnd;       // end of the last member
    uint16_t id;           // first member's id
    int32_t RefTime;       // chirp: start of the second of its first narrow pair; burst: first start
    int32_t RefFreq;       // Q7 bins
    uint16_t Members;      // member pulses
    int16_t RefLvl;        // reference level of Energy
    int16_t PwrPk;         // highest member peak
    uint64_t Energy;       // members' energy at RefLvl
    int16_t PwrMin;        // lowest member peak
    int32_t LoEdge;        // lowest member pkLPE (burst: nfLPE), Q7 bins
    int32_t HiEdge;        // highest member pkRPE (burst: nfRPE)
    int32_t Slope;         // chirp: mean changed-segment slope / 256; else 0
    int16_t NoiseLvl;      // noise level (minus reference for a chirp) at RefTime
    pdRawPulse_t* First;   // first member
    pdRawPulse_t* Last;    // last member
    uint8_t ChirpKind;     // 1 swept chirp, 2 long burst
};

// A known fixed-band transmitter inside the dwell's pulse-detection window (20 bytes on file).
struct pdFbb_t {
    uint32_t type;   // 1 (template 18), 3 (27) or 5 (25)
    int16_t lpe;     // measured low edge, bins relative to the span (may lie outside 0..255)
    int16_t rpe;     // measured high edge
    int16_t lpeP;    // bins of centre - bandwidth / 2 (types 3, 5)
    int16_t rpeP;    // bins of centre + bandwidth / 2 (types 3, 5)
    uint16_t dur;    // on-time, ticks (type 1)
    uint16_t sifs;   // off-time, ticks (type 1)
    int16_t pwrPk;   // power, 1/128 dB (types 3, 5)
};

// Time tolerances of the merge engine (ticks) for one tolerance set.
struct pdTimeTol_t {
    int32_t t4, t30, t40, t60, t9000;
};

// Per-dwell tolerances: the normal and the alternative time set, the extra carrier/chirp
// values and the frequency tolerances by decimation (Q7 bins).
struct pdTol_t {
    pdTimeTol_t norm;
    pdTimeTol_t alt;
    int32_t t60b;   // a further 60 us
    int32_t t30b;   // a second 30 us (back tolerance of merge pass 5)
    int32_t Tol1, Tol2, Tol4, Tol5;
};

// The working store: one instance per detector context, reused for every dwell.
struct pdIntrData_t {
    pdRawPulse_t raw[PD_SLOTS];        // raw pulses from the start, then the 802.11 pulses
    pdRawPulse_t* list[PD_SLOTS];      // the main pulse list
    int32_t numPulsesOut;
    pdRawPulse_t* scratch[4][PD_SLOTS];
    pdChirp_t chirp[PD_MAX_CHIRPS];
    pdChirp_t* chirpList[PD_MAX_CHIRPS];
    int32_t numChirps;
    int32_t numRaw;                    // raw pulses extracted
    int32_t num80211;                  // 802.11 pulses
    int32_t lastBufRecords;            // records of the last chip buffer
    int32_t checkpoint[PD_CHECKPOINTS];
    pdFbb_t fbb[PD_MAX_FBB];
    int32_t numFbb;
    pdTol_t tol;
    uint8_t cwSwitch;                  // carrier switch
    bool haveCarrier;                  // carrier pulse set aside
    pdRawPulse_t carrier;              // the set-aside carrier pulse
    pdRawPulse_t scratchPulse;         // the carrier stage's current piece
    int16_t domLo, domHi;              // dominant band
    // Band of the fixed-band collapse (types 3 and 5), for the occupancy collapse.
    bool fbbBand;
    int fbbMode;                       // 0 below the span, 1 above it, 2 inside
    int32_t fbbLo, fbbHi;              // Q7 bins
    int32_t fbbPl, fbbPr;              // the entry's own band, Q7 bins
    int fbbIndex;                      // entry that gave the band
    bool vetoWalkRan;                  // the type-5 veto walk of the collapse ran
    // Per-dwell values of pdProcess.
    int16_t NF;                        // noise floor, 1/128 dB
    int32_t Tfirst, Tlast, Tvalid;     // valid receive window, ticks
    int32_t rerRising;                 // rising receive-valid edges of the scan
    int16_t rerMaxLvl;                 // highest valid level of the scan
};
