// Dwell intake: every finished dwell of a stream's schedule finds its window of snapshot samples
// and goes to the DSP call manager as two chained host calls, pre-processing (DC removal,
// frequency shift) and post-processing (the trace work of the PvF and PvT paths).

#include "sensor/src/pv/pelmo2.h"

#include "sensor/src/dsp/dsplfir.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Ticks of a dwell as samples of its first sample buffer.
int32_t samplesOf(const smc0dwell_t* d, uint32_t ticks)
{
    const uint64_t num = std::max<uint32_t>(d->Rer.RateNum, 1), den = std::max<uint32_t>(d->Rer.RateDen, 1);
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t(ticks) * num / den, INT32_MAX));
}

bool pvt(const pelmo2Inst_t* inst) { return inst->kind == 2; }
const char* kindName(const pelmo2Inst_t* inst) { return pvt(inst) ? "PvT" : "PvF"; }
int rxLevel(const pelmo2Inst_t* inst) { return pvt(inst) ? PELMO2_LOG_RX_PVT : PELMO2_LOG_RX_PVF; }

void preProcDone(dspm_call_t* call)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    const bool isPvt = call->Func == PELMO2_CALL_PVT_PRE;
    const char* where = isPvt ? "@PvtPreProcDone" : "@PvfPreProcDone";
    const int level = isPvt ? PELMO2_LOG_RX_PVT : PELMO2_LOG_RX_PVF;
    if (isPvt)
        deLog2Puts(pelmo2Log(), level, "PvtPreProcDone starts");
    if (call->Flags & dspm_call_ABORT)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Aborts Flags SID=%d %s", w.inst->streamId, where);
    deLog2Printf(pelmo2Log(), level, "Free parent call 00 SID=%d %s", w.inst->streamId, where);
    dspm_Free(call);  // kept until its child is done
    deLog2Puts(pelmo2Log(), level, isPvt ? "PvtPreProcDone" : "PvfPreProcDone");
}

void postDone(dspm_call_t* call)
{
    const bool isPvt = call && call->Func == PELMO2_CALL_PVT_POST;
    if (!call) {
        deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "call is NULL 00! do nothing @PvfPostDone");
        return;
    }
    pelmo2CallWords_t w = pelmo2Words(call);
    const char* where = isPvt ? "@PvtPostDone" : "@PvfPostDone";
    const int level = isPvt ? PELMO2_LOG_RX_PVT : PELMO2_LOG_RX_PVF;
    if (call->Flags & dspm_call_ABORT)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Abort flag %s SID=%d", where, w.inst->streamId);
    if (w.dwell) {
        deLog2Printf(pelmo2Log(), level, "%s dwellFree=%p %s", isPvt ? "PvT" : "PvF", static_cast<void*>(w.dwell), where);
        smc1sched_DwellFree(w.dwell);
        w.dwell = nullptr;
        pelmo2SetWords(call, w);
    }
    deLog2Printf(pelmo2Log(), level, "Free child call SID=%d %s", w.inst->streamId, where);
    dspm_Free(call);
    deLog2Puts(pelmo2Log(), level, isPvt ? "PvtPostDone" : "PvFPostDone");
}

// Submits a pre-processing call holding a reference to the dwell: 1 queued, -2 without a
// dwell, -1 refused (the call is completed and freed by the manager).
int preProc(pelmo2Inst_t* inst, dspm_call_t* call)
{
    const char* k = kindName(inst);
    call->Func = pvt(inst) ? PELMO2_CALL_PVT_PRE : PELMO2_CALL_PVF_PRE;
    call->Flags = 0;
    smc0dwell_t* dwell = inst->curDwell;
    if (!dwell) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err! Dwell is NULL! SID=%d", inst->streamId);
        delete call;
        return -2;
    }
    smc1sched_DwellAddRef(dwell);
    deLog2Printf(pelmo2Log(), rxLevel(inst), "%s dwellKeep=%p", k, static_cast<void*>(dwell));
    if (!dspm_Req(*dwell->Engine->If.dspm, call)) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "dspm_Req(%s preProc) fails SID=%d", k, inst->streamId);
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "dspm_Req(%s preProc) dwellFree=%p @pelmo2%sPreProc", k,
                     static_cast<void*>(dwell), pvt(inst) ? "Pvt" : "Pvf");
        smc1sched_DwellFree(dwell);
        return -1;
    }
    return 1;
}

