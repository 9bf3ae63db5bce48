/*
 * Pulses are sorted into known periodic transmitters or into candidate lists, and full lists are
 * searched for new transmitters. gpffDwellFree drives this at a dwell's release: it clears the hit
 * counts, queues eligible pulses and runs gpffPulse over the queue. That tries gpffTrack, which
 * locks pulses to instances through gpffPll, and collects what is left by frequency. The hit
 * counts then decide which instances come up, stay or go, and last the full lists go to gpffStart.
 * An instance created there is first judged at the next release. gpffInit has to run before the
 * first release.
 */
#include "sensor/pwa/gpff/src/gpff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/pwa/gpff/src/gpff_cover.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

constexpr uint64_t kStale = 4800000000ull;  // 120 s without a pulse
constexpr uint32_t kMinDur = 5000;          // shorter pulses are not collected
constexpr int kDemandLevel = 3;

deLog2Module_t* L() { return class_Log(); }

gpffInstData_t* gd(class_inst_t* inst) { return class_InstData<gpffInstData_t>(inst); }

bool demanded(const smc0dwell_t* d) { return d && (d->Flags & smc1dwell_flag_Demanded); }

bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    const smc2monGeiger_t& g = engine.mon.geiger;
    // The test against 0 keeps an empty target from matching a transmitter that has no id yet.
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

// The weights add up to the divisor (29490 + 3277 = 32767), so a steady value stays put and a new
// one moves it by about a tenth: old 1000 and m 2000 give 1100.
int64_t smooth(int64_t old, int64_t m) { return (old * 29490 + m * 3277) / 32767; }

bool clippedLeft(const pdPulse_t* p) { return (p->Flags & 0x80) != 0; }
bool clippedRight(const pdPulse_t* p) { return (p->Flags & 0x40) != 0; }

// The pulse clears the creation level of its dwell's schedule (not set: any level).
bool aboveLevel(const pdPulse_t* p)
{
    const smc0dwell_t* d = p->Dwell;
    const smc1sched_t* s = d ? d->sch : nullptr;
    return !s || s->RerThresh == SMC_LEVEL_NOT_SET || p->PwrAvg > s->RerThresh;
}

void dropInstance(classCtx_t& cls, class_inst_t* inst) { pmac_InstDrop(cls, inst); }

// A new candidate list for the pulse at the chain's tail; null when the pools are short.
gpffHdr_t* newList(gpffCtx_t& c, const pdPulse_t* p, uint32_t dwellNr)
{
    // Header and body come from two pools, so a failure of the second has to return the block of
    // the first. The body is not requested when the header already failed.
    auto* h = static_cast<gpffHdr_t*>(smc0pool_alloc(&c.pool_PLLST, 0));
    auto* b = h ? static_cast<gpffBody_t*>(smc0pool_alloc(&c.pool_PLST, 0)) : nullptr;
    if (!h || !b) {
        if (h)
            smc0pool_free(&c.pool_PLLST, h);
        deLog2Puts(L(), CLASS_LOG_ERR, "$$$$$$$getGpffPLlst: Failed to create list");
        return nullptr;
    }
    int n = 0;
    // A block that is still chained must not be handed out again: linking it a second time would
    // make the chain loop. This is checked before the header is written, while the chain is still
    // intact.
    for (gpffHdr_t* x = c.head; x; x = x->next, n++)
        if (x == h) {
            deLog2Printf(L(), CLASS_LOG_ERR, "$$$$$$$getGpffPLlst: DOA $$$$ Reused memory n=%d pTmp1=%8X pHdrList=%8X", n,
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(x)), static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
            peFatalError("class2_gpff", __LINE__, 0, "pTmp1 != pHdrList");
        }
    h->self[0] = h->self[1] = h;
    h->next = nullptr;
    h->body = b;
    b->cf = static_cast<uint32_t>(p->CF);
    b->bw = static_cast<uint32_t>(p->BW);
    b->pwr = p->PwrAvg;
    b->dwellNr = dwellNr;
    b->created = p->Tstmp;
    if (c.tail)
        c.tail->next = h;
    else
        c.head = h;
    c.tail = h;
    c.count++;
    return h;
}

