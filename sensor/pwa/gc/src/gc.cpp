/*
 * Tracks continuous transmitters and microwave ovens from the pulses of each dwell. gcKind binds a
 * context to the framework, and gcInit must run before any dwell because it sets up the pulse list
 * and its hooks. gcDwell feeds window-filling pulses to that list, whose add hook, gcAddPulse,
 * matches them to an instance or opens one; gcDwell then ages what went unseen. gcInstDwell hands
 * dwells to the oven analysis, and mwoDone turns detections into oven state. Both paths share the
 * framework's instance list, telling their entries apart by Template. Frequencies are in kHz,
 * times in ticks, 40 to the microsecond.
 */
#include "sensor/pwa/gc/src/gc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/pwa/gc/src/gc_video.h"
#include "sensor/pwa/gpff/src/gpff_cover.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

// The count exceeds 32 bits, so the ages compared with it must be 64-bit too.
constexpr uint64_t kStale = 4800000000ull;  // 120 s without a pulse
constexpr int kGcPri = 5;
constexpr int kDemandLevel = 3;

deLog2Module_t* L() { return class_Log(); }

// Separates the instances gcDwell and gcAddPulse may touch from ovens, whose instance data has
// another type and whose ageing is done by gcInstDwell.
bool waveTemplate(int32_t t) { return t == GC_TMPL_WFORM || t == GC_TMPL_VIDEO; }

gcInstData_t* gd(class_inst_t* inst) { return class_InstData<gcInstData_t>(inst); }

// An ID of 0 is refused, so an instance without a number can't match a target that is also 0.
bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    const smc2monGeiger_t& g = engine.mon.geiger;
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

// The edges are signed 64-bit, so a centre smaller than half the width gives a negative edge
// instead of wrapping. The shift drops half a kHz of an odd width on both sides.
int64_t lowOf(const pdPulse_t* p) { return int64_t(p->CF) - (p->BW >> 1); }
int64_t highOf(const pdPulse_t* p) { return int64_t(p->CF) + (p->BW >> 1); }

// 10 % toward the measurement.
int64_t smooth(int64_t old, int64_t m) { return (old * 29490 + m * 3277) / 32767; }

// Grows the instance's frequency range and never shrinks it. A minFreq of 0 counts as not set yet,
// so the first pulse sets it outright.
void widen(class_inst_t* inst, const pdPulse_t* p)
{
    const uint32_t lo = static_cast<uint32_t>(std::max<int64_t>(lowOf(p), 0)), hi = static_cast<uint32_t>(highOf(p));
    if (inst->minFreq == 0 || lo < inst->minFreq)
        inst->minFreq = lo;
    if (hi > inst->maxFreq)
        inst->maxFreq = hi;
}

bool demanded(const smc0dwell_t* d) { return d && (d->Flags & smc1dwell_flag_Demanded); }

// A pulse clipped at a span edge asks for a dwell that sees the whole transmitter.
void demandFor(smcEngine_t& engine, const pdPulse_t* p)
{
    smc0dwell_t* d = p->Dwell;
    // A dwell that was itself demanded raises no further demand, which keeps one clipped pulse
    // from setting off a chain of them.
    if (!d || demanded(d))
        return;
    // When both edge bits are set, 0x80 wins and a single demand goes out, 1 MHz above the pulse's
    // upper frequency.
    if (p->Flags & 0x80) {
        const uint32_t f = static_cast<uint32_t>(p->FreqHi + 1000);
        const int r = smc0sched_DemandReq(engine, d, 0, f, kDemandLevel, 0);
        deLog2Printf(L(), 2, "**** Demand a Dwell(LBE) - Freq=%ukHz Flag=%4X ret=%d", f, d->Flags, r);
    } else if (p->Flags & 0x40) {
        const uint32_t f = static_cast<uint32_t>(p->FreqLo - 1000);
        const int r = smc0sched_DemandReq(engine, d, 1, f, kDemandLevel, 0);
        deLog2Printf(L(), 2, "**** Demand a Dwell(RBE) - Freq=%ukHz Flag=%4X ret=%d", f, d->Flags, r);
    }
}

bool clipped(const pdPulse_t* p) { return (p->Flags & 0xC0) != 0; }

