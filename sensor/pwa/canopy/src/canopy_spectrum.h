#pragma once
// Engine program 15 as a host routine: short spectra of a pulse's receive-valid segments (mixed to
// the pulse centre, reduced to the 20 MHz grid, 32-bin power spectra averaged over four blocks, two
// sub-spectra per record), and the two-peak test the classifier runs on each sub-spectrum.

#include <cstdint>

struct dspmCtx_t;

struct dspm_call_t;

constexpr uint8_t CANOPY_PROG = 15;
constexpr int CANOPY_MAXPOS = 16;    // segment positions
constexpr int CANOPY_MAXREC = 8;     // result records
constexpr int CANOPY_RECWORDS = 70;  // header, level, 4 spare, 2 x 32 bins
constexpr int CANOPY_BINS = 32;
constexpr int CANOPY_BLOCKS = 4;     // blocks averaged into a sub-spectrum
constexpr int CANOPY_TAIL = 160;     // samples read past the last position

// Parameters of program 15 in a call's Param words.
struct canopyParams_t {
    int32_t offset;        // pulse centre minus dwell centre, kHz
    uint32_t span;         // dwell span (its sample rate), kHz
    uint32_t subSpectra;   // per record (2)
    uint32_t exponent;     // bins = 1 << exponent (5)
    uint32_t dec;          // span / 20000, at least 1
    uint32_t nSeg;         // segments (positions / 2)
    uint32_t minLevel;     // records below this level are not written (400)
    uint32_t spare;        // 37
    uint32_t pos[CANOPY_MAXPOS];  // segment bounds, samples from the first position
};
canopyParams_t* canopyParams(dspm_call_t* call);
const canopyParams_t* canopyParams(const dspm_call_t* call);

void canopySpectrumInit(dspmCtx_t& m);
int canopyPre(dspm_call_t* call);
// The analysis' parameter block (26 words): mode = decimation, one block per segment, 2^exponent
// bins repeated over the averaged blocks, the level floor and the spare word; both work bytes 0.
int canopyFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Input samples (slot 0), result records (slot 2, 16-bit words ended by 0xFFFF).
void canopyHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The result of the peak test on one sub-spectrum.
struct canopyPeak_t {
    bool detected = false;
    bool twoPeak = false;
    bool onePeak = false;   // sets the pulse's one-peak mark
    int l = 0, o = 0;       // peak and partner bins
    uint32_t v = 0, m = 0;  // their sums
    uint32_t sepKhz = 0;    // separation of the peaks
    bool lines = false;     // both peaks stand clear of the bins three away on either side
};
// The two-peak test of a sub-spectrum of 32 bins against the record level `level`.
canopyPeak_t canopyPeakTest(const uint16_t* bins, uint32_t level);