// Unlinks and frees a list; returns the one that followed it.
gpffHdr_t* freeList(gpffCtx_t& c, gpffHdr_t* prev, gpffHdr_t* h)
{
    // prev must be the direct predecessor of h, or null when h is the head. The successor is read
    // first, and the body is freed before the header because it is reached through it.
    gpffHdr_t* following = h->next;
    if (prev)
        prev->next = following;
    else
        c.head = following;
    if (c.tail == h)
        c.tail = prev;
    c.count--;
    smc0pool_free(&c.pool_PLST, h->body);
    smc0pool_free(&c.pool_PLLST, h);
    return following;
}

void demandFor(smcEngine_t& engine, class_inst_t* inst, const pdPulse_t* p)
{
    smc0dwell_t* d = p->Dwell;
    gpffInstData_t* g = gd(inst);
    // A dwell that was itself demanded asks for no further one, so demands do not feed themselves.
    // demandAsked limits an instance to one request until gpffDwellFree clears it, and it is set
    // before the call, so a refused request is not repeated for the next pulse.
    if (!d || demanded(d) || g->demandAsked)
        return;
    g->demandAsked = 1;
    // The request names a frequency 1000 kHz beyond the edge that was not cut: above FreqHi for a
    // pulse clipped on the left, below FreqLo otherwise. A pulse clipped on both sides takes the
    // left branch.
    if (clippedLeft(p)) {
        const uint32_t f = static_cast<uint32_t>(p->FreqHi + 1000);
        const int r = smc0sched_DemandReq(engine, d, 0, f, kDemandLevel, 0);
        deLog2Printf(L(), 2, "**** Demand a Dwell(LBE) - Freq=%ukHz Flag=%4X ret=%d", f, d->Flags, r);
    } else {
        const uint32_t f = static_cast<uint32_t>(p->FreqLo - 1000);
        const int r = smc0sched_DemandReq(engine, d, 1, f, kDemandLevel, 0);
        deLog2Printf(L(), 2, "**** Demand a Dwell(RBE) - Freq=%ukHz Flag=%4X ret=%d", f, d->Flags, r);
    }
}

uint64_t ceilDiv(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : 0; }

}  // namespace

// ---- context ----------------------------------------------------------------------------------

gpffCtx_t* gpffCreate() { return new gpffCtx_t{}; }

void gpffDestroy(gpffCtx_t* ctx)
{
    if (!ctx)
        return;
    // The pools exist only after gpffInit, so a context that was created but never initialised is
    // just deleted.
    if (ctx->inited) {
        smc0pool_destroy(&ctx->pool_PLLST);
        smc0pool_destroy(&ctx->pool_PLST);
    }
    delete ctx;
}