// Whether the pulse lies inside the carrier course of an oven that is up: from the lowest to the
// highest frequency its last few analysed bursts reached (each burst drifts on its own). A
// magnetron conducts for under half of each mains cycle, so a pulse of it that fills a dwell is
// pieces of its swing joined across its silences, not a continuous signal: it starts no
// waveform and counts no hit.
bool inOvenCourse(const classCtx_t& cls, const pdPulse_t* p)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != GC_TMPL_MWO || i->State != class_inst_Up)
            continue;
        const auto* m = class_InstData<gcMwoData_t>(i);
        // Starting from an inverted range means an oven with no kept bursts contains no pulse.
        // Centres 2450000 and 2452000 with spans of 4000 give a course from 2448000 to 2454000.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int k = 0; k < m->count; k++) {
            lo = std::min(lo, int64_t(m->centre[k]) - m->span[k] / 2);
            hi = std::max(hi, int64_t(m->centre[k]) + m->span[k] / 2);
        }
        if (lowOf(p) >= lo && highOf(p) <= hi)
            return true;
    }
    return false;
}

// Both the frequency range and the bandwidth must be large. gcAddPulse weighs these pulses against
// a candidate's hits.
bool wide(const pdPulse_t* p) { return p->FreqHi - p->FreqLo > 9999 && p->BW > 5999; }

// The instance isn't freed here. As Leaving it stays in the list, but gcAddPulse and mwoInstance
// pass over it, so the same signal can open a new one.
void goDown(smcEngine_t& engine, class_inst_t* inst)
{
    smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_need_down);
    inst->State = class_inst_Leaving;
}

// The video-test slot's priority for an instance, or -1 for no test now.
int videoPriority(const gcCtx_t& c, class_inst_t* inst, uint64_t now)
{
    gcInstData_t* g = gd(inst);
    if (g->nTests < 10)
        return c.vidPri[7];
    // A pulse stamped before the last test counts as no time elapsed, as the unsigned difference
    // would otherwise wrap to a huge age.
    const uint64_t since = now > g->lastTest ? now - g->lastTest : 0;
    for (int i = 7; i >= 0; i--)
        if (since > c.vidInterval[i])
            return c.vidPri[i];
    return -1;
}

// Starts a video test of the pulse for the instance when its slot allows; true when started.
bool maybeTest(gcCtx_t& c, smc2plistHdr_t* list, smc2plistEnt_t* ent, class_inst_t* inst, int pri)
{
    if (pri < 0)
        return false;
    gcInstData_t* g = gd(inst);
    // Counts attempts, whether or not the call starts, and stops at ten, where videoPriority
    // switches to the interval table.
    if (g->nTests < 10)
        g->nTests++;
    return gcVideoCall(list, ent, inst, pri);
}

// Marks the dwell's pulses that lie strictly inside [lo, hi] (centre) with the template.
void markBand(smc0dwell_t* d, int64_t lo, int64_t hi, int32_t tmpl)
{
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        // A pulse that already has a template keeps it, so the first instance in list order to
        // claim it wins.
        if (p->TmplId == 0 && p->CF > lo && p->CF < hi)
            p->TmplId = static_cast<uint8_t>(tmpl);
    }
}

}  // namespace

gcTagData_t* gcTag(smc2plistTag_t* tag)
{
    // Skips just enough bytes to put the payload on an 8-byte boundary, given a tag that starts on
    // one. Were Data at offset 12, at would be 4; at offset 16 the outer remainder turns 8 into 0.
    constexpr size_t at = (8 - offsetof(smc2plistTag_t, Data) % 8) % 8;
    static_assert(at + sizeof(gcTagData_t) <= sizeof(smc2plistTag_t::Data), "the payload fits a tag");
    return reinterpret_cast<gcTagData_t*>(tag->Data + at);
}

// ---- context ----------------------------------------------------------------------------------

gcCtx_t* gcCreate() { return new gcCtx_t{}; }

void gcDestroy(gcCtx_t* ctx) { delete ctx; }

