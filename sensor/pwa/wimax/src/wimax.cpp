/*
 * Finds WiMAX-like bursts in radio dwells and tracks their emitters as class instances. wimaxDwell
 * filters each dwell's pulses into a list whose add hook, wimaxAddPulse, picks a correlation
 * variant and queues a DSP call on the snapshot samples. The call ends in wimaxDone, which has
 * wimaxClassify turn the correlation sums into a decision from 0 (none) to 5, and hands a non-zero
 * one to wimaxDetected to update or create an instance. Instances carry the feedback: their votes
 * choose the variant of later calls, and the Seen flag set by a detection is consumed by the next
 * wimaxDwell pass. wimaxInit must run before any dwell, because it sets the framework, engine and
 * list pointers used throughout.
 */
#include "sensor/pwa/wimax/src/wimax.h"

#include <algorithm>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

deLog2Module_t* L() { return class_Log(); }

wimaxInstData_t* wd(class_inst_t* inst) { return class_InstData<wimaxInstData_t>(inst); }

bool isWimax(int32_t t) { return t == WIMAX_TMPL_M || t == WIMAX_TMPL_F; }

// The InstID test keeps an instance without an id from matching a geiger whose Target is 0.
bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    const smc2monGeiger_t& g = engine.mon.geiger;
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

// The weights add up to 32767, so a steady input leaves the value unchanged; a new measurement
// counts for about a tenth. Old 1000 and new 2000 give 36044000 / 32767 = 1100. The 64-bit
// operands keep frequency products from overflowing.
int64_t smooth(int64_t old, int64_t m) { return (old * 29490 + m * 3277) / 32767; }

// Falls back to 1 for a null dwell or a zero rate, since callers divide by the result.
uint32_t decOf(const smc0dwell_t* d) { return d && d->DecRate ? d->DecRate : 1; }

// Touching edges count as overlap. Widening to 64 bits keeps a negative FreqLo from turning into a
// huge unsigned value in the comparison.
bool overlaps(const class_inst_t* i, const pdPulse_t* p)
{
    return int64_t(p->FreqHi) >= int64_t(i->minFreq) && int64_t(i->maxFreq) >= int64_t(p->FreqLo);
}

// The WiMAX-like pulse of the release hook and the candidate filter (power bound apart).
bool shaped(const smc0dwell_t* d, const pdPulse_t* p)
{
    // The duration limits shrink with the decimation rate: at 4, the accepted range is 750 to
    // 50000.
    const uint32_t dec = decOf(d);
    return p->Type == 0 && !(p->Flags & 0x30) && p->BW >= 1000 && p->BW <= 21000 && p->Dur >= 3000 / dec && p->Dur <= 200000 / dec;
}

// Slots of the class decision: class 1, 3, 4, 0, 2 with 6, 5.
constexpr int kSlotOf[7] = {3, 0, 4, 1, 2, 5, 4};
// Indexed by decision 1 to 5: the lag whose correlation must dominate for that decision. Entry 0
// is filler.
constexpr int kCentre[6] = {0, 9, 10, 11, 1, 25};
// For each decision, the two lags that wimaxClassify compares with the centre lag of the same row
// in kCentre.
constexpr int kSiblings[6][2] = {{0, 0}, {4, 12}, {6, 13}, {7, 14}, {0, 2}, {24, 5}};
constexpr int kSlotOfO[6] = {-1, 0, 1, 2, 3, 4};

using u128 = unsigned __int128;

}  // namespace

// ---- context ----------------------------------------------------------------------------------

wimaxCtx_t* wimaxCreate() { return new wimaxCtx_t{}; }

void wimaxDestroy(wimaxCtx_t* ctx) { delete ctx; }