classKind_t gpffKind(gpffCtx_t* ctx)
{
    // The kind carries the context as an untyped pointer, and its destroy callback deletes it.
    // Whoever calls that callback ends the context's life, so the context must not be destroyed
    // separately.
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { gpffDestroy(static_cast<gpffCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        gpffInit(*static_cast<gpffCtx_t*>(self), framework, engine);
    };
    k.dwellFree = [](void* self, smc0dwell_t* d) { gpffDwellFree(*static_cast<gpffCtx_t*>(self), d); };
    return k;
}

void gpffInit(gpffCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    c.startSize = 64;
    c.perTol = 600;
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("class2_gpff", __LINE__, 0, "pulse-list header");
    h->Owner = GPFF_TMPL;
    // gpffOf casts Self back to the context, which is how the list callbacks gpffTrack and
    // gpffPulse find their state.
    h->Self = &c;
    c.list = h;
    // A repeated call gets a new list header but keeps the pools, whose blocks may still be
    // chained as candidate lists. Block sizes are rounded up to a multiple of 8.
    if (!c.inited) {
        smc0pool_create(*c.cls->hal, &c.pool_PLLST, (sizeof(gpffHdr_t) + 7) & ~7u, GPFF_NLISTS, "L2_GPFF_PLLST");
        smc0pool_create(*c.cls->hal, &c.pool_PLST, (sizeof(gpffBody_t) + 7) & ~7u, GPFF_NLISTS, "L2_GPFF_PLST");
        c.inited = true;
    }
}

// ---- the period lock --------------------------------------------------------------------------

bool gpffPll(class_inst_t* inst, uint64_t t, int32_t* residual, uint32_t tol)
{
    // pllNext holds the predicted time of the last pulse taken, not of the coming one, so an
    // arrival on time lies a whole number of periods after it. pllPer is the period with 44
    // fraction bits, which leaves 20 bits for whole ticks; pllLast is its whole part.
    const uint32_t id = inst->class_xmit.InstID;
    deLog2Printf(L(), 4, "PLL 0: Id=%u pll=%u pdTstmp=%u per=%u perTol=%u", id, static_cast<unsigned>(inst->pllNext),
                 static_cast<unsigned>(t), inst->pllLast, tol);
    *residual = INT32_MAX;
    if (t <= inst->pllNext)
        return false;
    const int64_t P = static_cast<int64_t>(inst->pllPer >> 44);
    if (P <= 0)
        return false;
    int64_t e = static_cast<int64_t>(t - inst->pllNext);
    deLog2Printf(L(), 4, "PLL 1: Id=%u e=%d locPer=%u", id, static_cast<int>(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)),
                 static_cast<unsigned>(P));
    // Move e a period at a time toward 0 while it is more than half a period away.
    int64_t whole = 0;
    // Rounds to the nearest number of periods and leaves e between -P/2 and P/2. With P = 100000
    // and e = 300600, whole is (250600 + 99999) / 100000 = 3 and e becomes 600.
    if (e > P / 2)
        whole = (e - P / 2 + P - 1) / P;
    e -= whole * P;
    const int64_t n = std::min<int64_t>(whole, 65536);
    *residual = static_cast<int32_t>(e);
    // The error is judged per elapsed period, because a small error in the period adds up over the
    // pulses missed in between. The 600 ticks left after 3 periods count as 200 and pass a
    // tolerance of 600.
    const int64_t errCmp = n ? e / n : e;
    deLog2Printf(L(), 4, "PLL 2: Id=%u err=%d errCmp=%d absErrCmp=%u numPer=%u", id, static_cast<int>(e), static_cast<int>(errCmp),
                 static_cast<unsigned>(std::llabs(errCmp)), static_cast<unsigned>(n));
    if (std::llabs(errCmp) >= tol)
        return false;
    // Skips the periods missed before this pulse; the last one is added below, with the corrected
    // period.
    if (n > 0)
        inst->pllNext += static_cast<uint64_t>((n - 1) * P);
    // After more than two periods the prediction is given up and the loop is anchored on the
    // arrival itself: one period back here, one forward below. This also makes the cap on n
    // harmless to pllNext.
    if (n > 2)
        inst->pllNext = t - static_cast<uint64_t>(P);
    // Loop filter (44 fraction bits).
    const int64_t x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(e)) * 687140u);
    // The integral part sums the phase errors over all locks, so a lasting offset keeps pulling
    // the period until it is gone.
    inst->pllInt = static_cast<uint64_t>(static_cast<int64_t>(inst->pllInt) + (x >> 18) * 171812);
    // The proportional part is weak: e = 600 gives x = 412284000, and x * 8192 is about 0.19 tick
    // at 44 fraction bits. A single jittered pulse therefore hardly moves the period.
    inst->pllPer = static_cast<uint64_t>(static_cast<int64_t>(inst->pllPer) + x * 8192 + static_cast<int64_t>(inst->pllInt));
    inst->pllNext += inst->pllPer >> 44;
    inst->pllLast = static_cast<uint32_t>(inst->pllPer >> 44);
    return true;
}

// ---- per pulse --------------------------------------------------------------------------------

