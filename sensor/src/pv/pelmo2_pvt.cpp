// PvT post-processing: each dwell is one sweep. Its samples are dithered, low-pass filtered to
// the resolution bandwidth and cut into frames, one point of power versus time each; the points
// are aligned to the trigger, averaged, tested again and sent.

#include "sensor/src/pv/pelmo2.h"

#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dsp/dsplbasic.h"
#include "sensor/src/dsp/dspliircalmain.h"
#include "sensor/src/dsp/dsplops.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Magnitude j of the capture (records are 8 bytes; the PvT path reads their first word).
int32_t& mag(pelmo2Inst_t* inst, int j) { return inst->rec[j].mag; }
int32_t& state(pelmo2Inst_t* inst, int j) { return inst->recLpf[j].mag; }

// The capture's usable points: those whose frames lie within the samples, at most the arrays.
int capturePoints(const pelmo2Inst_t* inst, uint32_t samples)
{
    const uint32_t frame = std::max<uint32_t>(inst->frame, 1);
    return static_cast<int>(std::min<uint32_t>({inst->pointsPerDwell, samples / frame, uint32_t(inst->ctx->traceLen)}));
}

void fillBefore(pelmo2Inst_t* inst, int by)
{
    const int N = inst->points;
    if (by < N) {
        for (int i = N - 1; i >= by; --i)
            mag(inst, i) = mag(inst, i - by);
    }
    for (int i = 0; i < std::min(by, N); ++i)
        mag(inst, i) = 0;
    inst->preTrigFill = 1;
    inst->preTrigCount = by;
}

bool pvtTrigger(pelmo2Inst_t* inst) { return pelmo2PvtTrigger(inst); }

}  // namespace

int pelmo2DesignVideoFilter(uint32_t rateHz, uint32_t cutoffHz, uint32_t order, pelmo2VideoFilter_t* f)
{
    if (order > 20 || order != 2)
        return 0;
    // The design stops the daemon on a cutoff it cannot take: refuse those first.
    if (cutoffHz == 0 || uint64_t(cutoffHz) * 2 >= rateHz)
        return PELMO2_ERR_FILTER;
    float num[3] = {0, 0, 0}, den[3] = {0, 0, 0};
    dspl_IirLowpass(order, static_cast<float>(cutoffHz), static_cast<float>(rateHz), num, den);
    constexpr double kOne = double(int64_t(1) << 30);
    double numSum = 0;
    int64_t denSum = 0;
    for (uint32_t k = 0; k <= order; ++k) {
        f->a[k] = std::llround(double(den[k]) * kOne);
        denSum += f->a[k];
        numSum += num[k];
    }
    // The numerator keeps its shape and takes the quantised denominator's sum, so a narrow
    // filter (sum of the denominator a few parts in 1e5) keeps unit gain at 0 Hz.
    if (denSum <= 0 || !(numSum > 0))
        return PELMO2_ERR_FILTER;
    for (uint32_t k = 0; k <= order; ++k)
        f->b[k] = std::llround(double(num[k]) / numSum * double(denSum));
    f->order = static_cast<uint16_t>(order);
    return 1;
}

void pelmo2IirFilterIQ(int16_t* out, const int16_t* in, uint32_t count, const pelmo2VideoFilter_t* f)
{
    // Direct form I: the input history in samples, the output history with 32 fraction bits so
    // that rounding inside the recursion stays far below one sample step however narrow the
    // filter; products and sums in 128 bits.
    const __int128 kQ32 = __int128(1) << 32;
    const __int128 b0 = f->b[0], b1 = f->b[1], b2 = f->b[2], a1 = f->a[1], a2 = f->a[2];
    for (int comp = 0; comp < 2; ++comp) {
        int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const int64_t x0 = in[2 * k + comp];
            const __int128 acc = (b0 * x0 + b1 * x1 + b2 * x2) * kQ32 - a1 * y1 - a2 * y2;
            const int64_t y0 = static_cast<int64_t>((acc + (__int128(1) << 29)) >> 30);
            out[2 * k + comp] = static_cast<int16_t>(
                std::clamp<int64_t>((y0 + (int64_t(1) << 31)) >> 32, INT16_MIN, INT16_MAX));
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
        }
    }
}

