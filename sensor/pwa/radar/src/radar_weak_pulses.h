#pragma once
// The weak-pulse search's pass over the frames of channel power, built once for any processor
// (radar_weak.cpp) and once with AVX2 (radar_weak_avx2.cpp): everything here has internal
// linkage, so neither build's code can stand in for the other's. Both give the same pulses: the
// tests compare and the values multiply and add alike.

#include "sensor/pwa/radar/src/radar_weak.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

#ifndef RW_INLINE
#define RW_INLINE inline __attribute__((always_inline))
#endif

namespace {

constexpr int kMaxRun = 8;           // frames a pulse lasts at most
constexpr int kQuiet = 16;           // frames each side of a pulse that must be quiet
constexpr float kQuietMax = 2.0f;    // their mean value over the channel's noise at most
constexpr int kMaxRising = 3;        // channels rising in a frame that holds a pulse, anywhere
constexpr int kSkirt = 3;            // channels each side of a strong pulse its skirts light
constexpr int kAhead = 24;           // frames ahead of the pulse search fetched into the cache

// Whether channel c's mean over kQuiet frames from `from` is at most kQuietMax times its noise
// (frames beyond the window are not known: quiet).
bool quiet(const float* power, int32_t frames, int32_t len, int32_t from, int32_t c, float noise)
{
    if (from < 0 || from + kQuiet > frames)
        return true;
    float sum = 0;
    for (int32_t f = from; f < from + kQuiet; f++)
        sum += power[size_t(f) * size_t(len) + size_t(c)];
    return sum <= kQuietMax * kQuiet * noise;
}

// Bits of a frame's channels (bit c: channel c) whose value reaches `low`, and of those whose
// value is not under it (a value that is no number is not, though it reaches nothing).
template <int L>
RW_INLINE uint64_t reaching(const float* row, const float* low)
{
    uint64_t m = 0;
#if defined(__AVX2__)
    for (int c = 0; c < L; c += 8)
        m |= uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(row + c), _mm256_loadu_ps(low + c), _CMP_GE_OQ))) << c;
#elif defined(__SSE__)
    for (int c = 0; c < L; c += 4)
        m |= uint64_t(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(row + c), _mm_loadu_ps(low + c)))) << c;
#else
    for (int c = 0; c < L; c++)
        m |= uint64_t(row[c] >= low[c]) << c;
#endif
    return m;
}

template <int L>
RW_INLINE uint64_t notUnder(const float* row, const float* low)
{
    uint64_t m = 0;
#if defined(__AVX2__)
    for (int c = 0; c < L; c += 8)
        m |= uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(row + c), _mm256_loadu_ps(low + c), _CMP_NLT_UQ))) << c;
#elif defined(__SSE__)
    for (int c = 0; c < L; c += 4)
        m |= uint64_t(_mm_movemask_ps(_mm_cmpnlt_ps(_mm_loadu_ps(row + c), _mm_loadu_ps(low + c)))) << c;
#else
    for (int c = 0; c < L; c++)
        m |= uint64_t(!(row[c] < low[c])) << c;
#endif
    return m;
}

struct Run {
    int32_t start, last, peakFrame;
    int16_t chan, peakChan;
    float peak;
};