bool gpffTrack(smc2plistHdr_t* hdr, smc2plistEnt_t* ent)
{
    // Returns true when the pulse is used up, whether it locked or only came close, and gpffPulse
    // then keeps it out of the candidate lists. The first instance in list order that takes the
    // pulse wins.
    gpffCtx_t& c = gpffOf(hdr);
    pdPulse_t* p = ent->Pulse;
    const smc0dwell_t* d = p->Dwell;
    const bool dem = demanded(d);
    const int cl = (clippedLeft(p) || clippedRight(p)) ? 1 : 0;
    if (dem)
        deLog2Printf(L(), 2, "Demanded Dwell START OF TRACK!!! dwellCF=%ukHz pdBw=%ukHz cl=%d", d->CF, p->BW, cl);
    for (class_inst_t* inst = pmac_InstFirst(*c.cls); inst; inst = inst->next) {
        if (inst->Template != GPFF_TMPL || inst->State == class_inst_Leaving)
            continue;
        const bool up = inst->State == class_inst_Up;
        if (dem)
            deLog2Printf(L(), 2, "Demanded Dwell BEFORE OVERLAP!!! instBw=%ukHz pdBw=%ukHz cl=%d", inst->BW, p->BW, cl);
        if (!gcMatch(inst, p, 0))
            continue;
        // cDur is the sum over nPls pulses. gpffStart seeds it with one average duration and nPls
        // = 1, so the comparison works from the first pulse on.
        const uint64_t mean = inst->nPls ? inst->cDur / inst->nPls : inst->cDur;
        const uint64_t durTol = up ? 2000 : 800;
        if ((p->Dur > mean ? p->Dur - mean : mean - p->Dur) > durTol)
            continue;
        if (dem)
            deLog2Printf(L(), 2, "Demanded Dwell BEFORE PLL!!! instBw=%ukHz pdBw=%ukHz cl=%d", inst->BW, p->BW, cl);
        deLog2Printf(L(), 4, "dwellNr=%u Id=%u pll=%u pdTstmp=%u per=%u perTol=%u", d ? d->Nr : 0, inst->class_xmit.InstID,
                     static_cast<unsigned>(inst->pllNext), static_cast<unsigned>(p->Tstmp), inst->pllLast, c.perTol);
        // An established transmitter gets wider limits than a candidate, 3000 against 600 ticks at
        // the default perTol, so jitter does not cost it the lock while chance matches rarely feed
        // a candidate.
        const uint32_t tol = up ? 5 * c.perTol : c.perTol;
        int32_t residual = 0;
        const bool locked = gpffPll(inst, p->Tstmp, &residual, tol);
        if (dem)
            deLog2Printf(L(), 2, "Demanded Dwell AFTER PLL!!! instBw=%ukHz pdBw=%ukHz cl=%d", inst->BW, p->BW, cl);
        if (locked) {
            const uint32_t lo = static_cast<uint32_t>(p->CF - (p->BW >> 1)), hi = static_cast<uint32_t>(p->CF + (p->BW >> 1));
            // A minFreq of 0 means not set yet, and a plain minimum would stay at 0 for good.
            inst->minFreq = inst->minFreq ? std::min(inst->minFreq, lo) : lo;
            inst->maxFreq = std::max(inst->maxFreq, hi);
            gpffInstData_t* g = gd(inst);
            if (!cl) {
                // The first unclipped pulse replaces the values gpffStart took from the candidate
                // list; later ones are only averaged in. Clipped pulses do not get here, since
                // their centre and width describe the visible piece.
                if (!g->updated) {
                    deLog2Printf(L(), 2, "UNCLIPPED 1: pdCf=%u pdBw=%u instCf=%u instBw=%u", p->CF, p->BW, inst->CF, inst->BW);
                    inst->CF = static_cast<uint32_t>(p->CF);
                    inst->BW = static_cast<uint32_t>(p->BW);
                    inst->Pwr = p->PwrAvg;
                } else {
                    deLog2Printf(L(), 2, "UNCLIPPED 2: pdCf=%u pdBw=%u instCf=%u instBw=%u", p->CF, p->BW, inst->CF, inst->BW);
                    inst->CF = static_cast<uint32_t>(smooth(inst->CF, p->CF));
                    inst->BW = static_cast<uint32_t>(smooth(inst->BW, p->BW));
                    inst->Pwr = static_cast<int16_t>(smooth(inst->Pwr, p->PwrAvg));
                    deLog2Printf(L(), 2, "UNCLIPPED 3: pdCf=%u pdBw=%u instCf=%u instBw=%u", p->CF, p->BW, inst->CF, inst->BW);
                }
                g->updated = 1;
            } else {
                demandFor(*hdr->Engine, inst, p);
            }
            inst->class_xmit.LastSeen = p->Tstmp;
            // Only an up instance claims the pulse and learns its duration. A candidate just
            // counts the hit, so its pulses stay unclaimed until it is confirmed.
            if (up) {
                p->Xmit = &inst->class_xmit;
                inst->cDur += p->Dur;
                inst->nPls++;
            }
            inst->nHits++;
            return true;
        }
        // A near miss is swallowed so that a candidate's late pulses do not build a second list
        // for the same train. With a period of 100000 the limit is min(3000, 20000) = 3000; with
        // 10000 it is 2000. For an up instance the lock tolerance already reaches this far.
        const int64_t limit = std::min<int64_t>(5 * int64_t(c.perTol), inst->pllLast / 5);
        if (std::llabs(int64_t(residual)) < limit)
            return true;  // consumed without update
    }
    return false;
}