// The callbacks capture nothing and get the context back through self. The destroy callback
// deletes it, so whoever uses the kind that way must not call gcDestroy as well.
classKind_t gcKind(gcCtx_t* ctx)
{
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { gcDestroy(static_cast<gcCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        gcInit(*static_cast<gcCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { gcDwell(*static_cast<gcCtx_t*>(self), d); };
    k.dwell2 = [](void* self, smc0dwell_t* d) { gcInstDwell(*static_cast<gcCtx_t*>(self), d); };
    return k;
}

// Keeps the addresses of the framework and the engine without owning them, so both must outlive
// the context. The context's own address goes into the list as Self, so it must not move
// afterwards.
void gcInit(gcCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    static const uint64_t vid[8] = {120000000, 140000000, 160000000, 180000000, 200000000, 220000000, 240000000, 280000000};
    static const uint8_t pri[8] = {0, 1, 2, 3, 4, 5, 5, 5};
    std::memcpy(c.vidInterval, vid, sizeof vid);
    std::memcpy(c.vidPri, pri, sizeof pri);
    c.vidFirstPri = 5;
    c.vidStart = 5000;
    c.vidLength = 2500;
    c.nVideoCalls = 0;
    // The oven table is initialised here: left at zero it would analyse every pulse of a known
    // oven at priority 0.
    static const uint64_t mwo[8] = {0, 40000, 80000, 120000, 160000, 200000, 240000, 280000};
    std::memcpy(c.mwoInterval, mwo, sizeof mwo);
    std::memcpy(c.mwoPri, pri, sizeof pri);
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("class2_gc", __LINE__, 0, "pulse-list header");
    // From here on, adding a pulse to the list leads to gcAddPulse, and deleting a tag leads to
    // gcTagGone, which withdraws a pending video call.
    h->AddHook = gcAddPulse;
    h->TagDelHook = gcTagGone;
    h->Owner = GC_TMPL_WFORM;
    h->Self = &c;
    c.list = h;
    pwaMicInit(c, engine);
    gcVideoInit(*engine.If.dspm);
}

// ---- helpers shared with the other kinds -------------------------------------------------------

void gcWindow(const smc0dwell_t* d, int64_t* lo, int64_t* hi)
{
    const int64_t w = static_cast<int32_t>(d->BW) / 256;
    *lo = int64_t(d->CF) + (int64_t(d->pdLBE) - 128) * w;
    *hi = int64_t(d->CF) + (int64_t(d->pdRBE) - 128) * w;
}

void gcObserve(const classCtx_t& cls, class_inst_t* inst, const smc0dwell_t* d)
{
    inst->cDwell += d->DwellTime;
    inst->tm += hals0tmr_TicksToUs(*cls.hal, d->DwellTime);
    // All four totals are halved together, so the ratios between them, such as pulse time to dwell
    // time, hold while older observations lose weight.
    if (inst->cDwell > 0x7FFFFFFull) {
        inst->cDwell >>= 1;
        inst->tm >>= 1;
        inst->cDur >>= 1;
        inst->nPls >>= 1;
    }
}

// Tests pulse against instance by one of several rules; gcAddPulse uses type 0, plain overlap,
// where touching edges are enough.
bool gcMatch(const class_inst_t* inst, const pdPulse_t* p, int type)
{
    const int64_t L = int64_t(inst->CF) - (inst->BW >> 1), H = int64_t(inst->CF) + (inst->BW >> 1);
    const int64_t l = lowOf(p), h = highOf(p);
    switch (type) {
    case 0: return h >= L && H >= l;
    case 1: return int64_t(p->FreqHi) >= int64_t(inst->minFreq) - 6000 && int64_t(inst->maxFreq) + 6000 >= int64_t(p->FreqLo);
    // Needs an overlap of at least half the instance's width and, past one end, an overhang no
    // larger than that width. For an instance from 2400000 to 2420000, a pulse from 2408000 to
    // 2430000 matches (overlap 12000, overhang 10000), but one reaching 2445000 doesn't (overhang
    // 25000).
    case 2: {
        const int64_t half = (H - L) / 2;
        if (l <= L && h >= H)
            return h - l >= half;  // covers the instance
        if (l >= L && h <= H)
            return h - l >= half;  // inside it
        if (l >= L && l <= H && h > H)
            return H - l >= half && h - H <= H - L;  // over the upper end
        if (h >= L && h <= H && l < L)
            return h - L >= half && L - l <= H - L;  // over the lower end
        return false;
    }
    case 3: {
        // For pulses narrower than 7 MHz the middle of the measured range stands in for the
        // reported centre.
        const int64_t c = p->BW < 7000 ? (int64_t(p->FreqLo) + p->FreqHi) / 2 : int64_t(p->CF);
        return std::llabs(c - int64_t(inst->CF)) <= 15000;
    }
    default:
        return (l >= L - 7000 && h <= H + 7000) || (h - 7000 <= L && H <= l + 7000) || (L <= l && l <= H) || (L <= h && h <= H);
    }
}

// ---- per dwell --------------------------------------------------------------------------------

void gcDwell(gcCtx_t& c, smc0dwell_t* d)
{
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next)
        if (waveTemplate(i->Template))
            i->Seen = 0;
    // Pulses that fill the valid receive window, unless a jammer covers a wide one.
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        if (p->Type != 0 || (p->Flags & 0x30) != 0x30)
            continue;
        // The jammer check applies from 10 MHz upwards; narrower pulses go to the list even inside
        // a jammed range.
        if (p->BW >= 10000 && gpffJamCover(*c.cls, static_cast<uint32_t>(p->CF), static_cast<uint32_t>(p->BW)))
            continue;
        smc2plist_Add(c.list, p, kGcPri);
    }
    int64_t lo, hi;
    gcWindow(d, &lo, &hi);
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (!waveTemplate(inst->Template)) {
            inst = inst->next;
            continue;
        }
        const int64_t cf = inst->CF;
        if (inst->State == class_inst_Up) {
            const bool video = inst->Template == GC_TMPL_VIDEO;
            // A video instance claims 7 MHz either side of its centre whatever its width, a
            // waveform its own width plus 1 MHz each side. A waveform at 2440000 with BW 10000
            // claims 2434000 to 2446000.
            const int64_t bLo = video ? cf - 7000 : cf - (inst->BW >> 1) - 1000;
            const int64_t bHi = video ? cf + 7000 : cf + (inst->BW >> 1) + 1000;
            if (hi >= bLo && bHi >= lo)
                markBand(d, bLo, bHi, inst->Template);
            // LastSeen can be the stamp of a pulse within this very dwell and so later than Start;
            // the first comparison keeps the subtraction from wrapping.
            const bool stale = d->Start > inst->class_xmit.LastSeen && d->Start - inst->class_xmit.LastSeen > kStale;
            // A silent dwell counts as a miss only if its window held the centre, so dwells
            // elsewhere don't age the instance. Once stale, any dwell counts, or an instance on a
            // frequency no longer visited would stay for good. One being followed isn't aged.
            if (!inst->Seen && ((lo < cf && cf < hi) || stale) && !followed(*c.engine, &inst->class_xmit)) {
                if (inst->nDwellNoPls < 0xFFFF)
                    inst->nDwellNoPls++;
                // The 16th miss in a row takes it down; a matching pulse sets the count back to 0.
                if (inst->nDwellNoPls > 15)
                    goDown(*c.engine, inst);
            }
        } else if (inst->State == class_inst_Candidate && !inst->Seen && lo < cf && cf < hi) {
            inst->nDwellNoPls++;
            if (inst->nDwellNoPls > 5) {
                // The drop frees the block and returns its follower, so the loop goes on from that
                // without reading inst->next.
                inst = pmac_InstDrop(*c.cls, inst);
                continue;
            }
        }
        inst = inst->next;
    }
}

