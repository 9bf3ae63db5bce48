/*
 * Smooths incoming levels in fixed point and keeps the last sixteen tracked levels in a ring,
 * whose half range is the spread. pdLvlTrackInit must run first, since an update relies on its
 * coefficients and on the cleared state.
 */
#include "sensor/src/smc/pd_lvltrack.h"

#include <cstdlib>

namespace {

// Fractional product a x coef (Q15) from 16-bit partial products, rounded at each shift.
int32_t fracMul(int32_t a, int16_t coef)
{
    bool neg = (a < 0) != (coef < 0);
    uint64_t m = a < 0 ? (uint64_t)(-(int64_t)a) : (uint64_t)a;
    uint64_t c = (uint64_t)(coef < 0 ? -(int32_t)coef : (int32_t)coef) << 16;
    uint64_t mH = m >> 16, mL = m & 0xFFFF, cH = c >> 16, cL = c & 0xFFFF;
    uint64_t t = mL * cL;
    t = (t + 0x8000) >> 16;
    t += mL * cH + mH * cL;
    t = (t + 0x8000) >> 16;
    t += mH * cH;
    int64_t r = (int64_t)t;
    if (neg)
        r = -r;
    return (int32_t)(r * 2);
}

} // namespace

pdLvlTrack_t* pdLvlTrackInit(pdLvlTrack_t* track)
{
    *track = pdLvlTrack_t{};
    // Each decay and its weight add up to 32767 (31128 + 1639, 32439 + 328), so a steady level is
    // held at almost unit gain.
    track->CoefFast = 31128;
    track->CoefSlow = 32439;
    track->GainFast = 1639;
    track->GainSlow = 328;
    track->SnapThr = 384;
    return track;
}

void pdLvlTrackUpdate(pdLvlTrack_t* track, int16_t level)
{
    int32_t d = 0;
    // The first level loads both averages directly, so tracking starts there instead of climbing
    // from zero.
    if (track->AvgSlow == 0) {
        track->AvgFast = (int32_t)level * 65536;
        track->AvgSlow = track->AvgFast;
    } else {
        int32_t f0 = fracMul(track->AvgFast, track->CoefFast);
        track->AvgFast = f0 + (int32_t)level * track->GainFast * 2;
        int32_t s = fracMul(track->AvgFast, track->CoefSlow);
        track->AvgSlow = s + (int32_t)level * track->GainSlow * 2;
        d = (s - f0) >> 16;
    }
    if (std::abs(d) > track->SnapThr)
        track->AvgSlow = track->AvgFast;
    track->Level = (int16_t)(track->AvgSlow >> 16);
    track->Hist[track->HistIdx] = track->Level;
    track->HistIdx = (int16_t)((track->HistIdx + 1) & 15);
    if (track->HistCnt < 16)
        track->HistCnt++;
    if (track->HistCnt < 2) {
        track->Spread = 0;
        return;
    }
    int16_t lo = track->Hist[0], hi = track->Hist[0];
    // Until the ring is full the written slots are 0 to HistCnt - 1, so no empty slot enters the
    // range.
    for (int i = 1; i < track->HistCnt; i++) {
        lo = track->Hist[i] < lo ? track->Hist[i] : lo;
        hi = track->Hist[i] > hi ? track->Hist[i] : hi;
    }
    // Levels between 1280 and 1408 give 64, half a dB.
    track->Spread = (int16_t)((hi - lo) >> 1);
}