int32_t pelmo2PvtPointPower(const int16_t* iq, uint32_t count)
{
    if (count == 0)
        return 0;
    int64_t s = 0;
    for (uint32_t k = 0; k < count; ++k)
        s += 2 * (int64_t(iq[2 * k]) * iq[2 * k] + int64_t(iq[2 * k + 1]) * iq[2 * k + 1]);
    const int64_t p = s / int64_t(count);
    return dspl_Sqrt32(static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX)));
}

void pelmo2PvtPowers(pelmo2Inst_t* inst, const int16_t* iq)
{
    const uint32_t frame = std::max<uint32_t>(inst->frame, 1);
    for (int j = 0; j < inst->capturePts; ++j)
        mag(inst, j) = pelmo2PvtPointPower(iq + 2 * size_t(j) * frame, frame);
}

int32_t pelmo2PvtTrigThreshold(pelmo2Inst_t* inst)
{
    // The level in full-scale terms, as the levels are made from magnitudes (RSSI0 and gain
    // both added back).
    int32_t t = inst->videoTrigLevel + pelmo2ToTenths(inst->dwellGain, 7) + pelmo2ToTenths(inst->rssi0, 7);
    t = std::min(t, 0);
    const smc2aq_lin_t lin = smc2aq_DbToLin((t * 0x66680 + 0x8000) >> 16);
    const int32_t mp = (int32_t(lin.Mant) + 1) >> 1;
    const int s = int(lin.Shift) - 16;
    int32_t thr;
    if (lin.Mant == 0) {
        thr = 0;  // far below any magnitude
    } else if (s <= -1) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err: exp2=%d>0 (%d %d %d)", 16 - int(lin.Shift), 1 - int(lin.Shift),
                     mp << 16, t);
        thr = 0x40000000;
    } else if (s == 0) {
        thr = mp << 16;
    } else if (s > 31) {
        thr = 0;
    } else {
        thr = static_cast<int32_t>(((int64_t(mp) << 16) + (int64_t(1) << (s - 1))) >> s);
    }
    inst->trigThresh = thr;
    return thr;
}

uint32_t pelmo2PointsToTicks(const pelmo2Inst_t* inst, int32_t points)
{
    return pelmo2SamplesToTicks(inst, uint64_t(points) * inst->frame);
}

uint32_t pelmo2SamplesToTicks(const pelmo2Inst_t* inst, uint64_t samples)
{
    // Samples at the sample rate in chip ticks (the timer's conversion of microseconds); before
    // the engine's chip layer has one, the 40 MHz radio's.
    const smcEngine_t* engine = inst->ctx->engine;
    const halsext_t x = engine && engine->If.hal ? engine->If.hal->halsext : halsext_t{};
    const uint64_t div = x.kTmrCvtDiv ? x.kTmrCvtDiv : 160, mul = x.kTmrCvtMul ? x.kTmrCvtMul : 4;
    const uint64_t den = uint64_t(std::max<uint32_t>(inst->rate, 1)) * mul;
    return static_cast<uint32_t>((samples * 1000 * div + den / 2) / den);
}

bool pelmo2PvtTrigger(pelmo2Inst_t* inst)
{
    const int P = inst->capturePts, N = inst->points, D = inst->trigDelayPts;
    const int32_t thr = pelmo2PvtTrigThreshold(inst);
    if (P <= 0)
        return false;
    // The card's trigger started the capture at the trace's first point, the trigger -D points
    // from it: the points stand as they are (those before the trigger are measured, not filled).
    if (inst->trigMode & 2)
        return true;
    bool all = true;
    for (int j = 0; j < P && all; ++j)
        all = mag(inst, j) >= thr;
    if (all) {
        if (D <= 0) {
            fillBefore(inst, -D);
        } else {
            for (int i = 0; i < N; ++i)
                mag(inst, i) = i + D < P ? mag(inst, i + D) : 0;
        }
    } else {
        int cross[5], nc = 0;
        for (int j = 1; j < P && nc < 5; ++j)
            if (mag(inst, j - 1) < thr && mag(inst, j) >= thr)
                cross[nc++] = j;
        if (nc == 0)
            return false;
        int c = cross[0];
        for (int i = 0; i < nc; ++i) {
            if (cross[i] + D > 0 && cross[i] + D <= P - 1 && cross[i] + D + N - 1 <= P - 1) {
                c = cross[i];
                break;
            }
        }
        const int start = c + D;
        if (start < 0) {
            fillBefore(inst, -start);
        } else {
            if (start > P - 1 || start + N - 1 > P - 1)
                return false;
            for (int i = 0; i < N; ++i)
                mag(inst, i) = mag(inst, start + i);
            inst->traceTime += pelmo2PointsToTicks(inst, start);
        }
    }
    if (inst->preTrigFill && inst->preTrigCount >= N) {
        mag(inst, N - 1) = inst->preTrigCount < P ? mag(inst, inst->preTrigCount) : 0;
        inst->preTrigCount = N - 1;
    }
    return true;
}