// Handles one pulse added to the list. The first instance that overlaps it, or lies close enough
// to explain it, ends the search; only a pulse nobody explains, outside any oven's course, opens a
// new candidate.
void gcAddPulse(smc2plistHdr_t* list, void* entry)
{
    gcCtx_t& c = gcOf(list);
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* p = ent->Pulse;
    const smc0dwell_t* d = p->Dwell;
    const uint32_t dNr = d ? d->Nr : 0;
    bool tested = false, stopped = false;
    const bool oven = inOvenCourse(*c.cls, p);
    for (class_inst_t* inst = pmac_InstFirst(*c.cls); inst && !stopped; inst = inst->next) {
        if (!waveTemplate(inst->Template) || inst->State == class_inst_Leaving)
            continue;
        gcInstData_t* g = gd(inst);
        const uint32_t cfTol = inst->BW < 8000 ? 2000 : inst->BW / 4;
        const uint32_t kTol = std::max<uint32_t>(2500, inst->BW);
        if (gcMatch(inst, p, 0)) {
            widen(inst, p);
            deLog2Printf(L(), 3, "+GC 0: Id=%d dNr=%u CF=%u BW=%u iCF=%u iBW=%u cfTol=%u kTol=%u nfL=%u nfR=%u",
                         static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW, inst->CF, inst->BW, cfTol, kTol, p->FreqLo,
                         p->FreqHi);
            // A clipped pulse shows part of the transmitter, so its centre and width must not pull
            // on the instance. It still widens the range and keeps the instance alive.
            if (clipped(p)) {
                demandFor(*list->Engine, p);
            } else {
                g->lastUnclipped = p->Tstmp;
                tested = maybeTest(c, list, ent, inst, videoPriority(c, inst, p->Tstmp));
                // The first whole pulse replaces centre, width and power outright, since the
                // instance may have been opened from a clipped one. Later ones are blended in.
                if (g->updated) {
                    inst->CF = static_cast<uint32_t>(smooth(inst->CF, p->CF));
                    inst->BW = static_cast<uint32_t>(smooth(inst->BW, p->BW));
                    inst->Pwr = static_cast<int16_t>(smooth(inst->Pwr, p->PwrAvg));
                } else {
                    inst->CF = static_cast<uint32_t>(p->CF);
                    inst->BW = static_cast<uint32_t>(p->BW);
                    inst->Pwr = p->PwrAvg;
                    g->updated = 1;
                }
            }
            inst->nDwellNoPls = 0;
            if (inst->State == class_inst_Up)
                p->Xmit = &inst->class_xmit;
            inst->Seen = 1;
            inst->class_xmit.LastSeen = p->Tstmp;
            // A pulse in an oven's course has refreshed the candidate by now but adds no hit, so
            // an oven alone can't bring a waveform up.
            if (inst->State == class_inst_Candidate && !oven) {
                g->nPulses++;
                if (wide(p))
                    g->nWide++;
                // For a waveform the wide pulses must stay below about five eighths of the total,
                // in integer steps: of 8 pulses at most 4 may be wide, of 2 or 3 none.
                if (inst->Template == GC_TMPL_VIDEO || g->nWide < g->nPulses / 2 + g->nPulses / 8)
                    inst->nHits++;
                // A candidate still short of three hits after 100 pulses starts over. As the reset
                // comes before the test below, the 101st pulse can't bring it up.
                if (g->nPulses > 100)
                    g->nPulses = g->nWide = inst->nHits = 0;
                // Creation already gave one hit, so two more good pulses suffice. This pulse is
                // linked here because the check for Up above ran before the change of state.
                if (inst->nHits >= 3) {
                    p->Xmit = &inst->class_xmit;
                    smc2plist_XmitEvent(*list->Engine, &inst->class_xmit, class_evt_need_up);
                    inst->State = class_inst_Up;
                    g->nPulses = g->nWide = 0;
                }
            }
            stopped = true;
            break;
        }
        const int64_t dcf = std::llabs(int64_t(inst->CF) - p->CF);
        if (dcf >= kTol) {
            // This is how long the instance has been heard, not how long ago. With a SampleRate of
            // 160 the limit is 600000000 ticks, or 15 s; a waveform heard for longer no longer
            // absorbs pulses beyond kTol.
            const uint64_t age = inst->class_xmit.LastSeen - inst->class_xmit.FirstSeen;
            const uint32_t code = d && d->radio ? d->radio->SampleRate : 160;
            if (inst->Template != GC_TMPL_VIDEO && age > uint64_t(code / 4) * 15000000ull)
                continue;
            // Retries with the pulse moved 6 MHz either way. For an instance at 2440000 with BW
            // 2000, kTol is 2500: a pulse at 2447000 misses by 7000, but moved down it lies 1000
            // away and is absorbed.
            if (std::llabs(int64_t(inst->CF) - (p->CF + 6000)) >= kTol && std::llabs(int64_t(inst->CF) - (p->CF - 6000)) >= kTol)
                continue;
        }
        deLog2Printf(L(), 3, "+GC 1: Id=%d dNr=%u CF=%u BW=%u iCF=%u iBW=%u cfTol=%u kTol=%u nfL=%u nfR=%u",
                     static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW, inst->CF, inst->BW, cfTol, kTol, p->FreqLo, p->FreqHi);
        // Near an instance but not overlapping it, the pulse changes nothing there; it merely
        // opens no second instance beside the first.
        stopped = true;
    }
    if (!stopped && oven) {
        deLog2Printf(L(), 3, "+GC 4: dNr=%u CF=%u BW=%u in an oven's course", dNr, p->CF, p->BW);
    } else if (!stopped) {
        class_inst_t* inst = pmac_XmitCreate(*c.cls, nullptr, GC_TMPL_WFORM, "WFORM", 0xC0);
        if (inst) {
            smc2plist_SetInstId(*list->Engine, &inst->class_xmit);
            deLog2Printf(L(), 3, "+GC 3: I=%d d#=%u CF=%u BW=%u iCF=%u iBW=%u cfTol=%u kTol=%u nfL=%u nfR=%u",
                         static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW, p->CF, p->BW, 0u, 0u, p->FreqLo, p->FreqHi);
            gcInstData_t* g = gd(inst);
            *g = gcInstData_t{};
            inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = p->Tstmp;
            inst->CF = static_cast<uint32_t>(p->CF);
            inst->BW = static_cast<uint32_t>(p->BW);
            inst->Pwr = p->PwrAvg;
            inst->minFreq = static_cast<uint32_t>(std::max<int64_t>(lowOf(p), 0));
            inst->maxFreq = static_cast<uint32_t>(highOf(p));
            inst->State = class_inst_Candidate;
            inst->nHits = 1;
            inst->Seen = 1;
            g->nPulses = 1;
            g->nWide = wide(p) ? 1 : 0;
            // An unclipped first pulse is a full measurement, so it also counts as the first of
            // the ten early tests and is sent at once.
            if (!clipped(p)) {
                g->updated = 1;
                g->lastUnclipped = p->Tstmp;
                g->nTests = 1;
                tested = gcVideoCall(list, ent, inst, c.vidFirstPri);
            }
        } else {
            deLog2Puts(L(), CLASS_LOG_ERR, "GC: no instance block, pulse dropped");
        }
    }
    // A started video test still needs the entry, so the pulse leaves the list here only when none
    // was started.
    if (!tested)
        smc2plist_Del(list, p);
}