// The kind carries the context as an untyped pointer, and its destroy callback deletes it, so a
// caller that hands the kind over must not also call wimaxDestroy.
classKind_t wimaxKind(wimaxCtx_t* ctx)
{
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { wimaxDestroy(static_cast<wimaxCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        wimaxInit(*static_cast<wimaxCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { wimaxDwell(*static_cast<wimaxCtx_t*>(self), d); };
    k.dwellFree = [](void* self, smc0dwell_t* d) { wimaxDwellFree(*static_cast<wimaxCtx_t*>(self), d); };
    return k;
}

void wimaxInit(wimaxCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("class2_wimax", __LINE__, 0, "pulse-list header");
    h->AddHook = wimaxAddPulse;
    h->Owner = WIMAX_TMPL_M;
    // The hook gets back to this context through the list header, so the context must keep its
    // address while the list is in use.
    h->Self = &c;
    c.list = h;
    c.variantCounter = 0;
    wimaxCorrInit(*engine.If.dspm);
}

// ---- per dwell --------------------------------------------------------------------------------

bool wimaxCandidate(const smc0dwell_t* d, const pdPulse_t* p) { return !p->Xmit && shaped(d, p) && p->PwrAvg / 128 >= -89; }

void wimaxDwell(wimaxCtx_t& c, smc0dwell_t* d)
{
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        if (!wimaxCandidate(d, p))
            continue;
        deLog2Printf(L(), CLASS_LOG_TRACE, "!!!!Adding Pulse %d", static_cast<int>(d->Nr));
        smc2plist_Add(c.list, p, 0);
    }
    int64_t lo, hi;
    gcWindow(d, &lo, &hi);
    // The pass over the instances judges presence by the Seen flags left by detections since the
    // previous pass.
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (!isWimax(inst->Template)) {
            inst = inst->next;
            continue;
        }
        // Any overlap between the instance's band and the dwell window is enough for gcObserve,
        // while the miss count below needs the centre frequency strictly inside the window.
        const int64_t L0 = int64_t(inst->CF) - (inst->BW >> 1), H0 = int64_t(inst->CF) + (inst->BW >> 1);
        if (hi >= L0 && H0 >= lo)
            gcObserve(*c.cls, inst, d);
        const int64_t cf = inst->CF;
        if (!inst->Seen && lo < cf && cf < hi) {
            // Saturates rather than wrapping, so a long silence can't look like a fresh one.
            if (inst->nDwellNoPls < 0xFFFF)
                inst->nDwellNoPls++;
            // An Up instance goes down on its 25th miss without a detection in between, unless the
            // geiger is following it. Moving to Leaving keeps the event from being sent again and
            // stops wimaxDetected from matching the instance.
            if (inst->State == class_inst_Up && !followed(*c.engine, &inst->class_xmit) && inst->nDwellNoPls > 24) {
                smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_down);
                inst->State = class_inst_Leaving;
            } else if (inst->State == class_inst_Candidate && inst->nDwellNoPls > 128) {
                // The drop returns the instance to carry on with, so the loop must continue
                // without advancing; touching the old pointer would use a removed instance.
                inst = pmac_InstDrop(*c.cls, inst);
                continue;
            }
        }
        inst = inst->next;
    }
    // Cleared only after the miss counting above has read the flags, so each detection excuses one
    // pass.
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next)
        if (isWimax(i->Template))
            i->Seen = 0;
}

void wimaxDwellFree(wimaxCtx_t& c, smc0dwell_t* d)
{
    for (int n = 0; n < d->nPulses; n++) {
        const pdPulse_t* p = &d->Pulses[n];
        // Division truncates toward zero, so a PwrAvg of -11519 gives -89 and passes, while -11520
        // gives -90 and fails. Pulses attributed to another template are ignored.
        if (shaped(d, p) && p->PwrAvg / 128 > -90 && (p->TmplId == 0 || isWimax(p->TmplId))) {
            // Counts at most once per dwell, however many pulses fit. This moves the variant used
            // for pulses that overlap no known instance.
            c.variantCounter++;
            return;
        }
    }
}