// A hardware-triggered PvT capture: the snapshot holds what the card kept up to the trigger plus
// the schedule's offset and the capture's length, so the window is its last capture's worth of
// samples, and its time starts at the trigger plus the offset (the receiver's events of such a
// dwell say where the level crossed the trigger level, not where the receiver was valid). A
// capture that keeps what came before the trigger is a ring: read whole, it is turned round in the
// pre-processing so that the window comes first (*ringFirst, *keep). -1 when the card did not
// trigger in the dwell.
constexpr int32_t kCrossingSlackTicks = 64;  // how far a trigger may lie after its crossing's event

int32_t triggeredWindow(const pelmo2Inst_t* inst, const smc0dwell_t* d, halsRerSamples_t* req, uint64_t* start,
                        uint32_t* ringFirst, uint32_t* keep)
{
    const smc0blk_t* sb = d->Sb[0];
    if (!d->Blk.SbStat || !sb || !d->Bps || sb->Size == 0)
        return -1;
    const uint64_t bits = 2 * uint64_t(d->Bps);
    const uint32_t valid = d->Blk.SbValidA;
    const bool wrapped = valid >= sb->Size;
    const int64_t total = int64_t(wrapped ? sb->Size : valid) * 8 / int64_t(bits);
    const int64_t capture = std::min<int64_t>(total, samplesOf(d, inst->sch.ShortDwellTime));
    if (capture < req->length || total <= 0)
        return -1;
    // The card stamps the trigger with its counter's low word; the dwell's base gives the rest.
    const uint64_t base = d->Rer.BaseTime;
    uint64_t trigger = (base & ~uint64_t(0xFFFFFFFF)) | d->Blk.SbTstamp;
    if (trigger + 0x80000000ull < base)
        trigger += uint64_t(1) << 32;
    else if (trigger > base + 0x80000000ull && trigger >= (uint64_t(1) << 32))
        trigger -= uint64_t(1) << 32;
    *start = trigger + static_cast<uint64_t>(int64_t(inst->sch.TrigOffset));
    const int32_t at = static_cast<int32_t>(trigger - base);
    const halsRerEvent_t* e = d->Rer.nEvents > 0 ? hals1rer_Find(&d->Rer, at) : nullptr;
    // The card takes its trigger as soon as it is ready, also inside a pulse that was over the
    // level then: such a capture holds no crossing at the trigger's place, and is not shown. A
    // level over the trigger's since the dwell began (a carrier) triggers at once, as it should.
    if (e && (e->Flags & hals1rer_flag_RxValid_A) && e->Tstmp > 0 && at - e->Tstmp > kCrossingSlackTicks)
        return -1;
    req->resStart = 0;
    req->level = e ? e->Gain : 0;
    if (wrapped) {
        // The oldest sample follows the newest, where the card would write next.
        const int64_t oldest = int64_t(valid - sb->Size) * 8 / int64_t(bits) % total;
        req->countA = 0;
        *ringFirst = static_cast<uint32_t>((oldest + total - capture) % total);
        *keep = static_cast<uint32_t>(capture);
        req->samples = static_cast<int32_t>(total);
    } else {
        req->countA = static_cast<int32_t>(total - capture);
        req->samples = static_cast<int32_t>(capture);
    }
    return req->samples;
}