void gcTagGone(smc2plistHdr_t*, void* obj)
{
    auto* tag = static_cast<smc2plistTag_t*>(obj);
    if (tag->Key != GC_TAG_VIDEO)
        return;
    gcTagData_t* t = gcTag(tag);
    dspm_call_t* call = t->Call;
    // The link is cleared before the call is cancelled, so the tag can't lead to it a second time.
    t->Call = nullptr;
    // A call already done or aborted is left alone. A pending one loses its pointer to the tag
    // being deleted, then is cancelled.
    if (call && !(call->Flags & (dspm_call_DONE | dspm_call_ABORT))) {
        call->DelMark = 2;
        call->Tag = nullptr;
        dspm_CanSingle(call);
    }
}

// ---- oven statistics --------------------------------------------------------------------------

namespace {

// Finds the one oven being tracked. mwoDone opens a new one only when this returns null, which
// also happens while the previous oven is Leaving.
class_inst_t* mwoInstance(const classCtx_t& cls)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == GC_TMPL_MWO && i->State != class_inst_Leaving)
            return i;
    return nullptr;
}

// Keeps a detection's carrier and sets the reported centre and width to the median of the last
// few: each burst drifts a little, and a stray detection (or a wrong first one) moves neither.
void mwoMeasured(class_inst_t* inst, uint32_t lo, uint32_t hi)
{
    auto* m = class_InstData<gcMwoData_t>(inst);
    // Halving before adding keeps the sum within 32 bits, at the cost of 1 kHz when both ends are
    // odd.
    m->centre[m->next] = lo / 2 + hi / 2;
    m->span[m->next] = hi - lo;
    m->next = static_cast<uint8_t>((m->next + 1) % gcMwoData_t::kKept);
    if (m->count < gcMwoData_t::kKept)
        m->count++;
    // Works on a copy because nth_element reorders its input, which would spoil the ring. Centres
    // 2450000, 2451000 and 2470000 give 2451000; of two values the larger is taken.
    auto median = [m](const uint32_t* v) {
        uint32_t s[gcMwoData_t::kKept];
        std::copy(v, v + m->count, s);
        std::nth_element(s, s + m->count / 2, s + m->count);
        return s[m->count / 2];
    };
    inst->CF = median(m->centre);
    inst->BW = median(m->span);
}