void gpffPulse(smc2plistHdr_t* list, smc2plistEnt_t* ent)
{
    gpffCtx_t& c = gpffOf(list);
    pdPulse_t* p = ent->Pulse;
    // The creation level applies only to pulses no instance took, so a known transmitter may fade
    // below it and still be tracked.
    if (!gpffTrack(list, ent) && aboveLevel(p)) {
        gpffHdr_t* h = c.head;
        for (; h; h = h->next) {
            const int64_t dcf = std::llabs(int64_t(h->body->cf) - p->CF);
            // The pulse joins the oldest list whose centre lies within half the pulse's own width;
            // the list's centre stays that of its first pulse.
            if (dcf <= p->BW / 2)
                break;
        }
        if (!h)
            h = newList(c, p, p->Dwell ? p->Dwell->Nr : 0);
        if (h) {
            gpffBody_t* b = h->body;
            // A full list drops further pulses, and they do not count in nDwell either.
            if (b->n < GPFF_LIST_MAX) {
                b->e[b->n].t = p->Tstmp;
                b->e[b->n].dur = p->Dur;
                b->n++;
                b->nDwell++;
            }
            b->bw = std::min<uint32_t>(b->bw, static_cast<uint32_t>(p->BW));
        }
    }
    // The entry is removed whatever became of the pulse, so the list is empty again after the walk
    // in gpffDwellFree.
    smc2plist_Del(list, p);
}

// ---- the interval search ----------------------------------------------------------------------

namespace {

// One interval that keeps coming back. total counts every match, members only those short enough
// to enter the sums and means. F is the interval folded to 160000 ticks, D the plain interval, U
// the pulse duration; first and last are the low 32 bits of arrival times.
struct Hyp {
    int total = 0, members = 0;
    int64_t sumF = 0, sumD = 0, sumU = 0;
    int32_t meanF = 0, meanD = 0;
    uint32_t first = 0, last = 0;
};

}  // namespace