// ---- the engine call ------------------------------------------------------------------------------

int wimaxCallVariant(const wimaxCtx_t& c, const pdPulse_t* p, int* locked)
{
    // The first overlapping instance in list order decides. Unless locked, its variant steps 0, 1,
    // 2, 3, 0 with each call, so asking for the variant also changes the instance, even though the
    // context is const.
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next) {
        if (!isWimax(i->Template) || !overlaps(i, p))
            continue;
        wimaxInstData_t* g = wd(i);
        if (!g->locked)
            g->variant = static_cast<int16_t>((g->variant + 1) & 3);
        *locked = g->locked;
        return g->variant;
    }
    *locked = 0;
    return static_cast<int>(c.variantCounter % 4);
}

void wimaxAddPulse(smc2plistHdr_t* list, void* entry)
{
    wimaxCtx_t& c = wimaxOf(list);
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* p = ent->Pulse;
    smc0dwell_t* d = p->Dwell;
    deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse 0");
    const int32_t dec = static_cast<int32_t>(decOf(d));
    int32_t n = -1;
    halsRerSamples_t req{};
    // If the dwell, its sample block or its sample width is missing, or the pulse starts before
    // the base time, n stays -1 and the entry is deleted below.
    if (d && d->Sb[0] && d->Bps && int64_t(p->Tstmp) >= int64_t(d->Rer.BaseTime)) {
        const int64_t t0 = int64_t(p->Tstmp) - int64_t(d->Rer.BaseTime);
        req.start = static_cast<int32_t>(t0);
        req.end = static_cast<int32_t>(t0 + p->Dur + 1000);
        req.length = 3000 / dec;
        req.maximum = 20000 / dec;
        n = hals1rer_FindSamples(&d->Rer, &req);
        // Never past what the snapshot holds.
        const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * d->Bps);
        if (n > 0)
            n = static_cast<int32_t>(std::min<int64_t>(n, held - req.countA));
        // The input slot starts 20 / dec samples later than the found position, so the count drops
        // by the same amount and the end stays put. The result may fall below 1, which the next
        // test catches.
        n -= 20 / dec;
    }
    if (n < 1) {
        deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse -6");
        smc2plist_Del(list, p);
        return;
    }
    deLog2Printf(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse 1 numSamp=%d", static_cast<int>(n));
    dspm_call_t* call = class_CallAlloc(*c.cls, ent->Pri);
    if (!call) {
        deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse -5");
        smc2plist_Del(list, p);
        return;
    }
    deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse 2");
    int locked = 0;
    const int variant = wimaxCallVariant(c, p, &locked);
    // A width none of the variant's profiles admits can only be classified 0 (an 802.11 packet, an
    // oven, a video sender; a 7.75 MHz burst for the 2/6 lags): the correlator is not run for it.
    // The variant has turned as for a call.
    if (!wimaxVariantAdmits(variant, static_cast<uint32_t>(p->BW) & 0xFFFF)) {
        deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse -7");
        class_CallFree(*c.cls, call);
        smc2plist_Del(list, p);
        return;
    }
    // The descriptor lives in the context because the queued call points to it after this function
    // has returned. Dwell indexes that differ by a multiple of 8 share an entry.
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    const smc0blk_t* sb = d->Sb[0];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    wimaxParams_t* wp = wimaxParams(call);
    // The cast makes the subtraction signed, so a pulse below the dwell centre gets a negative
    // offset.
    wp->offset = p->CF - static_cast<int32_t>(d->CF);
    wp->rate = d->BW;
    // Uses the same 16-bit width as the admission test above; wimaxDone later passes it to
    // wimaxClassify.
    wp->bw = static_cast<uint32_t>(p->BW) & 0xFFFF;
    wp->variant = variant;
    wp->locked = locked;
    wp->varParam = variant == 0 ? 30 : variant == 2 ? 40 : 64;
    call->Func = WIMAX_PROG;
    call->Flags = 0;
    call->Pri = ent->Pri;
    call->entry = ent;
    call->List = list;
    call->Pulse = p;
    call->Callback = wimaxDone;
    call->slot[0] = dspm_slot_t{&blk, nullptr, req.countA + 20 / dec, n, d->Bps, dspm_slot_IN, 0, 0};
    call->slot[1] = dspm_slot_t{};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    if (dspm_Req(*list->Engine->If.dspm, call))
        deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse 4");
    else
        deLog2Puts(L(), CLASS_LOG_TRACE, "!!!! In Add Pulse -3");
}