// Keeps the middle of a whole burst for the mains test.
void mwoBurst(class_inst_t* inst, uint64_t mid)
{
    auto* m = class_InstData<gcMwoData_t>(inst);
    m->burstMid[m->nextBurst] = mid;
    m->nextBurst = static_cast<uint8_t>((m->nextBurst + 1) % gcMwoData_t::kBursts);
    if (m->nBursts < gcMwoData_t::kBursts)
        m->nBursts++;
}

// Oven pulses around a claimed one: chirps in its tone range, and what starts right after it.
void markOven(pdPulse_t* p)
{
    smc0dwell_t* d = p->Dwell;
    if (!d)
        return;
    const int64_t lo = int64_t(p->FreqLo) - 2000, hi = int64_t(p->FreqHi) + 2000;
    const int64_t t0 = int64_t(p->Tstmp);
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* q = &d->Pulses[n];
        if (q == p || q->TmplId != 0)
            continue;
        // An odd Type inside the tone range is claimed wherever it lies in the dwell; other pulses
        // must also fit the time window below.
        if ((q->Type & 1) && lowOf(q) >= lo && highOf(q) <= hi) {
            q->TmplId = GC_TMPL_MWO;
            continue;
        }
        const int64_t s = int64_t(q->Tstmp);
        // The start may lie from 0.5 ms before the claimed pulse to 1 ms after it, and the end
        // must come by that same 1 ms.
        if (s >= t0 - 20000 && s <= t0 + 40000 && lowOf(q) >= p->FreqLo - 1000 && highOf(q) <= p->FreqHi + 1000 &&
            s + int64_t(q->Dur) <= t0 + 40000)
            q->TmplId = GC_TMPL_MWO;
    }
}

}  // namespace