// One dwell of either kind.
void rxIn(pelmo2Inst_t* inst)
{
    smc0dwell_t* d = inst->curDwell;
    const bool isPvt = pvt(inst);
    const char* k = kindName(inst);
    deLog2Printf(pelmo2Log(), rxLevel(inst), "pelmo2%sRxIn(%d) call", isPvt ? "Pvt" : "Pvf", inst->streamId);
    halsRerSamples_t req{};
    req.start = 0;
    // The latest end is the dwell's last tick, taken in: the window search counts up to its end
    // bound, so the bound is one past it (else a full-length PvT capture is a sample short and
    // its last point is never filled).
    req.end = static_cast<int32_t>(d->Rer.DwellTime);
    const uint32_t minUs = isPvt ? (inst->intSweep > 1 ? inst->intSweep - 1 : 1) : inst->intSweep / 2 + 1;
    req.length = samplesOf(d, hals0tmr_UsToTicks(*inst->ctx->engine->If.hal, minUs));
    req.maximum = samplesOf(d, hals0tmr_UsToTicks(*inst->ctx->engine->If.hal, inst->intSweep + 1));
    req.both = 0;
    const smc0blk_t* sb = d->Sb[0];
    const uint8_t width = d->Bps;
    // The window's first sample was taken at its event time on the card's clock (the event table's
    // base), which is later than the dwell's start as the host saw it.
    uint64_t start = 0;
    uint32_t ringFirst = 0, keep = 0;
    int32_t n;
    if (isPvt && (inst->trigMode & 2)) {
        n = triggeredWindow(inst, d, &req, &start, &ringFirst, &keep);
        if (n < 0)
            return;  // no trigger in this dwell: nothing to show, nothing to say
    } else {
        n = hals1rer_FindSamples(&d->Rer, &req);
        // The samples the snapshot block really holds bound the window.
        if (n >= 0 && sb && width) {
            const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * width);
            n = static_cast<int32_t>(std::clamp<int64_t>(held - req.countA, -1, n));
        }
        start = d->Rer.BaseTime + uint64_t(std::max(req.resStart, 0));
    }
    if (n < 0 || !sb || !width || req.countA < 0) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Error! :hals1rer_FindSamples()=%d nSamp=%d SID=%d", n, req.samples,
                     inst->streamId);
        return;
    }
    inst->samplesFound = static_cast<uint32_t>(n);
    if (!isPvt && n < inst->fftSize) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "nSamp<fftSize! SID=%d", inst->streamId);
        return;
    }
    inst->overload = 0;
    dspm_call_t* pre = new (std::nothrow) dspm_call_t{};
    if (!pre) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "No mem: %s pPelmo2Call/0 SID=%d", k, inst->streamId);
        return;
    }
    // The snapshot block as the call manager reads it.
    dspm_blk_t& blk = inst->sbBlk[d->Index & 7];
    blk.Size = sb->Size;
    if (sb->Kind == smc0blk_kind_Host) {
        blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
        blk.Flags = dspm_blk_HOST | dspm_blk_WRITTEN;
    } else {
        blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
        blk.Flags = dspm_blk_CHIP | dspm_blk_WRITTEN;
    }
    pre->Pri = PELMO2_CALL_PRI;
    pre->Callback = preProcDone;
    pre->slot[0] = dspm_slot_t{&blk, nullptr, req.countA, n, width, dspm_slot_IN, 0, 0};
    pre->slot[2] = dspm_slot_t{nullptr, nullptr, 0, keep ? int32_t(keep) : n, 16,
                               static_cast<uint8_t>(dspm_slot_KEEP | dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    pelmo2CallWords_t w{};
    w.inst = inst;
    w.dwell = d;
    w.start = start;
    w.cf = d->CF;
    w.gain = static_cast<int16_t>(std::clamp<int32_t>(int32_t(d->LvlCorr2) + req.level, INT16_MIN, INT16_MAX));
    w.sweepFlags = static_cast<uint8_t>(((d->Flags & smc1dwell_flag_First) ? 1 : 0) | ((d->Flags & smc1dwell_flag_Last) ? 2 : 0));
    w.dwellIdx = static_cast<uint8_t>(inst->dwellIdx);
    w.ringFirst = ringFirst;
    w.keep = keep;
    pelmo2SetWords(pre, w);
    if (preProc(inst, pre) != 1) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "pelmo2%sPreProc fails! SID=%d", isPvt ? "Pvt" : "Pvf", inst->streamId);
        return;
    }
    dspm_call_t* post = new (std::nothrow) dspm_call_t{};
    if (!post) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "No mem: %s child Can parent SID=%d", k, inst->streamId);
        dspm_CanSingle(pre);
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "dwellFree=%p @pelmo2%sRxIn", static_cast<void*>(d), isPvt ? "Pvt" : "Pvf");
        smc1sched_DwellFree(d);
        inst->curDwell = nullptr;
        return;
    }
    post->parent = pre;
    post->Func = isPvt ? PELMO2_CALL_PVT_POST : PELMO2_CALL_PVF_POST;
    post->Pri = PELMO2_CALL_PRI;
    post->Callback = postDone;
    post->slot[0] = dspm_slot_t{pre->slot[2].data, nullptr, 0, pre->slot[2].count, 16, dspm_slot_IN, 0, 0};
    pelmo2SetWords(post, w);
    if (!dspm_Req(dspm_Of(pre), post)) {
        // Its completion ran already (and released the dwell): the parent goes too.
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "dspm_Req(%s child) fails %s parent SID=%d", k,
                     isPvt ? "Cancel" : "Can", inst->streamId);
        dspm_CanSingle(pre);
    }
}

