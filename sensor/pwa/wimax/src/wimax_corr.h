#pragma once
// Engine program 14 as a host routine: the cyclic-prefix correlator. For each lag it asks for,
// the products x[n] x*[n + Tu] of a pulse's samples (Tu the lag's useful-symbol length) are
// folded onto the lag's symbol period and summed over a window of the guard's length, at the
// phase where the normalised correlation peaks; an OFDM burst of that profile correlates almost
// fully there, noise and other profiles do not, a carrier correlates at every lag.

#include <complex>
#include <cstdint>
#include <vector>

struct dspmCtx_t;

struct dspm_call_t;

constexpr uint8_t WIMAX_PROG = 14;
constexpr int WIMAX_NLAGS = 28;
constexpr int WIMAX_MAXPAIRS = 8;

// One lag of the correlator: useful-symbol length, symbol period and summing window (a fraction
// of the guard, Ts - Tu).
struct wimaxLag_t {
    double tuUs;
    double tsUs;
    double window;
};
extern const wimaxLag_t wimaxLags[WIMAX_NLAGS];
extern const int8_t wimaxLagClass[WIMAX_NLAGS];
// Each variant's lags in the order of its result pairs (-1 ends a list).
extern const int8_t wimaxVariantLags[4][WIMAX_MAXPAIRS];
int wimaxVariantPairs(int variant);

// The products of one useful-symbol lag folded onto one symbol period.
struct wimaxFold_t {
    double tuUs = -1, tsUs = -1;
    int64_t P = 0;                          // phases (samples of a symbol period, rounded up)
    std::vector<double> fr, fi;            // sum of x[k] x*[k + Tu] per phase (I, Q)
    std::vector<double> f1, f2;            // sums of |x[k]|^2 and |x[k + Tu]|^2
    std::vector<int64_t> hits;             // samples per phase
};

// The correlator's working storage, kept from call to call.
struct wimaxWork_t {
    std::vector<double> xr, xi, p;  // the samples (I, Q) and their powers
    std::vector<uint32_t> band;     // the samples of the pulse's own band
    std::vector<double> mr, mi;     // the band filter's input (mixed down, zeros each side)
    std::vector<double> zr, zi;     // and its output
    wimaxFold_t folds[WIMAX_MAXPAIRS];
};

// Parameters of program 14 in a call's Param words.
struct wimaxParams_t {
    int32_t offset;       // pulse centre minus dwell centre, kHz
    uint32_t rate;        // dwell span (its sample rate), kHz
    uint32_t bw;          // low 16 bits of the pulse bandwidth, kHz
    int32_t variant;      // 0..3
    int32_t locked;       // the variant came from a locked instance
    uint32_t varParam;    // 30, 64, 40, 64 by variant
    uint32_t nPairs;      // result pairs
};
wimaxParams_t* wimaxParams(dspm_call_t* call);

void wimaxCorrInit(dspmCtx_t& m);
int wimaxPre(dspm_call_t* call);
// The analysis' parameter block: the fixed words, then the frame's segment lengths (as many as
// fit the input) from word 20, their count at word 35, then 0 and 15.
int wimaxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Input samples (slot 0); result (slot 2): R, then (K, E) per lag of the variant, unsigned 32-bit.
void wimaxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
// What the host routine does with a call's samples: the pulse's own band (offset and width, kHz),
// then the correlator, unless the band's envelope is constant or its level steps within the window
// (the result is then all zeros); a profile lag that correlates symbol by symbol at most phases
// of its period is given no correlation (K = 0).
void wimaxAnalyse(wimaxWork_t& work, const uint32_t* x, int32_t n, double rateHz, int32_t offsetKhz, uint32_t bwKhz, int variant,
                  uint32_t* out);
// The mean of the samples' power squared over their mean power squared: 2 for a noise-like
// envelope, 1 for a constant one.
double wimaxEnvelopeRatio(const uint32_t* x, int32_t n);
// The power of the strongest whole 40 us piece of the samples over the weakest's (infinite when
// one holds nothing).
double wimaxLevelSpread(const uint32_t* x, int32_t n, double rateHz);
// The lag's correlation over windows of its length taken one symbol period at a time (each
// symbol's normalised magnitude, averaged over the symbols), as a square, over the two lower of
// four phases a quarter period apart: a prefix's data give little there, a carrier nearly 1.
double wimaxLocalCorrelation(const uint32_t* x, int32_t n, double rateHz, const wimaxLag_t& lag);
// The correlator on plain samples (I in the low 16 bits, Q in the high), for tests and the routine.
// With a bandwidth, lags of classes that cannot count for it are left out (K = E = 0).
void wimaxCorrelate(wimaxWork_t& work, const uint32_t* x, int32_t n, double rateHz, int variant, uint32_t* out, uint32_t bwKhz = 0);
// The pulse's own band of the samples: mixed down by its offset from the dwell centre (kHz) and
// low-pass filtered to a little more than its bandwidth (kHz), rescaled to use the 16-bit words.
// The noise of the rest of the sampled span would otherwise dilute the prefix's correlation: a
// burst 10 dB over the noise in its own band correlates to 0.91 within it, to 0.82 over a 20 MHz
// span and to 0.70 over 40 MHz. Writes work.band; returns false (nothing written) when the band is
// most of the span.
bool wimaxBandLimit(wimaxWork_t& work, const uint32_t* x, int32_t n, double rateHz, int32_t offsetKhz, uint32_t bwKhz);
// Whether a lag class counts for a pulse bandwidth (kHz); class 5 always does.
bool wimaxAdmits(int cls, uint32_t bwKhz);
// Whether a lag of the variant of a profile's class (class 5 apart) counts for a pulse bandwidth
// (kHz): without one, no correlator result of the variant can name a profile.
bool wimaxVariantAdmits(int variant, uint32_t bwKhz);