void pelmo2PvtVideo(pelmo2Inst_t* inst)
{
    const int N = inst->points;
    if (inst->videoAvgMode) {
        pelmo2VideoAvgLog(inst);
    } else {
        const int32_t a = inst->videoAlpha, b = 0x7FFF - a;
        for (int i = 0; i < N; ++i) {
            const int32_t m = dspl_MultFrac32(mag(inst, i), a << 16) + dspl_MultFrac32(state(inst, i), b << 16);
            mag(inst, i) = state(inst, i) = m;
        }
        pelmo2PvfToDbm(inst);
    }
    if (inst->trigMode & 1) {
        const int D = inst->trigDelayPts;
        int i0 = 0, i1 = N;
        if (D < 0) {
            i0 = -D;
            int w = std::abs(D >> 5);
            if (w == 0)
                w = 4;
            i1 = std::min(i0 + w, N);
        }
        int32_t peak = INT32_MIN;
        for (int i = i0; i < i1; ++i)
            peak = std::max<int32_t>(peak, inst->combTrace[i]);
        if (i0 < i1 && peak < inst->videoTrigLevel) {
            inst->ready = 0;
            if (inst->videoTrigType == 2)
                inst->videoTrigState = 2;
        }
    }
    pelmo2Settle(inst);
}

void pelmo2PvtProcess(pelmo2Inst_t* inst, int16_t* iq, uint32_t count, int16_t gain, uint64_t start)
{
    inst->dwellGain = gain;
    inst->traceTime = start;
    deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVT, "PvtPost starts SID=%d", inst->streamId);
    pelmo2Dither(inst, iq, count);
    const int16_t* data = iq;
    uint32_t avail = count;
    if (inst->vfOn) {
        auto* out = reinterpret_cast<int16_t*>(inst->scratch);
        pelmo2IirFilterIQ(out, iq, count, &inst->vf);
        const uint32_t k = inst->preSkip;
        if (k > 0 && k < inst->sbSize && k < count) {
            std::copy(out + 2 * size_t(k), out + 2 * size_t(count), out);
            avail = count - k;
            // The trace starts after the skipped samples: so does its time stamp.
            inst->traceTime += pelmo2SamplesToTicks(inst, k);
        }
        data = out;
    }
    inst->capturePts = capturePoints(inst, avail);
    pelmo2PvtPowers(inst, data);
    for (int j = inst->capturePts; j < inst->points; ++j)
        mag(inst, j) = 0;
    inst->preTrigFill = 0;
    inst->preTrigCount = 0;
    pelmo2TrigEval(inst, pvtTrigger);
    if (inst->ready) {
        pelmo2PvtVideo(inst);
        if (inst->ready)
            pelmo2PvtSend(inst);
    }
    deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVT, "PvtPost ends SID=%d", inst->streamId);
}

void PvtPost(dspm_call_t* call, uint32_t* in, uint32_t*, uint32_t*)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    if (!in || call->slot[0].count <= 0)
        return;
    const uint32_t count = std::min<uint32_t>(uint32_t(call->slot[0].count), w.inst->scratchWords);
    pelmo2PvtProcess(w.inst, reinterpret_cast<int16_t*>(in), count, w.gain, w.start);
}