// The work count of a call: its input samples.
uint32_t workCount(const dspm_call_t* call) { return call->slot[0].count > 0 ? uint32_t(call->slot[0].count) : 0; }

// The samples of a pre-processing call's input that are its window.
uint32_t keptCount(const dspm_call_t* call)
{
    const uint32_t keep = pelmo2Words(call).keep;
    return keep ? std::min(keep, workCount(call)) : workCount(call);
}

void iqFromWords(const uint32_t* words, int16_t* iq, uint32_t n)
{
    // Each word holds the in-phase value in its low half, the quadrature value in its high half.
    for (uint32_t k = 0; k < n; ++k) {
        iq[2 * k] = static_cast<int16_t>(words[k] & 0xFFFF);
        iq[2 * k + 1] = static_cast<int16_t>(words[k] >> 16);
    }
}

void iqToWords(const int16_t* iq, uint32_t* words, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        words[k] = static_cast<uint16_t>(iq[2 * k]) | static_cast<uint32_t>(static_cast<uint16_t>(iq[2 * k + 1])) << 16;
}

// DC removal, frequency shift and the copy to the output, over n samples.
void preprocess(pelmo2Inst_t* inst, const uint32_t* in, uint32_t* out, uint32_t n, bool isPvt)
{
    auto* iq = reinterpret_cast<int16_t*>(inst->scratch);
    iqFromWords(in, iq, n);
    if (inst->dcRemoval) {
        if (isPvt)
            pelmo2PvtDcRemove(static_cast<int32_t>(n), iq);
        else
            pelmo2PvfDcRemove(iq, static_cast<int32_t>(n), inst->fftLog2);
    }
    // The requested centre lies at requested - tuned = -offset in the samples: shifting by that
    // brings it to 0 (shifting by the offset itself would centre its mirror, 2 x tuned - requested).
    if (inst->freqOffset != 0)
        dspl_FreqShift(iq, iq, static_cast<int32_t>(n), -inst->freqOffset, static_cast<int32_t>(inst->rate), 0);
    iqToWords(iq, out, n);
}

}  // namespace

bool pelmo2DecimationSupported(uint32_t dec) { return (dec >= 1 && dec <= 10) || dec == 20; }

void pelmo2SetWords(dspm_call_t* call, const pelmo2CallWords_t& w)
{
    static_assert(sizeof(pelmo2CallWords_t) <= sizeof(call->Param));
    std::memcpy(call->Param, &w, sizeof w);
}

pelmo2CallWords_t pelmo2Words(const dspm_call_t* call)
{
    pelmo2CallWords_t w;
    std::memcpy(&w, call->Param, sizeof w);
    return w;
}

void pelmo2DwellCb(smc2eod_t* rec, smc0dwell_t* dwell)
{
    auto* inst = static_cast<pelmo2Inst_t*>(rec->User);
    inst->curDwell = dwell;
    if (inst->kind == 2)
        pelmo2PvtRxIn(inst);
    else
        pelmo2PvfRxIn(inst);
}

void pelmo2PvfRxIn(pelmo2Inst_t* inst) { rxIn(inst); }
void pelmo2PvtRxIn(pelmo2Inst_t* inst) { rxIn(inst); }

void pelmo2InstallCalls(dspmCtx_t& m)
{
    dspm_func_t* tab = m.dspm_FuncTab;
    tab[PELMO2_CALL_PVF_PRE].pfnHost = PvfPreproc_C;
    tab[PELMO2_CALL_PVF_PRE].pfnPre = PvfPreprocCheck;
    tab[PELMO2_CALL_PVT_PRE].pfnHost = PvtPreproc_C;
    tab[PELMO2_CALL_PVT_PRE].pfnPre = PvtPreprocCheck;
    tab[PELMO2_CALL_PVF_POST].pfnHost = PvfPost;
    tab[PELMO2_CALL_PVF_POST].pfnPre = PvfPostCheck;
    tab[PELMO2_CALL_PVT_POST].pfnHost = PvtPost;
    tab[PELMO2_CALL_PVT_POST].pfnPre = PvtPostCheck;
}

