// What the PvF and PvT paths share: dither, the dB-domain video average, the trigger and send
// divider, the settling value, and the result records.

#include "sensor/src/pv/pelmo2.h"

#include "common/NsiPvTrace.h"
#include "sensor/src/dsp/dsplbasic.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Turns a sweep's magnitude records into levels in tenths of a dB and sends them as big-endian
// trace records with 1/128 dB points. All steps work on one pelmo2Inst_t: toDbm or
// pelmo2VideoAvgLog must fill combTrace before a send reads it, and pelmo2Settle supplies the
// percentage in the record header. pelmo2TrigEval only sets ready; neither send function checks
// it, so the caller has to. Arithmetic is fixed point with rounding and saturates to 16 bits where
// a result could leave the range.
int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Levels of the records (PvF: each with its dwell's gain; PvT: the dwell's gain) into combTrace.
void toDbm(pelmo2Inst_t* inst)
{
    // rssi0 and the gains carry 7 fractional bits, so 192 is 1.5 dB, or 15 tenths.
    const int32_t base = pelmo2ToTenths(inst->rssi0, 7);
    for (int i = 0; i < inst->points; ++i) {
        const pelmo2TraceRec_t& r = inst->rec[i];
        const int16_t g = inst->kind == 2 ? inst->dwellGain : r.gain;
        // Two floors apply: -96.0 dB before the gain is removed and -128.0 dBm after. With base
        // and gain totalling 400 tenths, a floored -960 becomes -1360 and is stored as -1280.
        const int32_t l = std::max(2 * dspl_Db32(r.mag), -960);
        inst->combTrace[i] = sat16(std::max(l - (base + pelmo2ToTenths(g, 7)), -1280));
    }
}

// Returns false without counting anything when the state is not 2; a failed send also counts in
// NoBuf. The first fill points carry 0x7FFF in place of their levels.
bool sendRecord(pelmo2Inst_t* inst, uint16_t type, int fill)
{
    if (inst->state != 2)
        return false;
    using R = NsiPvTrace;
    const uint32_t n = inst->points, len = R::headerBytes + R::pointBytes * n;
    std::vector<uint8_t> rec(len);
    nsi_Put16(rec.data(), static_cast<uint16_t>(len));
    nsi_Put16(rec.data() + 2, type);
    nsi_Put32(rec.data() + R::streamId, static_cast<uint32_t>(inst->streamId));
    nsi_Htonll(static_cast<uint32_t>(inst->traceTime), static_cast<uint32_t>(inst->traceTime >> 32),
               rec.data() + R::time);
    rec[R::pointsAt] = R::headerBytes;
    // The upper test is what makes 100 reachable: even 0x7FFF * 100 >> 15 gives only 99.
    rec[R::settledPercent] =
        static_cast<uint8_t>(inst->settling > 0x7F5C ? 100 : std::min(100, (int32_t(inst->settling) * 100) >> 15));
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t v = int(i) < fill ? int16_t{0x7FFF} : pelmo2TenthsTo128(inst->combTrace[i]);
        nsi_Put16(rec.data() + R::headerBytes + R::pointBytes * i, static_cast<uint16_t>(v));
    }
    bool sent;
    // A send hook takes precedence over the message queue. It gets a pointer into a local buffer
    // that is gone once this function returns.
    if (inst->ctx->env.send) {
        sent = inst->ctx->env.send(inst->ctx->env.self, inst->conn, rec.data(), len);
    } else {
        uint8_t* p = nullptr;
        nsiMsgHandle_t h = nsi_MsgAlloc(inst->ctx->env.nsi, inst->conn, NSI_MSG_DATA, len, DSPM_COMP_ID, &p);
        sent = h != 0;
        if (sent) {
            std::copy(rec.begin(), rec.end(), p);
            smc2_SendData(h, len);
        }
    }
    if (!sent) {
        inst->ctx->engine->demux.smc2_Cnt.NoBuf++;
        return false;
    }
    return true;
}

}  // namespace

// Converts a value with n fractional bits to tenths. Up to n = 3 the fraction is dropped before
// scaling; up to 15 the result is rounded, in 64 bits because the scaled product can exceed 32;
// above that it is 0.
int32_t pelmo2ToTenths(int32_t x, int n)
{
    if (n <= 3)
        return (x >> n) * 10;
    if (n <= 15) {
        const int64_t t = int64_t(10) << (15 - n);
        return static_cast<int32_t>((int64_t(x) * t * 2 + 0x8000) >> 16);
    }
    return 0;
}

// Rounds halves away from zero, so both signs behave alike: 15 gives 192 and -15 gives -192.
// Clamping first keeps the product small; the top end, 2560, would give 32768 and saturates to
// 0x7FFF.
int16_t pelmo2TenthsTo128(int32_t tenths)
{
    const int32_t t = std::clamp(tenths, -2560, 2560);
    const int32_t v = t >= 0 ? (t * 128 + 5) / 10 : -((-t * 128 + 5) / 10);
    return sat16(v);
}