// ---- the class decision -------------------------------------------------------------------------

int wimaxClassify(const uint32_t* out, int variant, uint32_t bw)
{
    // K and E are indexed by lag. Lags the variant didn't measure keep K = 0 and E = 1, so they
    // can never count as strong.
    uint64_t K[WIMAX_NLAGS], E[WIMAX_NLAGS];
    std::fill(K, K + WIMAX_NLAGS, 0);
    std::fill(E, E + WIMAX_NLAGS, 1);
    const uint64_t R = out[0];
    uint64_t maxK = 0, maxE = 0;
    const int pairs = wimaxVariantPairs(variant);
    for (int i = 0; i < pairs; i++) {
        const int lag = wimaxVariantLags[variant & 3][i];
        K[lag] = out[1 + 2 * i];
        E[lag] = out[2 + 2 * i];
        maxK = std::max(maxK, K[lag]);
        maxE = std::max(maxE, E[lag]);
    }
    // Rejects weak correlations and cases where the largest E is at least twice R.
    if (!(maxK > 10000 && 2 * R > maxE))
        return 0;
    int strong[6] = {};
    uint64_t bestK[6] = {}, bestD[6] = {1, 1, 1, 1, 1, 1};
    for (int lag = 0; lag < WIMAX_NLAGS; lag++) {
        const int cls = wimaxLagClass[lag];
        // Class 6 shares a slot with class 2. It is left out once class 0 has three strong lags,
        // which is the count that qualifies decision 4; the test sees only lags already visited,
        // so lag order matters.
        if (!wimaxAdmits(cls, bw) || (cls == 6 && strong[kSlotOf[0]] > 2))
            continue;
        const int s = kSlotOf[cls];
        // D is the reference for K, E * R / 2^31, kept at 1 or more. With E = R = 2^30, D is 2^29
        // = 536870912, so K must exceed about 375.8 million (70 %) and also half of maxK to be
        // strong.
        const uint64_t D = std::max<uint64_t>(uint64_t((u128(E[lag]) * R) >> 31), 1);
        if (u128(100) * K[lag] > u128(70) * D && 2 * K[lag] > maxK)
            strong[s]++;
        // Compares K / D with the slot's best ratio by cross-multiplying, which avoids division.
        // The products can exceed 64 bits, hence u128.
        if (u128(K[lag]) * bestD[s] > u128(D) * bestK[s]) {
            bestK[s] = K[lag];
            bestD[s] = D;
        }
    }
    int O = 0, qualifying = 0;
    // Decisions 1 to 3 need two strong lags, 4 and 5 need three.
    const bool q[6] = {false, strong[0] >= 2, strong[1] > 1, strong[2] > 1, strong[3] > 2, strong[4] > 2};
    for (int o = 1; o <= 5; o++)
        if (q[o]) {
            O = o;
            qualifying++;
        }
    // Two qualifying decisions are ambiguous and give 0. Slot 5 belongs to no decision, and a
    // single strong lag there vetoes the result.
    if (qualifying != 1 || strong[5] != 0)
        return 0;
    // This still matters after the check above: slots 3 and 4 don't qualify with two strong lags,
    // yet two are enough to veto another decision.
    for (int s = 0; s < 5; s++)
        if (s != kSlotOfO[O] && strong[s] > 1)
            return 0;
    const int c = kCentre[O];
    const uint64_t Kc = K[c], Dc = uint64_t((u128(E[c]) * R) >> 31);
    // Each other slot's best ratio may reach at most 60 % of the centre's: with a centre ratio of
    // 0.9, a rival at 0.55 refuses the decision.
    for (int s = 0; s < 6; s++)
        if (s != kSlotOfO[O] && !(u128(60) * bestD[s] * Kc >= u128(100) * bestK[s] * Dc))
            return 0;
    // The centre ratio must be at least 60 % of each sibling's. An unmeasured sibling has K = 0
    // and passes.
    for (int sib : kSiblings[O]) {
        const uint64_t Ds = uint64_t((u128(E[sib]) * R) >> 31);
        if (!(u128(100) * Kc * Ds >= u128(60) * K[sib] * Dc))
            return 0;
    }
    return O;
}