// The frames of one length of frame, its channels' tests unrolled. Runs go on at most one per
// channel searched, so two fixed sets of them hold every frame's.
template <int L>
int32_t pulsesOfLen(const float* power, int32_t frames, const float* noise, const float* inv, const float* low,
                    radarWeakPulse_t* out, int32_t max)
{
    constexpr int32_t edge = L / 16, lo = edge, hi = L - edge;  // searched channels [lo, hi)
    constexpr uint64_t searched = (hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1) & ~((uint64_t(1) << lo) - 1);
    Run runs[2][L];
    Run* open = runs[0];
    Run* still = runs[1];
    int32_t nOpen = 0, nStill = 0;
    int32_t n = 0;
    bool over = false;
    // A pulse stands alone: its channel is quiet before and after it (a packet whose edge alone
    // rises in the channel, or whose level there wavers about the threshold, is not).
    auto close = [&](const Run& r) {
        if (r.last - r.start + 1 > kMaxRun || !quiet(power, frames, L, r.start - 1 - kQuiet, r.peakChan, noise[r.peakChan]) ||
            !quiet(power, frames, L, r.last + 2, r.peakChan, noise[r.peakChan]))
            return;
        if (n >= max) {
            over = true;
            return;
        }
        out[n++] = radarWeakPulse_t{r.peakFrame, r.peakChan, static_cast<int16_t>(std::min(r.peak * 16.0f, 32767.0f)),
                                    static_cast<int16_t>(r.start + r.last - 2 * r.peakFrame)};
    };
    for (int32_t f = 0; f < frames && !over; f++) {
        const float* row = power + size_t(f) * size_t(L);
        // The frames a closing run's quiet after it is summed from lie ahead of the pass: fetched
        // before they are needed (the pass alone leaves them to be read from memory).
        if (f + kAhead < frames)
            for (int32_t c = 0; c < L; c += 16)
                __builtin_prefetch(row + kAhead * L + c);
        const uint64_t up = reaching<L>(row, low);
        if (up == 0 && nOpen == 0)
            continue;  // most frames: nothing rises and nothing runs on
        // At most kMaxRising channels rise (as many of the lowest bits cleared leave none), not
        // counting the skirts of the strongest: a strong narrow pulse's skirts (its frames take
        // it with no window, and cut it at its ends) light the channels beside it, where an
        // 802.11 frame lights most of the band.
        uint64_t beyond = up;
        for (int k = 0; k < kMaxRising; k++)
            beyond &= beyond - 1;
        bool few = beyond == 0;
        if (!few) {
            int32_t top = __builtin_ctzll(up);
            for (uint64_t m = up & (up - 1); m; m &= m - 1) {
                const int32_t c = __builtin_ctzll(m);
                if (row[c] * inv[c] > row[top] * inv[top])
                    top = c;
            }
            const int32_t from = std::max(0, top - kSkirt), to = std::min(63, top + kSkirt);
            const uint64_t skirts = (to == 63 ? ~uint64_t(0) : (uint64_t(1) << (to + 1)) - 1) & ~((uint64_t(1) << from) - 1);
            few = __builtin_popcountll(up & ~skirts) <= kMaxRising;
        }
        nStill = 0;
        if (few) {
            for (uint64_t cand = notUnder<L>(row, low) & searched; cand; cand &= cand - 1) {
                const int32_t c = __builtin_ctzll(cand);
                const float ratio = row[c] * inv[c];
                if ((c > 0 && row[c - 1] * inv[c - 1] > ratio) || (c + 1 < L && row[c + 1] * inv[c + 1] > ratio))
                    continue;
                // It goes on a run of the frame before in this or a neighbouring channel.
                Run* on = nullptr;
                for (int32_t k = 0; k < nOpen; k++)
                    if (open[k].last >= 0 && std::abs(open[k].chan - c) <= 1) {
                        on = &open[k];
                        break;
                    }
                Run r = on ? *on : Run{f, f, f, static_cast<int16_t>(c), static_cast<int16_t>(c), 0.0f};
                if (on)
                    on->last = -1;  // taken on
                r.last = f;
                r.chan = static_cast<int16_t>(c);
                if (ratio > r.peak) {
                    r.peak = ratio;
                    r.peakFrame = f;
                    r.peakChan = static_cast<int16_t>(c);
                }
                still[nStill++] = r;
            }
            // A wide rise (an 802.11 frame): whatever runs into it is part of it, not a pulse.
            for (int32_t k = 0; k < nOpen; k++)
                if (open[k].last >= 0)
                    close(open[k]);
        }
        std::swap(open, still);
        nOpen = nStill;
    }
    for (int32_t k = 0; k < nOpen; k++)
        if (!over)
            close(open[k]);
    if (over)
        return -1;
    // Runs close in the order they end, which is mostly that of their strongest frames: when it
    // is that order throughout, with no two in one frame, the sort would leave it as it is.
    bool ordered = true;
    for (int32_t k = 1; k < n && ordered; k++)
        ordered = out[k - 1].frame < out[k].frame;
    if (!ordered)
        std::sort(out, out + n, [](const radarWeakPulse_t& a, const radarWeakPulse_t& b) { return a.frame < b.frame; });
    return n;
}

// The pulses of frames of any length from 8 to 64 channels, a multiple of 8 (radarWeakPulses).
RW_INLINE int32_t pulsesOfAnyLen(const float* power, int32_t frames, int32_t len, const float* noise, const float* inv,
                                 const float* low, radarWeakPulse_t* out, int32_t max)
{
    using Search = int32_t (*)(const float*, int32_t, const float*, const float*, const float*, radarWeakPulse_t*, int32_t);
    static constexpr Search kOfLen[8] = {pulsesOfLen<8>,  pulsesOfLen<16>, pulsesOfLen<24>, pulsesOfLen<32>,
                                         pulsesOfLen<40>, pulsesOfLen<48>, pulsesOfLen<56>, pulsesOfLen<64>};
    return len < 8 || len > 64 || len % 8 ? 0 : kOfLen[len / 8 - 1](power, frames, noise, inv, low, out, max);
}

}  // namespace

#ifdef RADAR_WEAK_X86
// The same with AVX2: only for a processor that has it.
int32_t radarWeakPulsesAvx2(const float* power, int32_t frames, int32_t len, const float* noise, const float* inv,
                            const float* low, radarWeakPulse_t* out, int32_t max);
#endif