void pelmo2Dither(pelmo2Inst_t* inst, int16_t* iq, uint32_t count)
{
    const uint32_t M = inst->ditherMask;
    if (!M)
        return;
    // t becomes the mask's highest bit, which serves as the sign bit of the noise.
    uint32_t t = 1;
    while ((t << 1) <= M)
        t <<= 1;
    auto d = [&](int32_t r) -> int32_t {
        const uint32_t u = static_cast<uint32_t>(r);
        // Sign-extends the masked bits. With M = 7, random bits 101 give -1 - 2 = -3, and the
        // noise spans -4 to 3.
        return (u & M & t) ? -1 - int32_t(M & ~u) : int32_t(M & u);
    };
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t r1 = dspl_Rand(&inst->ditherState), r2 = dspl_Rand(&inst->ditherState);
        iq[2 * k] = sat16(iq[2 * k] + d(r1));
        iq[2 * k + 1] = sat16(iq[2 * k + 1] + d(r2));
    }
}

// Leaves combTraceLpf as it was, so the running average does not advance.
void pelmo2PvfToDbm(pelmo2Inst_t* inst) { toDbm(inst); }

// Averages the dB levels, not the powers, and leaves the result in both combTrace and
// combTraceLpf. Each call moves the average, so call it once per sweep.
void pelmo2VideoAvgLog(pelmo2Inst_t* inst)
{
    toDbm(inst);
    std::copy(inst->rec.get(), inst->rec.get() + inst->points, inst->recLpf.get());
    // The weights sum to 0x7FFF, which keeps the doubled sum below within 32 bits. With alpha
    // 0x4000, a new -600 and an old -800 average to -700.
    const int32_t a = inst->videoAlpha, b = 0x7FFF - a;
    for (int i = 0; i < inst->points; ++i) {
        const int32_t v = ((a * inst->combTrace[i] + b * inst->combTraceLpf[i]) * 2 + 0x8000) >> 16;
        inst->combTrace[i] = inst->combTraceLpf[i] = sat16(v);
    }
}

// Decides whether this sweep is to be sent. Type 0 always qualifies, and an overload qualifies
// without running the test or touching the trigger state.
void pelmo2TrigEval(pelmo2Inst_t* inst, bool (*test)(pelmo2Inst_t* inst))
{
    inst->ready = 0;
    if (inst->videoTrigType == 0) {
        inst->videoTrigState = 0;
        inst->ready = 1;
    } else if (inst->overload) {
        inst->ready = 1;
    } else if (test(inst)) {
        // Type 2 fires only from state 2 and drops to 1, so it needs rearming before it fires
        // again. The test runs first and may itself change the state.
        if (inst->videoTrigType == 2 && inst->videoTrigState == 2) {
            inst->videoTrigState = 1;
            inst->ready = 1;
        } else if (inst->videoTrigType == 1) {
            inst->videoTrigState = 2;
            inst->ready = 1;
        }
    }
    if (inst->ready) {
        const uint16_t dec = std::max<uint16_t>(inst->decimation, 1);
        // Only qualifying sweeps advance the divider, and the first of each group goes out: with a
        // decimation of 4, one is sent and three are held back. Zero counts as 1, which also
        // avoids a modulo by zero.
        if (inst->sendCount != 0)
            inst->ready = 0;
        inst->sendCount = static_cast<uint16_t>((inst->sendCount + 1) % dec);
    }
}

// Tracks how much of the average comes from new sweeps, using the same alpha as pelmo2VideoAvgLog.
// From 0 with alpha 0x4000 it goes to 16384, then 24576, reported as 50 and 75 percent.
void pelmo2Settle(pelmo2Inst_t* inst)
{
    // Snaps to full scale near the end, where rounding can stall the approach: a remainder of 1
    // with alpha 0x2000 rounds back to 1.
    if (inst->settling > 32734) {
        inst->settling = 0x7FFF;
        return;
    }
    const int32_t rest = 0x7FFF - inst->settling;
    inst->settling = static_cast<int16_t>(0x7FFF - ((rest * (0x7FFF - inst->videoAlpha) * 2 + 0x8000) >> 16));
}

bool pelmo2PvfSend(pelmo2Inst_t* inst)
{
    const bool sent = sendRecord(inst, NsiPvTrace::pvfType, 0);
    if (sent)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVF, "PvF=%d sent2Nsi", inst->streamId);
    return sent;
}

bool pelmo2PvtSend(pelmo2Inst_t* inst)
{
    // Points before the start of the capture are marked as filled only when preTrigFill is set.
    const bool sent = sendRecord(inst, NsiPvTrace::pvtType, inst->preTrigFill ? inst->preTrigCount : 0);
    if (sent)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVT, "Pvt=%d sent2Nsi", inst->streamId);
    return sent;
}