void gpffStart(classCtx_t& cls, smcEngine_t& engine, gpffBody_t* b)
{
    // Exactly the first 64 entries are searched, as 63 intervals between neighbours; later entries
    // only help to restore full times below.
    if (b->n < 64)
        return;
    Hyp h[63];
    int nh = 0;
    for (int k = 0; k < 63; k++) {
        const uint32_t t1 = static_cast<uint32_t>(b->e[k + 1].t), t0 = static_cast<uint32_t>(b->e[k].t);
        const int32_t d = static_cast<int32_t>(t1 - t0);
        // Folds the interval into -79999 to 80000: 100000 becomes -60000, and 32000 stays.
        int32_t f = static_cast<int32_t>(static_cast<uint32_t>(d) % 160000u);
        if (f > 80000)
            f -= 160000;
        deLog2Printf(L(), 5, "gpff_start: T[%d]=%u CF[%d]=%u BW[%d]=%u Dur[%d]=%u Td[%d]=%d Tdt[%d]=%d", k + 1, t1, k + 1, b->cf, k + 1,
                     b->bw, k + 1, b->e[k + 1].dur, k + 1, f, k + 1, d);
        bool joined = false;
        for (int i = 0; i < nh && !joined; i++) {
            const int32_t T = std::max(h[i].meanF >> 4, 1000);
            // Folded and plain interval must both match, within a sixteenth of the folded mean but
            // at least 1000 ticks. Intervals up to 12000 ticks, and negative ones, neither join
            // nor open a hypothesis.
            if (std::abs(f - h[i].meanF) < T && d > 12000 && std::abs(d - h[i].meanD) < T) {
                joined = true;
                h[i].total++;
                if (d < 1400000) {
                    h[i].members++;
                    h[i].sumF += f;
                    h[i].sumD += d;
                    h[i].sumU += b->e[k].dur;
                    h[i].meanF = static_cast<int32_t>(h[i].sumF / h[i].members);
                    h[i].meanD = static_cast<int32_t>(h[i].sumD / h[i].members);
                    h[i].last = t1;
                }
            }
        }
        if (!joined && d > 12000) {
            Hyp& x = h[nh++];
            x = Hyp{};
            x.total = x.members = 1;
            x.sumF = x.meanF = f;
            x.sumD = x.meanD = d;
            x.sumU = b->e[k].dur;
            x.first = x.last = t1;
        }
    }
    for (int i = 0; i < nh; i++) {
        deLog2Printf(L(), 5, "gpff_start: hX[%d]=%d nX[%d]=%d", i, h[i].meanF, i, h[i].members);
        deLog2Printf(L(), 5, "gpff_start: hXnomod[%d]=%d nXtot[%d]=%d", i, h[i].meanD, i, h[i].total);
    }
    // Sorts by total, largest first, so the hypotheses with enough evidence form a run at the
    // front. An interval counts in one hypothesis at most, so 63 intervals allow no more than
    // three with 17 or more.
    for (int i = 0; i < nh; i++)
        for (int j = i + 1; j < nh; j++)
            if (h[j].total > h[i].total)
                std::swap(h[i], h[j]);
    if (nh == 0 || h[0].total < 17)
        return;
    int run = 0;
    while (run < nh && h[run].total > 16)
        run++;
    // A whole multiple of the run's shortest interval is that train with pulses missed, not
    // another pulse of a pattern: it adds its evidence, but neither its interval to the period
    // nor a transmitter of its own.
    int32_t shortest = h[0].meanD;
    for (int i = 1; i < run; i++)
        shortest = std::min(shortest, h[i].meanD);
    int totals = 0;
    int kept = 0;
    for (int i = 0; i < run; i++) {
        totals += h[i].total;
        // k is the nearest whole multiple. With a shortest interval of 100000, a mean of 200010
        // gives k = 2 and is off by 10, below 2000, so it counts as the same train. The shortest
        // one gives k = 1 and is kept.
        const int32_t k = (h[i].meanD + shortest / 2) / shortest;
        if (k >= 2 && std::abs(h[i].meanD - k * shortest) < k * 1000) {
            deLog2Printf(L(), 5, "gpff_start: hXnomod[%d]=%d is %d periods of %d", i, h[i].meanD, k, shortest);
            continue;
        }
        h[kept++] = h[i];
    }
    int64_t P = 0;
    // The remaining intervals are taken as the steps of one repeating pattern, so its period is
    // their sum: 32000 and 68000 make 100000, and each step gets an instance with that period and
    // its own phase.
    for (int i = 0; i < kept; i++)
        P += h[i].meanD;
    const int accepted = P > 4000 ? kept : 0;
    for (int i = 0; i < accepted; i++) {
        const int j = i + 1 < kept ? i + 1 : i;
        deLog2Printf(L(), 5, "gpff_start: FOUND1!!!! hX[%d]=%d, nX[%d]=%d, hXnomod[%d]=%d, nXnomod[%d]=%d CF=%u", i, h[i].meanF, i,
                     h[i].members, i, h[i].meanD, i, h[i].members, b->cf);
        deLog2Printf(L(), 5, "gpff_start: FOUND2!!!! hX[%d]=%d, nX[%d]=%d, hXnomod[%d]=%d, nXnomod[%d]=%d", j, h[j].meanF, j,
                     h[j].members, j, h[j].meanD, j, h[j].members);
    }
    // The evidence includes the skipped multiples: 17 single and 17 double intervals give 34 and
    // pass, while 30 of one kind alone do not.
    if (accepted == 0 || totals <= 30)
        return;
    // The group of a known GPFF transmitter on this frequency with this period, else a new one.
    class_xgrp_t* grp = nullptr;
    const int64_t lo = int64_t(b->cf) - b->bw / 2, hi = int64_t(b->cf) + b->bw / 2;
    for (class_inst_t* i = pmac_InstFirst(cls); i && !grp; i = i->next) {
        if (i->Template != GPFF_TMPL)
            continue;
        const bool near = (int64_t(i->CF) >= lo && int64_t(i->CF) <= hi) ||
                          (int64_t(b->cf) >= int64_t(i->CF) - i->BW / 2 && int64_t(b->cf) <= int64_t(i->CF) + i->BW / 2);
        // The periods may differ by a sixteenth, 6250 for 100000, but at least by 1000 ticks.
        const int64_t tol = std::max<int64_t>(i->pllLast / 16, 1000);
        if (near && std::llabs(int64_t(i->pllLast) - P) <= tol)
            grp = i->class_xmit.Group;
    }
    bool newGroup = false;
    if (!grp) {
        grp = pmac_XgrpAlloc(cls);
        if (!grp) {
            deLog2Puts(L(), CLASS_LOG_ERR, "gpff_start: no group block, search dropped");
            return;
        }
        grp->Template = GPFF_TMPL;
        grp->Name = "GPFF";
        grp->Flags = 0x40;
        newGroup = true;
    }
    for (int i = 0; i < accepted; i++) {
        class_inst_t* inst = pmac_XmitCreate(cls, grp, GPFF_TMPL, "GPFF", 0x40);
        if (!inst) {
            deLog2Puts(L(), CLASS_LOG_ERR, "gpff_start: no instance block, hypothesis dropped");
            continue;
        }
        smc2plist_SetInstId(engine, &inst->class_xmit);
        *gd(inst) = gpffInstData_t{};
        const uint64_t hiWord = b->e[b->n - 1].t & ~uint64_t(0xFFFFFFFF);
        auto full = [&](uint32_t low) {
            // The hypothesis keeps low words; they lie before the list's newest entry.
            uint64_t v = hiWord | low;
            // The low word belongs to the previous 32-bit round when the result would lie after
            // the newest entry: with a newest time of 0x200000010, the low word 0xFFFFFFF0 stands
            // for 0x1FFFFFFF0. This holds for times less than 2^32 ticks back.
            if (v > b->e[b->n - 1].t)
                v -= uint64_t(1) << 32;
            return v;
        };
        inst->class_xmit.FirstSeen = full(h[i].first);
        // The loop starts from the last arrival that fitted this interval, which gives each
        // instance of a pattern its own phase.
        inst->class_xmit.LastSeen = inst->pllNext = full(h[i].last);
        inst->CF = b->cf;
        inst->BW = b->bw;
        inst->minFreq = static_cast<uint32_t>(lo);
        inst->maxFreq = static_cast<uint32_t>(hi);
        inst->Pwr = b->pwr;
        inst->pllLast = static_cast<uint32_t>(P);
        inst->pllPer = static_cast<uint64_t>(P) << 44;
        inst->pllInt = 0;
        const int m = std::max(h[i].members, 1);
        inst->Aux0 = static_cast<uint32_t>((h[i].sumU + m / 2) / m);
        inst->Aux1 = std::max<int32_t>(static_cast<int32_t>(P) - static_cast<int32_t>(inst->Aux0), 0);
        inst->cDur = inst->Aux0;
        inst->cDwell = inst->tm = 0;
        inst->nPls = 1;
        inst->nHits = 10;
        gd(inst)->confirm = 1;
        inst->State = class_inst_Candidate;
    }
    // A new group that no instance refers to, because every creation failed, is given back here.
    if (newGroup && grp->refCnt == 0)
        pmac_XgrpFree(cls, grp);
}