void wimaxDone(dspm_call_t* call)
{
    auto* p = static_cast<pdPulse_t*>(call->Pulse);
    if (call->Flags & dspm_call_ABORT) {
        const smc0dwell_t* d = p ? p->Dwell : nullptr;
        deLog2Printf(L(), CLASS_LOG_TRACE, "#### wimaxDone ABORTED!!!!! %d", d ? static_cast<int>(d->Nr) : 0);
        dspm_Free(call);
        return;
    }
    const wimaxParams_t* wp = wimaxParams(call);
    int O = 0;
    // The result holds R plus one K and E pair per lag, so a missing or shorter buffer leaves the
    // decision at 0. The offset counts 32-bit words, as it is added after the cast.
    if (p && call->slot[2].data && call->slot[2].count >= int32_t(1 + 2 * wp->nPairs)) {
        const auto* out = reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) + call->slot[2].offset;
        O = wimaxClassify(out, wp->variant, wp->bw);
    }
    const int variant = wp->variant;
    // Candidates are taken before the other kinds have looked at the dwell; a pulse one of them
    // attributed to itself while the call ran is not a WiMAX burst.
    if (O && p->TmplId != 0 && !isWimax(p->TmplId)) {
        deLog2Printf(L(), CLASS_LOG_TRACE, "!!!! wimaxDone: pulse of template %d", static_cast<int>(p->TmplId));
        O = 0;
    }
    if (O) {
        const wimaxCtx_t& c = wimaxOf(static_cast<const smc2plistHdr_t*>(call->List));
        wimaxDetected(*c.cls, *c.engine, p, O, variant);
    }
    dspm_Free(call);
}

// Each decision adds a vote for its variant and takes one from the others, with a floor of 0. Two
// votes lock the variant for good, and wimaxCallVariant then stops rotating. Votes {0,1,0,0}
// followed by O = 2 become {0,0,0,1}; O = 3 then raises variant 3 to two and locks it.
void wimaxVote(class_inst_t* inst, int O)
{
    wimaxInstData_t* g = wd(inst);
    if (g->locked)
        return;
    static constexpr int kVariantOf[6] = {0, 1, 3, 3, 0, 2};
    const int v = kVariantOf[O];
    for (int k = 0; k < 4; k++)
        g->votes[k] = static_cast<int16_t>(g->votes[k] + (k == v ? 1 : -1));
    for (int k = 0; k < 4; k++)
        if (g->votes[k] > 1) {
            g->locked = 1;
            g->variant = static_cast<int16_t>(k);
            break;
        }
    for (int k = 0; k < 4; k++)
        g->votes[k] = std::max<int16_t>(g->votes[k], 0);
}