bool gcMainsLocked(const uint64_t* mids, int n, uint64_t last)
{
    // A magnetron conducts once per mains cycle, while the anode voltage is over its threshold:
    // its bursts peak with the mains voltage, so their middles recur at the mains period however
    // many cycles lie between two of them (and whichever dwells saw them). A grid's frequency
    // stays within a few tenths of a per cent of its nominal; each earlier burst in turn sets the
    // period it implies with the last, and the others must fall on that grid.
    constexpr int kNeed = 4;             // bursts on one grid, the last included
    constexpr double kTol = 16000;       // 0.4 ms: the stretch's edges as the track finds them
    constexpr double kSpan = 200000000;  // 5 s: at most half a cycle of drift at 0.2 %
    constexpr double kDrift = 0.002;
    for (const double nominal : {40e6 / 50, 40e6 / 60}) {
        for (int r = 0; r < n; r++) {
            // The difference is read as signed, so a burst later than last comes out negative and
            // is skipped.
            const double dt = double(int64_t(last - mids[r]));
            if (dt <= 0 || dt > kSpan)
                continue;
            const double cycles = std::round(dt / nominal);
            if (cycles < 1 || std::abs(dt / cycles - nominal) > kDrift * nominal)
                continue;
            const double period = dt / cycles;
            // Starts at 2 for the last burst and the reference, so two more must fit. With earlier
            // bursts 800000, 2400000 and 4000000 ticks back, the first sets a period of 800000 and
            // the others lie 3 and 5 cycles away, making 4.
            int on = 2;
            for (int k = 0; k < n; k++) {
                const double dk = double(int64_t(last - mids[k]));
                if (k == r || dk <= 0 || dk > kSpan)
                    continue;
                const double c = dk / period;
                if (std::abs(c - std::round(c)) * period <= kTol)
                    on++;
            }
            if (on >= kNeed)
                return true;
        }
    }
    return false;
}

// The longer the oven has gone unheard, the higher the value: with gcInit's table, 130000 ticks
// reaches entry 3 (120000) and gives 3. Entry 0 is 0 there, so the loop finds a match for any
// input.
int gcMwoPriority(const gcCtx_t& c, uint64_t since)
{
    for (int i = 7; i >= 0; i--)
        if (since >= c.mwoInterval[i])
            return c.mwoPri[i];
    return c.mwoPri[0];
}

void gcInstDwell(gcCtx_t& c, smc0dwell_t* d)
{
    class_inst_t* inst = mwoInstance(*c.cls);
    // With no oven known, the dwell goes to the analysis at the table's top value.
    int pri = 5;
    if (inst)
        pri = gcMwoPriority(c, d->Start > inst->class_xmit.LastSeen ? d->Start - inst->class_xmit.LastSeen : 0);
    pwaMicDwell(c, d, pri);
    inst = mwoInstance(*c.cls);  // the analysis may have completed at once
    if (!inst)
        return;
    int64_t lo, hi;
    gcWindow(d, &lo, &hi);
    // Every dwell overlapping the oven's range adds a miss, even one whose analysis has just
    // succeeded: mwoDone has then reset the count, and it stands at 1.
    if (int64_t(inst->HiF) >= lo && hi >= int64_t(inst->LoF)) {
        if (inst->nDwellNoPls < 0xFFFF)
            inst->nDwellNoPls++;
        gcObserve(*c.cls, inst, d);
        deLog2Printf(L(), 9, "MWO_STAT1: dNr=%u Id=%u cDwl=%u cDwlUs=%u cDur=%u cNpls=%u lbe=%u rbe=%u cMin=%u cMax=%u", d->Nr,
                     inst->class_xmit.InstID, static_cast<unsigned>(inst->cDwell), static_cast<unsigned>(inst->tm),
                     static_cast<unsigned>(inst->cDur), inst->nPls, static_cast<unsigned>(lo), static_cast<unsigned>(hi), inst->LoF,
                     inst->HiF);
    }
    const uint64_t last = inst->class_xmit.LastSeen;
    const uint64_t since = d->Start > last ? d->Start - last : 0;
    const uint64_t code = d->radio ? d->radio->SampleRate : 160;
    const bool stale = since > kStale;
    if (inst->State == class_inst_Up) {
        // Short of staleness, silence must be long in both time and dwells: at a SampleRate of
        // 160, over 12 s and 16 dwells. Candidates below go after 5 s and 9 dwells.
        if (stale || (since > code * 3000000ull && inst->nDwellNoPls > 15))
            goDown(*c.engine, inst);
    } else if (inst->State == class_inst_Candidate) {
        if (stale || (since > code * 1250000ull && inst->nDwellNoPls > 8)) {
            deLog2Printf(L(), 9, "CF=%d ID=%d nPls=%d minF=%d maxF=%d", static_cast<int>(inst->CF),
                         static_cast<int>(inst->class_xmit.InstID), static_cast<int>(inst->nPls), static_cast<int>(inst->LoF),
                         static_cast<int>(inst->HiF));
            pmac_InstDrop(*c.cls, inst);
        }
    }
}