// ---- at a dwell's release ---------------------------------------------------------------------

void gpffDwellFree(gpffCtx_t& c, smc0dwell_t* d)
{
    // The steps below depend on their order: hit counts are cleared before pulses are offered,
    // instances are judged after that, and lists are searched last, so new candidates are not
    // judged on a dwell they had no chance to lock in.
    c.dwell = d;
    const bool dem = demanded(d);
    // Once per demanded dwell (rare): the log's record that a demand was served.
    if (dem)
        deLog2Printf(L(), 1, "Demanded Dwell EOD START!!! dwellCf=%ukHz", d->CF);
    int64_t lo, hi;
    gcWindow(d, &lo, &hi);
    // 2. Per instance: a new dwell.
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next) {
        if (i->Template != GPFF_TMPL)
            continue;
        gd(i)->demandAsked = 0;
        // A candidate too is confirmed only by what this dwell locks: a count kept from before
        // would confirm it in dwells where its pulses stopped (taken by another kind since).
        if (i->State == class_inst_Candidate)
            i->nHits = 0;
        if (i->State == class_inst_Up) {
            i->nHits = 0;
            if (int64_t(i->maxFreq) >= lo && hi >= int64_t(i->minFreq))
                gcObserve(*c.cls, i, d);
        }
    }
    // 3. The long unclaimed pulses nobody else covers. One that a kind could not analyse under
    // load is no evidence: the frames of a sender not yet recognised would be named periodic.
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        // Short pulses and those already claimed or labelled by another classifier are left out
        // before the costlier cover checks, each of which walks the instance list.
        if (p->Type != 0 || (p->Flags & 0x30) || p->Xmit || p->TmplId != 0 || p->Dur <= kMinDur || class_Unanalysed(*c.cls, p))
            continue;
        if (gpffJamCover(*c.cls, static_cast<uint32_t>(p->CF), static_cast<uint32_t>(p->BW)) || gpffGcCover(*c.cls, p) || gpffWifiCover(*c.cls, p))
            continue;
        smc2plist_Add(c.list, p, 0);
    }
    if (c.list->Count)
        smc2plist_ForEach(c.list, gpffPulse);
    // 4. Lock kept or lost.
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (inst->Template != GPFF_TMPL) {
            inst = inst->next;
            continue;
        }
        deLog2Printf(L(), 5, "lbe=%u rbe=%u cd=%u dcd=%u cf=%u bw=%u", static_cast<unsigned>(lo), static_cast<unsigned>(hi),
                     static_cast<unsigned>(inst->cDur), static_cast<unsigned>(inst->cDwell), inst->CF, inst->BW);
        // A jammer ends only an instance with pulses under 12000 ticks and a width above 6000 kHz;
        // a longer or narrower one is judged by its hits alone.
        const bool jammed = gpffJamCover(*c.cls, inst->CF, inst->BW) && inst->Aux0 < 12000 && inst->BW > 6000;
        const bool inside = lo < int64_t(inst->CF) && int64_t(inst->CF) < hi;
        const uint32_t per = std::max<uint32_t>(inst->pllLast, 1);
        if (inst->State == class_inst_Up) {
            // An up instance needs hits for a quarter of the periods that fit in the dwell, and at
            // least 4. For 800000 ticks and a period of 10000 that is 20; for 100000 it is 2,
            // raised to 4.
            const uint64_t expected = ceilDiv(d->DwellTime, 4ull * per);
            // The order is compared first because the times are unsigned and a later LastSeen
            // would wrap. A stale instance is judged even by dwells that do not cover its centre;
            // otherwise it would stay up when its band is no longer visited.
            const bool stale = d->Start > inst->class_xmit.LastSeen && d->Start - inst->class_xmit.LastSeen > kStale;
            if ((inside || jammed || stale) && !followed(*c.engine, &inst->class_xmit)) {
                if (inst->nHits < std::max<uint64_t>(expected, 4) || jammed) {
                    if (inst->nDwellNoPls < 0xFFFF)
                        inst->nDwellNoPls++;
                    // The tenth poor dwell without a good one between takes the instance down, a
                    // jammer at once. It is only marked Leaving, and gpffTrack offers it no more
                    // pulses.
                    if (inst->nDwellNoPls > 9 || jammed) {
                        smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_down);
                        inst->State = class_inst_Leaving;
                    }
                } else {
                    inst->nDwellNoPls = 0;
                }
            }
        } else if (inst->State == class_inst_Candidate) {
            // A candidate must show half of its periods, twice the share of an up instance, and
            // one poor dwell over its centre drops it. Dwells elsewhere leave it and its
            // confirmations alone.
            const uint64_t expected = ceilDiv(d->DwellTime, 2ull * per);
            if (inside || jammed) {
                if (inst->nHits < std::max<uint64_t>(expected, 4) || jammed) {
                    // The successor is read before the drop, after which inst must not be touched.
                    class_inst_t* following = inst->next;
                    dropInstance(*c.cls, inst);
                    inst = following;
                    continue;
                }
                gpffInstData_t* g = gd(inst);
                // gpffStart sets confirm to 1, so the fifth good dwell makes it 6 and brings the
                // instance up.
                if (++g->confirm > 5) {
                    inst->State = class_inst_Up;
                    smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_up);
                }
            }
        }
        inst = inst->next;
    }
    // 5. Candidate lists.
    gpffHdr_t* prev = nullptr;
    for (gpffHdr_t* h = c.head; h;) {
        gpffBody_t* b = h->body;
        const bool inWindow = lo < int64_t(b->cf) && int64_t(b->cf) < hi;
        // Old means more than 400000000 ticks and also more than 30 dwells since creation, so a
        // few long pauses between dwells do not age a list by themselves.
        const bool old = d->Start > b->created && d->Start - b->created > 400000000ull && d->Nr - b->dwellNr > 30;
        // A dwell that covers the centre must add at least 4 pulses, or the list goes. Lists
        // outside the window are kept, since this dwell could not have fed them.
        if ((b->nDwell < 4 && inWindow) || old) {
            h = freeList(c, prev, h);
            continue;
        }
        b->nDwell = 0;
        if (b->n >= c.startSize && !b->hold) {
            gpffStart(*c.cls, *c.engine, b);
            // The list is freed whether or not the search found anything, so a failed search
            // starts again from new pulses.
            h = freeList(c, prev, h);
            continue;
        }
        prev = h;
        h = h->next;
    }
    c.dwell = nullptr;
}
