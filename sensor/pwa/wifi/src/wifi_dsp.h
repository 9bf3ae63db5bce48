#pragma once
// The signal processing of the Wi-Fi programs on the host: the 802.11 preamble detector
// (short-training autocorrelation, carrier offset, width from the training tones) and the
// offset estimator (long-training match of each channel-centre hypothesis, straight and with
// the spectrum inverted). Samples are the call manager's unpacked words: I in the low half, Q in
// the high half.

#include <complex>
#include <cstdint>
#include <vector>

struct wifiDetectIn_t {
    double fsHz;        // sample rate: 20 or 40 MHz
    double mixHz;       // analysis centre, Hz from the dwell centre
    int32_t search;     // positions searched for the short training field, samples
    double threshold = 0;  // least power of the repeating preamble, sample words squared
    double stopLoHz = 0, stopHiHz = 0;  // a band left out (a stronger continuous sender), Hz from the dwell centre
};

struct wifiDetectOut_t {
    int32_t type = 0;     // 1: 40 MHz OFDM, 2: 20 MHz OFDM, 3: 802.11b DSSS, 4: 10 MHz OFDM, 5: 5 MHz OFDM, 0: none
    int32_t quality = 0;  // 256 x the short-training correlation (0..255)
    int16_t e = 0;        // carrier offset from the analysis centre, modulo the estimator's step (type 3: 15 bits)
    int16_t refine = 0;   // the long-training phase (4 x e's resolution); 4e when there is none
    int16_t level = 0;    // the preamble's RMS amplitude, LSB
    int32_t stfAt = -1;   // the short training field's first sample
    int32_t ltfAt = -1;   // the long training field's first sample
    int16_t wide = 0;     // type 2: 1 when the data after it fills a 40 MHz channel, centred at
    int16_t wideKhz = 0;  // this many kHz from the analysis centre
    int32_t chanStep = 0;  // types 1, 2, 4, 5: the channel centre's point on the short field's tone grid (fs / its period apart)
    double fineHz = 0;     // and the carrier offset the grid was taken at
};

// Looks for a legacy 802.11 preamble in n samples (at 20 and 40 MHz, and on the half and quarter
// clocks of 10 and 5 MHz channels), else for an 802.11b preamble; a stop band is filtered out
// first and its tones count as outside the band.
void wifiDetect(const uint32_t* iq, int32_t n, const wifiDetectIn_t& in, wifiDetectOut_t* out);

// Where the lag-L autocorrelation |P| / sqrt(E1 E2) over W samples of x peaks, positions
// 0..last (x holds last + W + L samples): the first position within 90 % of the best, the best
// itself, the lag product there and the mean power of its W samples.
struct wifiShortFieldPeak_t {
    int32_t at = 0;
    double best = 0;
    std::complex<double> acc;
    double power = 0;
};
wifiShortFieldPeak_t wifiShortFieldPeak(const std::vector<std::complex<double>>& x, int32_t L, int32_t W, int32_t last);

// The mean of the largest quarter of v (at least one value; 0 when v is empty), summed from the
// largest down. Reorders v.
double wifiStrongestQuarterMean(std::vector<double>& v);

struct wifiOffsetIn_t {
    double fsHz;
    double mixHz;        // analysis centre, Hz from the dwell centre
    int32_t type;        // 1 to 5 (others give empty entries)
    uint32_t widthKhz;   // the type's channel width
    int16_t step;        // hypothesis step, width / 32768 units
    int16_t start;       // first hypothesis, width / 32768 units from the analysis centre
    int32_t perHalf;     // hypotheses per half
    int32_t ltfAt;       // the long training field's first sample
    int32_t ticksPerSample;
    double stopLoHz = 0, stopHiHz = 0;  // as the detector's
};

// Fills 2 x perHalf entries of four 16-bit words (P, 0, position, Q): the first half on the
// samples as they are, the second on the spectrum inverted (802.11b: the spreading word
// reversed). P / Q is the long-training match (802.11b: the despread share)
// (0..1) of the channel centred at start + k x step; position is the long field's first sample
// in chip ticks.
void wifiOffset(const uint32_t* iq, int32_t n, const wifiOffsetIn_t& in, int16_t* out);