// Takes the result of one oven analysis. A failed one is only logged; a passed one updates the
// oven being tracked or opens a candidate.
void mwoDone(classCtx_t& cls, smcEngine_t& engine, int count, pdPulse_t* p, const gcMwoTone_t& tone)
{
    const smc0dwell_t* d = p->Dwell;
    const uint32_t dNr = d ? d->Nr : 0;
    deLog2Printf(L(), 9, count >= 1 ? "MWO DSP Done - PASSED dNr=%u CF=%d nDet=%d cMin=%d cMax=%d"
                                    : "MWO DSP Done - FAILED dNr=%u CF=%d nDet=%d cMin=%d cMax=%d",
                 dNr, p->CF, count, p->FreqLo, p->FreqHi);
    deLog2Printf(L(), 9, "MWO: dNr=%u nDet=%d cMin=%d cMax=%d  ACC", dNr, count, p->FreqLo, p->FreqHi);
    if (count < 1)
        return;
    const uint32_t lo = static_cast<uint32_t>(p->FreqLo), hi = static_cast<uint32_t>(p->FreqHi);
    // LoF/HiF keep every range a detection ever had; one pulse the detector merged with a
    // neighbour would move a centre taken from them for good. The centre and width reported are
    // the carrier's as the last detections measured it.
    const bool measured = tone.lo && tone.hi >= tone.lo;
    const uint32_t toneLo = measured ? tone.lo : lo, toneHi = measured ? tone.hi : hi;
    class_inst_t* inst = mwoInstance(cls);
    if (inst) {
        inst->Pwr = p->PwrAvg;
        inst->HiF = std::max(inst->HiF, hi);
        inst->LoF = std::min(inst->LoF, lo);
        mwoMeasured(inst, toneLo, toneHi);
        inst->cDur += p->Dur;
        inst->nPls++;
        deLog2Printf(L(), 9, "MWO_STAT0: dNr=%u Id=%u pdDur=%u cDur=%u cNpls=%u cMin=%u cMax=%u", dNr, inst->class_xmit.InstID, p->Dur,
                     static_cast<unsigned>(inst->cDur), inst->nPls, inst->LoF, inst->HiF);
        if (inst->State == class_inst_Up) {
            p->Xmit = &inst->class_xmit;
            p->TmplId = GC_TMPL_MWO;
            markOven(p);
        } else if (inst->State == class_inst_Candidate) {
            inst->nHits++;
            const auto* m = class_InstData<gcMwoData_t>(inst);
            // Creation counts as the first hit, so the eighth detection brings the oven up, or the
            // fourth at the earliest if the bursts keep mains time. The pulse that does it isn't
            // claimed; marking starts with the next detection.
            if (inst->nHits > 7 || (tone.mid && gcMainsLocked(m->burstMid, m->nBursts, tone.mid))) {
                inst->State = class_inst_Up;
                smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_need_up);
            }
        }
        // Stored after the mains test, because in a full ring it would overwrite the oldest burst
        // the test could still use.
        if (tone.mid)
            mwoBurst(inst, tone.mid);
        inst->class_xmit.LastSeen = p->Tstmp;
        inst->nDwellNoPls = 0;
        return;
    }
    inst = pmac_XmitCreate(cls, nullptr, GC_TMPL_MWO, "MWO", 0x80);
    if (!inst) {
        deLog2Puts(L(), CLASS_LOG_ERR, "MWO: no instance block, detection dropped");
        return;
    }
    inst->Pwr = p->PwrAvg;
    inst->HiF = hi;
    inst->LoF = lo;
    *class_InstData<gcMwoData_t>(inst) = gcMwoData_t{};
    // Must follow the reset of the instance data, which empties the ring. With one entry the
    // median is this detection itself.
    mwoMeasured(inst, toneLo, toneHi);
    if (tone.mid)
        mwoBurst(inst, tone.mid);
    inst->minFreq = lo;
    inst->maxFreq = hi;
    inst->cDur = p->Dur;
    inst->nPls = 1;
    inst->cDwell = inst->tm = 0;
    smc2plist_SetInstId(engine, &inst->class_xmit);
    deLog2Printf(L(), 9, "dwellNr=%u Id=%u pdDur=%u cumulDur=%u cumulNpls=%u", dNr, inst->class_xmit.InstID, p->Dur,
                 static_cast<unsigned>(inst->cDur), inst->nPls);
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = p->Tstmp;
    inst->nHits = 1;
    inst->State = class_inst_Candidate;
}
