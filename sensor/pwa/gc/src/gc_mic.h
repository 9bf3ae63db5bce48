#pragma once
// The microwave-oven analysis: long chirp-like pulses of 2.4 GHz dwells go to the oven list; the
// receiver's on-segments under each become descriptors for engine program 5, which tracks the
// carrier's frequency microsecond by microsecond (a host routine here); the track test then
// recognises the oven's sweep across a mains half-cycle and hands its verdict to the GC
// classifier (mwoDone).

#include <complex>
#include <cstdint>

#include "sensor/pwa/gc/src/gc.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

struct smc0dwell_t;

constexpr uint8_t GC_PROG_MIC = 5;
constexpr int GC_MIC_SEGS = 32;

// Parameters of program 5 in a call's Param words.
struct gcMicParams_t {
    int16_t nSeg;          // segments
    uint16_t dec;          // decimation (1 or 2)
    int32_t ncoOffset;     // O: 32768 x dwell CF minus the chirp's 30 % point (kHz x 32768)
    int32_t first;         // first stored start, sample index of the dwell
    int32_t lastP;         // P at the end, sample index
    dspm_blk_t* desc;      // the descriptor block (output 1), returned at completion
    uint32_t rateKhz;      // the dwell's sample rate
    dspm_blk_t samples;    // the dwell's sample buffer (input), read in place
    int32_t lead;          // chip ticks from the pulse's start to the first segment's
};
gcMicParams_t* gcMicParams(dspm_call_t* call);

// One segment descriptor as program 5 reads it.
struct gcMicSeg_t {
    int16_t shift;    // gain shift, 0..16
    int16_t len;      // length in units of U, minus 1
    int16_t thr;      // threshold
    int16_t half;     // threshold >> 1
    int16_t gap;      // gap to the next segment in units of U, minus 1 (0 in the last)
};

void pwaMicInit(gcCtx_t& c, smcEngine_t& engine);
void pwaMicDwell(gcCtx_t& c, smc0dwell_t* dwell, int priority);
void pwaMicListAddPulse(smc2plistHdr_t* list, void* entry);
void pwaMicDone(dspm_call_t* call);
// A weak oven's burst comes from the detector as a few plain narrow pulses, one after the other,
// where its carrier lingers on its slow sweep (the detector's chirp search takes only strong
// pulses). The next such burst after `after` (null: the first): its first piece, and in `burst`
// that piece widened to the whole burst as a chirp would describe it (lowest piece's power as
// ChirpPwr2, the first piece's band as ChirpF0/F1); null when none is left.
pdPulse_t* pwaMicNextBurst(const smc0dwell_t* d, const pdPulse_t* after, pdPulse_t* burst);
// 0 none, 1 a waveform (25), 2 a GPFF (18), 3 a video (27) instance overlaps the range; for a
// burst (neither end at the receive window's) only GPFF instances count.
int pwaMicOverlap(const classCtx_t& framework, int32_t lo, int32_t hi, bool burst);
// Whether the oven list takes the pulse: a chirp or long burst of 2 to 9 ms that no continuous or
// periodic sender's band claims.
bool pwaMicTakes(const classCtx_t& framework, const pdPulse_t& p);

// A kept on-segment of the receiver, in dwell sample positions.
struct gcMicSpan_t {
    int32_t start, end;
};
// The segments under a pulse: kept spans (stored as [start + 8, end - 8]); returns how many, 0
// when none or when the records stop before the analysis end (the pulse is then not analysed),
// unless the receive window's end cuts the pulse (flag 0x10).
int pwaMicSegments(const smc0dwell_t* d, const pdPulse_t* p, gcMicSpan_t* out);
// A segment's gain shift and threshold from its levels, 1/128 dB under the samples' full scale
// (0: a full-scale tone): the strongest receiver level over the segment, the pulse's power and
// the noise over the samples' band. The engine compares a unit's sample power, twice its mean
// I^2 + Q^2 shifted right by the gain shift, with the threshold.
struct gcMicLevel_t {
    int16_t shift, thr;
};
gcMicLevel_t pwaMicLevel(int32_t peak, int32_t pulse, int32_t noise, int dec);
// The descriptors of the spans; returns the final P, or -1 when the spans do not fit the
// captured samples (`held`).
int32_t pwaMicDescriptors(const smc0dwell_t* d, const pdPulse_t* p, const gcMicSpan_t* spans, int n, int64_t held, gcMicSeg_t* seg);

// Program 5: input (unpacked I/Q words from the first segment's start), output 2 (the track:
// (time, frequency) pairs and the trailer), output 1 (the descriptors).
void gcMicHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
// The carrier's advance from one unit to the next through its 1 us filter at quarter-megahertz
// point `at` (y this unit's output, p the previous unit's through the same filter) as a
// frequency in cycles a sample (unmixed, within half a sample rate of `centre`, the NCO's), the
// filter's point resolving the advance's 1 MHz ambiguity: (weight x frequency, weight), the
// weight the carrier's power.
std::complex<double> gcMicCarrierLag(std::complex<float> y, std::complex<float> p, int32_t at, int32_t U, double centre);
// Of the track's n pairs (times rising), keeps the main stretch, the longest run without a gap
// over `gap` microseconds, and the runs before and after it that continue its course: where a run
// meets the course kept so far, their frequencies lie within `step`. Compacts the pairs in place
// and returns how many are kept; b and d are the main stretch's first and last time, c the last
// kept time.
int32_t gcMicCourse(int16_t* tr, int32_t n, int32_t gap, int32_t step, int32_t* b, int32_t* d, int32_t* c);
// Whether the carrier stands alone in its filter, unit by unit (n units, `seg` each one's
// segment): over the unit and the few beside it in its segment, and in the unit itself, the
// carrier's filter holds four times the power of the filters 1 MHz either side (`beside`, the
// stronger of the two). A magnetron's carrier is narrow; a wider sender over it, an access
// point's frame, fills those filters alike, and the edge of one (where the receiver's filter
// cuts it) fills one of them.
void gcMicSeen(const float* power, const float* beside, const int32_t* seg, size_t n, uint8_t* seen);
// Of the track's n pairs (times rising), those marked `held` (another sender covered the carrier)
// take their frequency on the line between the measured pairs either side, where these lie
// within `reach` microseconds and their frequencies within `step` plus `slope` a microsecond (the
// carrier's course across the gap); the others are dropped. Compacts the pairs in place and
// returns how many are kept.
int32_t gcMicHold(int16_t* tr, const uint8_t* held, int32_t n, int32_t reach, int32_t step, double slope);
int gcMicFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);

// What the track test needs of the dwell besides the track.
struct gcMicTrackEnv_t {
    const smc0dwell_t* dwell;  // RER records (energy checks), CF, rate; may be null in tests
    uint32_t cfKhz;            // dwell centre
    uint32_t rateKhz;          // dwell sample rate
    int dec;                   // decimation (1 or 2)
    uint64_t start = 0;        // chip time of the track's time 0 (the first segment's start); 0: unknown
};
// The track test over `cap` 16-bit values: 1 or 2 for the oven patterns, a negative code
// otherwise (-8: a course wider than any magnetron's swing); on success the pulse is corrected
// from the track and, where the track's main stretch gave them, `tone` holds the carrier's
// extremes and, where its course rises and falls about one time (env.start known), the chip time
// of the burst's middle, also for a burst the receive window or the detection band cut.
int pwaMicTrack(const int16_t* track, int32_t cap, pdPulse_t* pulse, const gcMicTrackEnv_t& env, gcMwoTone_t* tone = nullptr);