// Parameter and instance logs.

void pelmo2PvfParamsShow(const pelmo2ParamsPvF_t* p, const char* label)
{
    const int L = PELMO2_LOG_PARAMS_PVF;
    if (!deLog2Enabled(pelmo2Log(), L))
        return;
    deLog2Printf(pelmo2Log(), L, "ParamsPvF (%s)", label);
    deLog2Printf(pelmo2Log(), L, "  SID=%d CF (or displayed)=%u Span=%u Points=%u Dec=%u", p->streamId, p->centre, p->span,
                 p->points, p->decimation);
    deLog2Printf(pelmo2Log(), L, "  RefAmp=%d MinUpdate=%u Alpha=%d AvgMode=%d Window=%d UserPref=%d", p->refAmp,
                 p->minUpdate, p->videoAlpha, p->videoAvgMode, p->windowKind, p->userPref);
    deLog2Printf(pelmo2Log(), L, "  TrigMode=%d HwType=%d VideoType=%d HwLevel=%d VideoLevel=%d", p->trigMode,
                 p->hwTrigType, p->videoTrigType, p->hwTrigLevel, p->videoTrigLevel);
}

void pelmo2PvtParamsShow(const pelmo2ParamsPvT_t* p, const char* label)
{
    const int L = PELMO2_LOG_PARAMS_PVT;
    if (!deLog2Enabled(pelmo2Log(), L))
        return;
    deLog2Printf(pelmo2Log(), L, "ParamsPvT (%s)", label);
    deLog2Printf(pelmo2Log(), L, "  SID=%d CF=%u RBW=%u Sweep=%u Points=%u Dec=%u", p->streamId, p->centre, p->rbw,
                 p->sweepTime, p->points, p->decimation);
    deLog2Printf(pelmo2Log(), L, "  RefAmp=%d MinUpdate=%u Alpha=%d AvgMode=%d UserPref=%d Delay=%d", p->refAmp, p->minUpdate,
                 p->videoAlpha, p->videoAvgMode, p->userPref, p->trigDelay);
    deLog2Printf(pelmo2Log(), L, "  TrigMode=%d HwType=%d VideoType=%d HwLevel=%d VideoLevel=%d", p->trigMode,
                 p->hwTrigType, p->videoTrigType, p->hwTrigLevel, p->videoTrigLevel);
}

void pelmo2PvfInstShow(const pelmo2Inst_t* inst)
{
    const int L = PELMO2_LOG_PARAMS_PVF;
    if (!deLog2Enabled(pelmo2Log(), L))
        return;
    deLog2Puts(pelmo2Log(), L, "PvF instance:");
    deLog2Printf(pelmo2Log(), L, "  SID=%d Tuned=%u Displayed=%u Points=%u FFT=%u BinHz=%u", inst->streamId,
                 inst->tunedCentre, inst->dispCentre, inst->points, inst->fftSize, inst->rbwHz);
    deLog2Printf(pelmo2Log(), L, "  LBE=%u RBE=%u Span=%u Dwells=%u RxBins=%u StepBins=%u Sweep=%u", inst->pointsLBE,
                 inst->pointsRBE, inst->spanKhz, inst->dwellsPerSweep, inst->rxBins, inst->stepBins, inst->intSweep);
    // Gains print as whole dB, rounded down, with the raw value in brackets: -192 shows as -2
    // (-192).
    deLog2Printf(pelmo2Log(), L, "  Gain=%d (%d) RefAmp=%d (%d)", inst->gain >> 7, inst->gain, inst->refAmp >> 7,
                 inst->refAmp);
}

void pelmo2PvtInstShow(const pelmo2Inst_t* inst)
{
    const int L = PELMO2_LOG_PARAMS_PVT;
    if (!deLog2Enabled(pelmo2Log(), L))
        return;
    deLog2Puts(pelmo2Log(), L, "PvT instance:");
    deLog2Printf(pelmo2Log(), L, "  SID=%d Tuned=%u Offset=%d Points=%u PerDwell=%u Frame=%u", inst->streamId,
                 inst->tunedCentre, inst->freqOffset, inst->points, inst->pointsPerDwell, inst->frame);
    deLog2Printf(pelmo2Log(), L, "  Sweep=%u Samples=%u Skip=%u Filter=%d RBW=%u Delay=%d pts %d us", inst->intSweep,
                 inst->sbSize, inst->preSkip, inst->vfOn, inst->pvtRbw, inst->trigDelayPts, inst->trigDelayUs);
    deLog2Printf(pelmo2Log(), L, "  Gain=%d (%d) RefAmp=%d (%d)", inst->gain >> 7, inst->gain, inst->refAmp >> 7,
                 inst->refAmp);
}