void wimaxDetected(classCtx_t& cls, smcEngine_t& engine, pdPulse_t* p, int O, int variant)
{
    const smc0dwell_t* d = p->Dwell;
    const uint32_t dNr = d ? d->Nr : 0;
    const int32_t tmpl = O <= 3 ? WIMAX_TMPL_M : WIMAX_TMPL_F;
    for (class_inst_t* inst = pmac_InstFirst(cls); inst; inst = inst->next) {
        if (inst->Template != tmpl || inst->State == class_inst_Leaving || !overlaps(inst, p))
            continue;
        // The matching range only ever widens, unlike CF and BW, which follow the pulses smoothly.
        // Negative edges are raised to 0 before the unsigned cast.
        inst->minFreq = std::min<uint32_t>(inst->minFreq, static_cast<uint32_t>(std::max(p->FreqLo, 0)));
        inst->maxFreq = std::max<uint32_t>(inst->maxFreq, static_cast<uint32_t>(std::max(p->FreqHi, 0)));
        deLog2Printf(L(), 3, "+GC 0: Id=%d dNr=%u CF=%u BW=%u iCF=%u iBW=%u nfL=%u nfR=%u", static_cast<int>(inst->class_xmit.InstID), dNr,
                     p->CF, p->BW, inst->CF, inst->BW, p->FreqLo, p->FreqHi);
        inst->CF = static_cast<uint32_t>(smooth(inst->CF, p->CF));
        inst->BW = static_cast<uint32_t>(smooth(inst->BW, p->BW));
        inst->Pwr = static_cast<int16_t>(smooth(inst->Pwr, p->PwrAvg));
        inst->nDwellNoPls = 0;
        // Pulses are attributed and added to the totals only once the instance is Up; this runs
        // before the promotion below, so the promoting pulse isn't added to cDur or nPls.
        if (inst->State == class_inst_Up) {
            p->Xmit = &inst->class_xmit;
            inst->cDur += p->Dur;
            inst->nPls++;
        }
        inst->Seen = 1;
        inst->class_xmit.LastSeen = p->Tstmp;
        wimaxVote(inst, O);
        // Creation counts as the first hit, so the sixth detection brings the instance up. The
        // short-circuit stops the count once it has left Candidate.
        if (inst->State == class_inst_Candidate && ++inst->nHits >= 6) {
            p->Xmit = &inst->class_xmit;
            smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_need_up);
            inst->State = class_inst_Up;
        }
        return;
    }
    class_inst_t* inst = pmac_XmitCreate(cls, nullptr, tmpl, tmpl == WIMAX_TMPL_M ? "WMXM" : "WMXF", 0xC0);
    if (!inst) {
        deLog2Puts(L(), CLASS_LOG_ERR, "WiMAX: no instance block, detection dropped");
        return;
    }
    smc2plist_SetInstId(engine, &inst->class_xmit);
    deLog2Printf(L(), 3, "+GC 3: I=%d d#=%u CF=%u BW=%u iCF=%u iBW=%u", static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW,
                 p->CF, p->BW);
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = p->Tstmp;
    inst->CF = static_cast<uint32_t>(p->CF);
    inst->BW = static_cast<uint32_t>(p->BW);
    inst->Pwr = p->PwrAvg;
    // The first pulse's edges seed the range that wimaxCandidate pulses are later matched against
    // through overlaps.
    inst->minFreq = static_cast<uint32_t>(std::max(p->FreqLo, 0));
    inst->maxFreq = static_cast<uint32_t>(std::max(p->FreqHi, 0));
    inst->cDur = p->Dur;
    inst->nPls = 1;
    inst->nHits = 1;
    inst->Seen = 1;
    inst->State = class_inst_Candidate;
    wimaxInstData_t* g = wd(inst);
    *g = wimaxInstData_t{};
    static constexpr int kVariantOf[6] = {0, 1, 3, 3, 0, 2};
    // The creating detection counts as one vote, so a second one for the same variant locks it.
    // This table must agree with the one in wimaxVote.
    g->votes[kVariantOf[O]] = 1;
    // Stores the variant that produced this hit, which may differ from the voted one; the next
    // overlapping call starts from the one after it.
    g->variant = static_cast<int16_t>(variant & 3);
}