int PvfPreprocCheck(dspm_call_t* call)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    const uint32_t work = workCount(call);
    pelmo2Inst_t* inst = w.inst;
    if (inst->scratchWords < work) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "PvF Preproc_C scratch too small bufLen=%u scratch=%u SID=%d", work,
                     inst->scratchWords, inst->streamId);
        return -1;
    }
    if (work < inst->fftSize) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "PvF Preproc_C bufLen < fftsize bufLen=%u fft=%u SID=%d", work,
                     inst->fftSize, inst->streamId);
        return -2;
    }
    if (!pelmo2DecimationSupported(inst->decimation)) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "PvF Preproc_C unsup't decRate=%u SID=%d", inst->decimation,
                     inst->streamId);
        return -4;
    }
    return 0;
}

int PvtPreprocCheck(dspm_call_t* call)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    const uint32_t work = keptCount(call);
    pelmo2Inst_t* inst = w.inst;
    if (!pelmo2DecimationSupported(inst->decimation)) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "PvT Preproc_C unsup't decRate=%u SID=%d", inst->decimation,
                     inst->streamId);
        return -4;
    }
    if (inst->scratchWords < work) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "PvT Preproc_C scratch too small %u/%u SID=%d", work,
                     inst->scratchWords, inst->streamId);
        return -1;
    }
    // The trace's frames are laid out at the full sample rate: the samples pass undecimated and
    // the decimation divides the sending only.
    call->slot[2].count = static_cast<int32_t>(work);
    return 0;
}

int PvtPostCheck(dspm_call_t* call)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    const uint32_t work = workCount(call);
    if (w.inst->scratchWords < work) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err! PvT Post scratch too small %u/%u SID=%d", work,
                     w.inst->scratchWords, w.inst->streamId);
        return -1;
    }
    return 0;
}

int PvfPostCheck(dspm_call_t*) { return 0; }

void pelmo2PvfDcRemove(int16_t* iq, int32_t count, int32_t log2Count)
{
    int64_t si = 0, sq = 0;
    for (int32_t k = 0; k < count; ++k) {
        si += iq[2 * k];
        sq += iq[2 * k + 1];
    }
    const int32_t mi = static_cast<int32_t>(si >> log2Count), mq = static_cast<int32_t>(sq >> log2Count);
    for (int32_t k = 0; k < count; ++k) {
        if (mi)
            iq[2 * k] = static_cast<int16_t>(std::clamp<int32_t>(iq[2 * k] - mi, INT16_MIN, INT16_MAX));
        if (mq)
            iq[2 * k + 1] = static_cast<int16_t>(std::clamp<int32_t>(iq[2 * k + 1] - mq, INT16_MIN, INT16_MAX));
    }
}

void pelmo2PvtDcRemove(int32_t count, int16_t* iq)
{
    if (count <= 0)
        return;
    int64_t si = 0, sq = 0;
    for (int32_t k = 0; k < count; ++k) {
        si += iq[2 * k];
        sq += iq[2 * k + 1];
    }
    const int32_t mi = static_cast<int32_t>(si / count), mq = static_cast<int32_t>(sq / count);
    for (int32_t k = 0; k < count; ++k) {
        if (mi)
            iq[2 * k] = static_cast<int16_t>(std::clamp<int32_t>(iq[2 * k] - mi, INT16_MIN, INT16_MAX));
        if (mq)
            iq[2 * k + 1] = static_cast<int16_t>(std::clamp<int32_t>(iq[2 * k + 1] - mq, INT16_MIN, INT16_MAX));
    }
}

void PvfPreproc_C(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t*)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    pelmo2Inst_t* inst = w.inst;
    deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVF, "PvfPreproc starts SID=%d/%d", inst->streamId, w.dwellIdx);
    if (!in || !out)
        return;
    // The transform's samples only: the first FFT size of the window, at the full rate (the
    // trace's bins are laid out for it; the decimation divides the sending).
    preprocess(inst, in, out, std::min<uint32_t>(workCount(call), inst->fftSize), false);
}

void PvtPreproc_C(dspm_call_t* call, uint32_t* in, uint32_t* out, uint32_t*)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    pelmo2Inst_t* inst = w.inst;
    deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVT, "PvTPreproc starts SID=%d", inst->streamId);
    if (!in || !out)
        return;
    const uint32_t all = workCount(call);
    if (w.ringFirst > 0 && w.ringFirst < all)
        std::rotate(in, in + w.ringFirst, in + all);
    preprocess(inst, in, out, std::min<uint32_t>(keptCount(call), inst->scratchWords), true);
}
