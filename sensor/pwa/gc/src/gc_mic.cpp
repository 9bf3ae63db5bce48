#include "sensor/pwa/gc/src/gc_mic.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(gcMicParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(gcMicParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(sizeof(gcMicSeg_t) == 10, "five 16-bit words per segment");

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSmooth = 64;  // units each side over which the track is smoothed
constexpr int64_t kMaxSwingKhz = 20000;  // the widest course an oven's track may take
constexpr int64_t kMinRiseKhz = 400;     // the least rise of a course that times its burst's middle
// A carrier covered by another sender: its course is carried across at most a quarter of a 60 Hz
// burst, moving at most a few kilohertz a microsecond.
constexpr int32_t kHoldUs = 1500;
constexpr double kSlopeKhz = 5;

deLog2Module_t* L() { return class_Log(); }

bool sampleRecord(const halsRerEvent_t* e) { return (e->Flags & hals1rer_flag_RxValid_A) != 0; }

// Sample position of time t from the record at or before it (not past the next record's index).
int32_t positionAt(const halsRerDwell_t& r, const halsRerEvent_t* e, int64_t t)
{
    int64_t pos = e->countA;
    if (sampleRecord(e)) {
        const int64_t num = std::max<uint32_t>(r.RateNum, 1), den = std::max<uint32_t>(r.RateDen, 1);
        const int64_t x = (t - e->Tstmp) * num;
        pos += x >= 0 ? (2 * x + den) / (2 * den) : -((-2 * x + den) / (2 * den));
    }
    if (e + 1 < r.Events + r.nEvents)
        pos = std::min<int64_t>(pos, e[1].countA);
    return static_cast<int32_t>(pos);
}

int32_t units(const smc0dwell_t* d) { return 40 / std::max<int>(d->DecRate, 1); }

uint8_t decOf(const smc0dwell_t* d) { return d->DecRate == 0 ? 1 : d->DecRate; }

int16_t clip16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

int64_t roundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

gcMicParams_t* gcMicParams(dspm_call_t* call) { return reinterpret_cast<gcMicParams_t*>(call->Param); }

void pwaMicInit(gcCtx_t& c, smcEngine_t& engine)
{
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("pwaMic", __LINE__, 0, "pulse-list header");
    h->AddHook = pwaMicListAddPulse;
    h->Owner = GC_TMPL_MWO;
    h->Self = &c;
    c.micList = h;
    c.nMicCalls = 0;
    dspm_ProgInstall(*engine.If.dspm, GC_PROG_MIC, gcMicHost, nullptr, gcMicFill);
}

int pwaMicOverlap(const classCtx_t& cls, int32_t lo, int32_t hi, bool burst)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 25 && i->Template != 18 && i->Template != 27)
            continue;
        if (burst && i->Template != 18)
            continue;
        if (int64_t(i->maxFreq) < lo || int64_t(i->minFreq) > hi)
            continue;
        return i->Template == 25 ? 1 : i->Template == 18 ? 2 : 3;
    }
    return 0;
}

bool pwaMicTakes(const classCtx_t& cls, const pdPulse_t& p)
{
    if (!(p.Type & 1) || p.Dur < 80000 || p.Dur > 360000)
        return false;
    // A pulse with an end inside the receive window is no piece of a continuous signal, which
    // fills the window: an oven's burst on top of a video sender is still analysed, also where
    // the dwell's edge cuts its other end.
    return pwaMicOverlap(cls, p.FreqLo, p.FreqHi, (p.Flags & 0x30) != 0x30) == 0;
}

void pwaMicDwell(gcCtx_t& c, smc0dwell_t* d, int pri)
{
    if (c.cls->pool_L2_CALLS.BlockSize < sizeof(dspm_call_t))
        peFatalError("pwaMic", __LINE__, 0, "pool_L2_CALLS.BlkSize >= sizeof(dspm_call_mic_t)");
    if (d->CF < 2405000 || d->CF > 2500000 || !d->radio || d->radio->SampleRate != 160 || (d->DecRate != 1 && d->DecRate != 2) ||
        !d->Sb[0])
        return;
    c.micList->AddHook = pwaMicListAddPulse;
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        if (pwaMicTakes(*c.cls, *p))
            smc2plist_Add(c.micList, p, pri);
    }
    pdPulse_t burst;
    for (pdPulse_t* first = nullptr; (first = pwaMicNextBurst(d, first, &burst)) != nullptr;) {
        if (pwaMicOverlap(*c.cls, burst.FreqLo, burst.FreqHi, true) != 0)
            continue;
        c.micBurstOf = first;
        c.micBurst = burst;
        smc2plist_Add(c.micList, first, pri);
        c.micBurstOf = nullptr;
    }
}

namespace {

// A piece of a swept carrier: a plain narrow pulse that neither dwell edge cuts.
bool carrierPiece(const pdPulse_t& p)
{
    return p.Type == 0 && p.Dur > 0 && p.BW < 2000 && (p.Flags & 0x30) == 0;
}

uint64_t endOf(const pdPulse_t& p) { return p.Tstmp + p.Dur; }

}  // namespace

pdPulse_t* pwaMicNextBurst(const smc0dwell_t* d, const pdPulse_t* after, pdPulse_t* burst)
{
    // Pieces of one carrier follow each other within 10 us, a few MHz apart at most.
    constexpr uint64_t kJoin = 400;
    constexpr int32_t kStep = 5000;
    auto chirpOver = [d](uint64_t from, uint64_t to) {
        for (int k = 0; k < d->nPulses; k++) {
            const pdPulse_t& q = d->Pulses[k];
            if ((q.Type & 1) && q.Tstmp < to && endOf(q) > from)
                return true;
        }
        return false;
    };
    for (int i = 0; i < d->nPulses; i++) {
        pdPulse_t* first = &d->Pulses[i];
        if (after && first <= after)
            continue;
        if (!carrierPiece(*first))
            continue;
        // Not a burst's first piece when another piece ends where it starts.
        bool follows = false;
        for (int k = 0; k < d->nPulses && !follows; k++) {
            const pdPulse_t& q = d->Pulses[k];
            follows = k != i && carrierPiece(q) && endOf(q) + kJoin >= first->Tstmp && endOf(q) <= first->Tstmp + kJoin &&
                      std::abs(q.CF - first->CF) <= kStep;
        }
        if (follows)
            continue;
        const pdPulse_t* last = first;
        int pieces = 1;
        int32_t cfLo = first->CF, cfHi = first->CF, lo = first->FreqLo, hi = first->FreqHi;
        int16_t pwrLo = first->PwrPk, pwrHi = first->PwrPk;
        for (;;) {
            const pdPulse_t* next = nullptr;
            for (int k = 0; k < d->nPulses; k++) {
                const pdPulse_t& q = d->Pulses[k];
                if (&q == last || !carrierPiece(q) || q.Tstmp + kJoin < endOf(*last) || q.Tstmp > endOf(*last) + kJoin ||
                    std::abs(q.CF - last->CF) > kStep)
                    continue;
                if (!next || std::abs(q.CF - last->CF) < std::abs(next->CF - last->CF))
                    next = &q;
            }
            if (!next || pieces >= 64)
                break;
            last = next;
            pieces++;
            cfLo = std::min(cfLo, last->CF);
            cfHi = std::max(cfHi, last->CF);
            lo = std::min(lo, last->FreqLo);
            hi = std::max(hi, last->FreqHi);
            pwrLo = std::min(pwrLo, last->PwrPk);
            pwrHi = std::max(pwrHi, last->PwrPk);
        }
        const uint64_t dur = endOf(*last) - first->Tstmp;
        // A mains half-cycle's burst whose carrier moved by a megahertz or more, which no chirp
        // of the detector already covers.
        if (pieces < 2 || dur < 80000 || dur > 360000 || cfHi - cfLo < 1000 || chirpOver(first->Tstmp, endOf(*last)))
            continue;
        *burst = *first;
        burst->Dur = static_cast<uint32_t>(dur);
        burst->FreqLo = lo;
        burst->FreqHi = hi;
        burst->PwrPk = pwrHi;
        burst->Snr = static_cast<int16_t>(first->Snr + (pwrHi - first->PwrPk));
        burst->ChirpPwr2 = pwrLo;
        burst->ChirpF0 = first->CF - first->BW / 2;
        burst->ChirpF1 = first->CF + first->BW / 2;
        return first;
    }
    return nullptr;
}

// ---- segments and descriptors -----------------------------------------------------------------

int pwaMicSegments(const smc0dwell_t* d, const pdPulse_t* p, gcMicSpan_t* out)
{
    const halsRerDwell_t& r = d->Rer;
    if (r.nEvents <= 0 || !r.Events)
        return 0;
    const int64_t t0 = int64_t(p->Tstmp) - int64_t(r.BaseTime);
    const int64_t E1 = t0 + std::max<int64_t>(p->Dur, 140000);
    const int64_t E2 = std::min<int64_t>(t0 + p->Dur + 240000, int64_t(r.DwellTime) - 120);
    const int32_t U = units(d);
    const halsRerEvent_t* end = r.Events + r.nEvents;
    const halsRerEvent_t* e = hals1rer_Find(&r, static_cast<int32_t>(std::clamp<int64_t>(t0, INT32_MIN, INT32_MAX)));
    int32_t prevEnd = positionAt(r, e, t0);
    int n = 0;
    const halsRerEvent_t* stop = e;
    while (e < end && e->Tstmp < E2 && n < GC_MIC_SEGS) {
        if (!sampleRecord(e)) {
            stop = e++;
            continue;
        }
        const int32_t rawStart = std::max(e->countA, prevEnd);
        const halsRerEvent_t* last = e;
        while (last + 1 < end && sampleRecord(last + 1) && last[1].Tstmp < E2)
            ++last;
        int32_t v;
        if (last + 1 < end && last[1].Tstmp < E2)
            v = last[1].countA;  // the receiver goes off inside the analysis
        else
            v = positionAt(r, last, E2);
        if (v - rawStart - 16 >= 3 * U) {
            out[n].start = rawStart + 8;
            out[n].end = v - 8;
            n++;
            prevEnd = v;
        }
        stop = last + 1 < end ? last + 1 : last;
        e = last + 1;
    }
    // A burst the receive window's end cuts is analysed with the records there are; any other
    // pulse needs records up to the analysis end (its burst ends inside them).
    if (n == 0 || (stop->Tstmp < E1 && !(p->Flags & 0x10)))
        return 0;
    return n;
}

gcMicLevel_t pwaMicLevel(int32_t peak, int32_t pulse, int32_t noise, int dec)
{
    const int32_t N = dec == 1 ? 355 : 739;
    const smc2aq_lin_t g = smc2aq_DbToLin(std::min(peak, -1));
    const int shift = std::clamp((52 - int(g.Shift)) >> 1, 0, 16);
    const smc2aq_lin_t t = smc2aq_DbToLin(std::min(std::max(pulse - 1536, noise + N) + 1280, -1));
    const int sh = shift + int(t.Shift) - 31;
    const int32_t thr = sh > 0 ? std::max<int32_t>(t.Mant >> std::min(sh, 31), 33) : 0x7FFF;
    return {static_cast<int16_t>(shift), clip16(thr)};
}

int32_t pwaMicDescriptors(const smc0dwell_t* d, const pdPulse_t* p, const gcMicSpan_t* s, int n, int64_t held, gcMicSeg_t* seg)
{
    const int32_t U = units(d);
    const halsRerDwell_t& r = d->Rer;
    const halsRerEvent_t* end = r.Events + r.nEvents;
    // The receiver records carry the in-band level in dBm and the receiver's gain; a level in dBm
    // plus that gain and the decimation filter's correction is its level under the samples' full
    // scale, the scale the engine's thresholds work in. The noise margin is over the noise in
    // the engine's 1 MHz filter around the carrier, not over the whole sampled band, where an
    // oven 10 dB over the noise in its own band stands only a few dB over the noise: the pulse's
    // noise per statistics bin over the band's 256 bins (24.08 dB), less the band over 1 MHz.
    const int32_t noiseDbm = int32_t(p->PwrPk) - p->Snr + 3083 - static_cast<int32_t>(std::lround(1280 * std::log10(double(U))));
    int64_t P = s[0].start;
    for (int j = 0; j < n; j++) {
        // The segment's levels: its opening record's, the peak and gain the strongest over it.
        const halsRerEvent_t* e = hals1rer_Find(&r, 0);
        for (const halsRerEvent_t* x = r.Events; x < end; ++x)
            if (x->countA <= s[j].start && sampleRecord(x))
                e = x;
        int32_t peak = e->A, gain = e->Gain == INT16_MIN ? 0 : e->Gain;
        for (const halsRerEvent_t* x = e + 1; x < end && x->countA < s[j].end; ++x)
            if (sampleRecord(x)) {
                peak = std::max<int32_t>(peak, x->A);
                if (x->Gain != INT16_MIN)
                    gain = std::max<int32_t>(gain, x->Gain);
            }
        const int32_t A = gain + d->LvlCorr2;
        const gcMicLevel_t lv = pwaMicLevel(peak + A, p->ChirpPwr2 + A, noiseDbm + A, decOf(d));
        seg[j].shift = lv.shift;
        const int64_t len = (s[j].end - P) / U;
        if (len <= 0)
            return -1;  // too short for a whole unit
        seg[j].len = clip16(len - 1);
        P += len * U;
        seg[j].thr = lv.thr;
        seg[j].half = static_cast<int16_t>(seg[j].thr >> 1);
        if (j + 1 < n) {
            const int64_t gap = (s[j + 1].start - P + U - 1) / U;
            if (gap <= 0)
                return -1;
            seg[j].gap = clip16(gap - 1);
            P += gap * U;
        } else {
            seg[j].gap = 0;
            P += U;
        }
    }
    // The engine may not read past the captured samples: the last segment gives up a unit.
    if (P > held) {
        if (seg[n - 1].len < 1)
            return -1;
        seg[n - 1].len--;
        P -= U;
        if (P > held)
            return -1;
    }
    return static_cast<int32_t>(P);
}

// ---- submission and completion ----------------------------------------------------------------

namespace {

// Chip ticks from the pulse's start to sample `first`, through the record at the pulse's start.
int32_t analysisLead(const smc0dwell_t* d, const pdPulse_t* p, int32_t first)
{
    const halsRerDwell_t& r = d->Rer;
    const int64_t t0 = int64_t(p->Tstmp) - int64_t(r.BaseTime);
    const halsRerEvent_t* e = hals1rer_Find(&r, static_cast<int32_t>(std::clamp<int64_t>(t0, INT32_MIN, INT32_MAX)));
    const int64_t num = std::max<uint32_t>(r.RateNum, 1), den = std::max<uint32_t>(r.RateDen, 1);
    return static_cast<int32_t>(roundDiv(int64_t(first - positionAt(r, e, t0)) * den, num));
}

}  // namespace

void pwaMicListAddPulse(smc2plistHdr_t* list, void* entry)
{
    gcCtx_t& c = gcOf(list);
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* p = ent->Pulse;
    smc0dwell_t* d = p->Dwell;
    // The burst the analysis covers: the pulse, or the whole burst of which it is the first piece.
    const pdPulse_t* shape = c.micBurstOf == p ? &c.micBurst : p;
    gcMicSpan_t spans[GC_MIC_SEGS];
    const int n = d && d->Sb[0] && d->Bps ? pwaMicSegments(d, shape, spans) : 0;
    if (n == 0) {
        smc2plist_Del(list, p);
        return;
    }
    gcMicSeg_t seg[GC_MIC_SEGS];
    const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * d->Bps);
    const int32_t P = pwaMicDescriptors(d, shape, spans, n, held, seg);
    if (P < 0 || P <= spans[0].start) {
        deLog2Printf(L(), 1, "pwaMic: segments past the captured samples (P=%d held=%d), pulse dropped", P, static_cast<int>(held));
        smc2plist_Del(list, p);
        return;
    }
    const uint32_t descBytes = static_cast<uint32_t>(((5 * n + 1) / 2) * 4);
    dspm_blk_t* desc = dspm_PoolAlloc(*list->Engine->If.dspm, descBytes, ent->Pri, true);
    if (!desc) {
        smc2plist_Del(list, p);
        return;
    }
    std::memcpy(desc->Addr, seg, sizeof(gcMicSeg_t) * static_cast<size_t>(n));
    desc->Flags |= dspm_blk_WRITTEN;
    c.nMicBlocks++;
    dspm_call_t* call = class_CallAlloc(*c.cls, ent->Pri);
    if (!call) {
        dspm_PoolFree(*list->Engine->If.dspm, desc);
        smc2plist_Del(list, p);
        return;
    }
    c.nMicCalls++;
    gcMicParams_t* mp = gcMicParams(call);
    // The call's own record of the buffer: the dwell holds the buffer until the call completes.
    dspm_blk_t& blk = mp->samples;
    const smc0blk_t* sb = d->Sb[0];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    mp->nSeg = static_cast<int16_t>(n);
    mp->dec = decOf(d);
    mp->ncoOffset = static_cast<int32_t>(int64_t(d->CF) * 32768 - 9830ll * shape->ChirpF1 - 22938ll * shape->ChirpF0);
    mp->first = spans[0].start;
    mp->lead = analysisLead(d, shape, spans[0].start);
    mp->lastP = P;
    mp->desc = desc;
    mp->rateKhz = d->BW;
    const int32_t U = units(d);
    call->Func = GC_PROG_MIC;
    call->Flags = 0;
    call->Pri = ent->Pri;
    call->entry = ent;
    call->List = list;
    call->Pulse = p;
    call->TmplId = GC_TMPL_MWO;
    call->Callback = pwaMicDone;
    // Up to 15 ms of samples: the engine reads them from the card, where a host copy would take
    // much of the host pool and leave later analyses without room.
    call->slot[0] = dspm_slot_t{&blk, nullptr, spans[0].start, P - spans[0].start, d->Bps,
                                static_cast<uint8_t>(dspm_slot_IN | dspm_slot_INPLACE), 0, 0};
    // The segment descriptors go to the program as its second input.
    call->slot[1] = dspm_slot_t{desc, nullptr, 0, (5 * n + 1) / 2, 16, dspm_slot_IN, 0, 0};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, (P - spans[0].start) / U + 3, 16,
                                static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    // A refused call has completed as aborted (pwaMicDone); the walk of this add still holds the
    // entry, so the pulse leaves the list here.
    if (!dspm_Req(*list->Engine->If.dspm, call))
        smc2plist_Del(list, p);
}

void pwaMicDone(dspm_call_t* call)
{
    gcCtx_t& c = gcOf(static_cast<const smc2plistHdr_t*>(call->List));
    gcMicParams_t* mp = gcMicParams(call);
    auto* p = static_cast<pdPulse_t*>(call->Pulse);
    if (!(call->Flags & dspm_call_ABORT) && call->slot[2].data && p && p->Dwell) {
        const auto* tr = reinterpret_cast<const int16_t*>(reinterpret_cast<uint32_t*>(call->slot[2].data->Addr) + call->slot[2].offset);
        const smc0dwell_t* d = p->Dwell;
        gcMicTrackEnv_t env{d, d->CF, d->BW, decOf(d), p->Tstmp + uint64_t(int64_t(mp->lead))};
        gcMwoTone_t tone;
        const int r = pwaMicTrack(tr, 2 * call->slot[2].count, p, env, &tone);
        mwoDone(*c.cls, *c.engine, r, p, tone);
    }
    if (mp->desc) {
        dspm_PoolFree(dspm_Of(call), mp->desc);
        mp->desc = nullptr;
        call->slot[1].data = nullptr;
    }
    c.nMicCalls--;
    dspm_Free(call);
}

// ---- program 5 --------------------------------------------------------------------------------

int gcMicFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const gcMicParams_t* p = reinterpret_cast<const gcMicParams_t*>(call->Param);
    const bool d1 = p->dec == 1;
    const uint16_t words[] = {0x8010,
                              static_cast<uint16_t>(clip16(roundDiv(p->ncoOffset, d1 ? 40000 : 20000))),
                              static_cast<uint16_t>(d1 ? 26214 : 13107),
                              static_cast<uint16_t>(p->nSeg),
                              static_cast<uint16_t>(d1 ? 50973 : 36409),
                              static_cast<uint16_t>(d1 ? 50683 : 35829),
                              static_cast<uint16_t>(d1 ? 7 : 6),
                              16845,
                              1000,
                              65516,
                              8702,
                              20731,
                              20702,
                              3550,
                              11,
                              static_cast<uint16_t>(d1 ? 20560 : 10280),
                              1285,
                              7170,
                              48,
                              56,
                              136,
                              154,
                              static_cast<uint16_t>(d1 ? 39 : 19),
                              static_cast<uint16_t>(d1 ? 0 : 4)};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

namespace {

// Work memory of program 5, kept across calls on the thread that runs them.
struct MicWork {
    struct Unit {
        int32_t time;   // microseconds from the analysis start (end of the unit)
        int32_t start;  // its first sample
        std::complex<double> lag;
        int seg;
    };
    std::vector<Unit> us;
    std::vector<size_t> lo, hi;
    std::vector<std::complex<double>> lags, prefix, once, twice, levels, carrier, carrierSmooth;
    std::vector<float> power, beside;  // per unit: the carrier's filter, the stronger of those 1 MHz either side
    std::vector<int32_t> segOf;
    std::vector<uint8_t> seen, held;
    std::vector<uint32_t> samples;  // the input, when read in place
};

MicWork& micWork()
{
    thread_local MicWork work;
    return work;
}

// A unit's sums over its n samples (I in the low half of a word) of the lag-1 products (each
// sample times the conjugate of the one before). Every product of two 16-bit values and every sum
// of fewer than 2^21 of them is a whole number below 2^53, exact in doubles: summed in any order
// they are the same doubles a sample at a time gives. So two samples go through a vector at a
// time, I and Q side by side (an AVX2 build beside the baseline), and the lanes are added up at
// the end.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's low half, I, comes first in memory");
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void unitSums(const uint32_t* x, int32_t n, double& lr, double& li)
{
    using v4s = int16_t __attribute__((vector_size(8)));
    using v4i = int32_t __attribute__((vector_size(16)));
    using v4d = double __attribute__((vector_size(32)));
    // Samples k and k + 1 as (I, Q, I, Q): widened to 32 bits, then converted.
    auto pair = [x](int32_t k, v4d& out) {
        v4s w;
        std::memcpy(&w, x + k, sizeof w);
        out = __builtin_convertvector(__builtin_convertvector(w, v4i), v4d);
    };
    v4d a = {0, 0, 0, 0}, b = a;
    int32_t i = 1;
    for (; i + 1 < n; i += 2) {
        v4d v, p;
        pair(i, v);
        pair(i - 1, p);
        a += v * p;                                        // (vr pr, vi pi) twice
        b += v * __builtin_shufflevector(p, p, 1, 0, 3, 2);  // (vr pi, vi pr) twice
    }
    double sa = (a[0] + a[2]) + (a[1] + a[3]), sb = (b[1] + b[3]) - (b[0] + b[2]);
    for (; i < n; i++) {
        const double vr = static_cast<int16_t>(x[i] & 0xFFFF), vi = static_cast<int16_t>(x[i] >> 16);
        const double pr = static_cast<int16_t>(x[i - 1] & 0xFFFF), pi = static_cast<int16_t>(x[i - 1] >> 16);
        sa += vr * pr + vi * pi;
        sb += vi * pr - vr * pi;
    }
    lr = sa;
    li = sb;
}

// The carrier search. Its filters are 1 us integrate-and-dumps (a unit's samples mixed down and
// summed: 1 MHz noise bandwidth). The lag products' frequency is the power-weighted mean of
// everything in the band, so a continuous sender beside the oven pulls it off the carrier by up
// to a few megahertz: on every kAnchor-th unit (and a segment's first) a bank on a 0.5 MHz grid,
// kReach points each side of the lag's frequency, finds the strongest, and the quarter-megahertz
// points beside it refine it (a carrier between two grid points loses up to 0.9 dB, a quarter of
// that beside them). The carrier moves a few kilohertz a microsecond, so the units up to the
// next such unit take one filter at that frequency. In floats: a unit's sums of 40 products of
// 16-bit values lose nothing a power threshold sees.
constexpr int32_t kReach = 8;
constexpr int32_t kBank = 2 * kReach + 1;
constexpr int32_t kLanes = 24;  // the bank computed in whole vectors; lanes past kBank unused
constexpr size_t kAnchor = 8;

// The filters' turns. Coarse: e^(-2 pi i k n / 2U) in row n, column c for grid point
// k = c - kReach (mod 2U), so that any centre's kBank filters sit side by side. Fine:
// e^(-2 pi i f n / 4U) in row f, column n.
struct BankTable {
    int32_t U = 0;
    std::vector<float> c, s;          // U rows of 2U + kLanes columns
    std::vector<float> fineC, fineS;  // 4U rows of U columns
};

const BankTable& bankTable(int32_t U)
{
    thread_local BankTable t[2];
    BankTable& b = t[U == 40 ? 0 : 1];
    if (b.U != U) {
        b.U = U;
        const int32_t M = 2 * U, cols = M + kLanes;
        b.c.assign(static_cast<size_t>(U * cols), 0.0f);
        b.s.assign(static_cast<size_t>(U * cols), 0.0f);
        for (int32_t n = 0; n < U; n++)
            for (int32_t col = 0; col < cols; col++) {
                const int32_t k = ((col - kReach) % M + M) % M;
                const double a = 2 * kPi * double((k * n) % M) / double(M);
                b.c[static_cast<size_t>(n * cols + col)] = static_cast<float>(std::cos(a));
                b.s[static_cast<size_t>(n * cols + col)] = static_cast<float>(std::sin(a));
            }
        b.fineC.resize(static_cast<size_t>(4 * U * U));
        b.fineS.resize(static_cast<size_t>(4 * U * U));
        for (int32_t f = 0; f < 4 * U; f++)
            for (int32_t n = 0; n < U; n++) {
                const double a = 2 * kPi * double((f * n) % (4 * U)) / double(4 * U);
                b.fineC[static_cast<size_t>(f * U + n)] = static_cast<float>(std::cos(a));
                b.fineS[static_cast<size_t>(f * U + n)] = static_cast<float>(std::sin(a));
            }
    }
    return b;
}

// A unit's samples as floats.
struct UnitSamples {
    float r[40], i[40];
    UnitSamples(const uint32_t* x, int32_t U)
    {
        for (int32_t n = 0; n < U; n++) {
            r[n] = static_cast<int16_t>(x[n] & 0xFFFF);
            i[n] = static_cast<int16_t>(x[n] >> 16);
        }
    }
};

// |sum|^2 of the unit through the filter at quarter-megahertz point f (0 .. 4U - 1). The
// products are summed in four lanes (sample n in lane n mod 4; U is a multiple of 4), the lanes
// pairwise at the end.
std::complex<float> fineOutput(const UnitSamples& x, const BankTable& b, int32_t f)
{
    const float* c = b.fineC.data() + f * b.U;
    const float* s = b.fineS.data() + f * b.U;
    float r[4] = {}, i[4] = {};
    for (int32_t n0 = 0; n0 < b.U; n0 += 4)
        for (int32_t l = 0; l < 4; l++) {
            r[l] += x.r[n0 + l] * c[n0 + l] + x.i[n0 + l] * s[n0 + l];
            i[l] += x.i[n0 + l] * c[n0 + l] - x.r[n0 + l] * s[n0 + l];
        }
    return {(r[0] + r[1]) + (r[2] + r[3]), (i[0] + i[1]) + (i[2] + i[3])};
}

float fineFilter(const UnitSamples& x, const BankTable& b, int32_t f)
{
    const std::complex<float> y = fineOutput(x, b, f);
    return y.real() * y.real() + y.imag() * y.imag();
}

// The bank centred on 0.5 MHz point k0 (0 .. 2U - 1): the strongest filter's |sum|^2 and its
// quarter-megahertz point. Each filter sums its products in sample order, so the vector lanes
// (one filter each) give the floats a filter at a time gives.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
float carrierSearch(const UnitSamples& x, const BankTable& b, int32_t k0, int32_t& at)
{
    const int32_t U = b.U, cols = 2 * U + kLanes;
    float ar[kLanes] = {}, ai[kLanes] = {};
    for (int32_t n = 0; n < U; n++) {
        const float* c = b.c.data() + n * cols + k0;
        const float* s = b.s.data() + n * cols + k0;
        for (int32_t g = 0; g < kLanes; g++) {
            ar[g] += x.r[n] * c[g] + x.i[n] * s[g];
            ai[g] += x.i[n] * c[g] - x.r[n] * s[g];
        }
    }
    int32_t top = 0;
    float best = ar[0] * ar[0] + ai[0] * ai[0];
    for (int32_t g = 1; g < kBank; g++) {
        const float p = ar[g] * ar[g] + ai[g] * ai[g];
        if (p > best) {
            best = p;
            top = g;
        }
    }
    const int32_t M4 = 4 * U, f = ((2 * (k0 + top - kReach)) % M4 + M4) % M4;
    at = f;
    for (int32_t side : {M4 - 1, 1}) {
        const float p = fineFilter(x, b, (f + side) % M4);
        if (p > best) {
            best = p;
            at = (f + side) % M4;
        }
    }
    return best;
}

// lround for |v| < 2^52 without the library call: v - trunc(v) is exact there.
int64_t roundHalfAway(double v)
{
    const int64_t t = static_cast<int64_t>(v);
    const double d = v - double(t);
    return t + (d >= 0.5) - (d <= -0.5);
}

}  // namespace

std::complex<double> gcMicCarrierLag(std::complex<float> y, std::complex<float> p, int32_t at, int32_t U, double centre)
{
    const double yr = y.real(), yi = y.imag(), pr = p.real(), pi = p.imag();
    const double zr = yr * pr + yi * pi, zi = yi * pr - yr * pi;
    // The filter's own advance, at / 4 turns a unit, comes off in whole quarter turns.
    at = (at % (4 * U) + 4 * U) % (4 * U);
    double rr = zr, ri = zi;
    switch (at & 3) {
    case 1: rr = zi, ri = -zr; break;
    case 2: rr = -zr, ri = -zi; break;
    case 3: rr = -zi, ri = zr; break;
    default: break;
    }
    double cycles = double(at) / (4.0 * U) + std::atan2(ri, rr) / (2 * kPi * U);
    // An oven beyond the sampled band's edge (aliased) stays on one side of the wrap.
    while (cycles - centre > 0.5)
        cycles -= 1;
    while (cycles - centre <= -0.5)
        cycles += 1;
    const double weight = std::sqrt(zr * zr + zi * zi);
    return {weight * cycles, weight};
}

int32_t gcMicCourse(int16_t* tr, int32_t n, int32_t gap, int32_t step, int32_t* b, int32_t* d, int32_t* c)
{
    *b = *d = *c = 0;
    if (n <= 0)
        return 0;
    auto T = [tr](int32_t k) { return int32_t(tr[2 * k]); };
    auto F = [tr](int32_t k) { return int32_t(tr[2 * k + 1]); };
    struct Run {
        int32_t from, to;  // first and last pair
        bool kept;
    };
    std::vector<Run> runs;
    for (int32_t k = 0; k < n; k++) {
        if (k == 0 || T(k) - T(k - 1) > gap)
            runs.push_back({k, k, false});
        runs.back().to = k;
    }
    size_t main = 0;
    for (size_t r = 1; r < runs.size(); r++)
        if (T(runs[r].to) - T(runs[r].from) > T(runs[main].to) - T(runs[main].from))
            main = r;
    runs[main].kept = true;
    // Other senders in the carrier's filter before or after the burst (packets hopping by) land
    // anywhere around it; the magnetron's own pieces continue its course.
    for (size_t r = main + 1, last = main; r < runs.size(); r++)
        if (std::abs(F(runs[r].from) - F(runs[last].to)) <= step)
            runs[r].kept = true, last = r;
    for (size_t r = main, first = main; r-- > 0;)
        if (std::abs(F(runs[r].to) - F(runs[first].from)) <= step)
            runs[r].kept = true, first = r;
    *b = T(runs[main].from), *d = T(runs[main].to);
    int32_t m = 0;
    for (const Run& r : runs) {
        if (!r.kept)
            continue;
        for (int32_t k = r.from; k <= r.to; k++, m++) {
            tr[2 * m] = tr[2 * k];
            tr[2 * m + 1] = tr[2 * k + 1];
        }
        *c = T(m - 1);
    }
    return m;
}

void gcMicSeen(const float* power, const float* beside, const int32_t* seg, size_t n, uint8_t* seen)
{
    constexpr size_t kSee = 16;  // units each side: several of a frame's 4 us symbols
    for (size_t i = 0; i < n; i++) {
        double p = 0, b = 0;
        for (size_t k = i >= kSee ? i - kSee : 0; k < n && k <= i + kSee; k++)
            if (seg[k] == seg[i]) {
                p += power[k];
                b += beside[k];
            }
        seen[i] = p >= 4 * b && power[i] >= 4 * beside[i] ? 1 : 0;
    }
}

int32_t gcMicHold(int16_t* tr, const uint8_t* held, int32_t n, int32_t reach, int32_t step, double slope)
{
    auto T = [tr](int32_t k) { return int32_t(tr[2 * k]); };
    auto F = [tr](int32_t k) { return int32_t(tr[2 * k + 1]); };
    // The measured pair after each held one, found from the end.
    std::vector<int32_t> next(static_cast<size_t>(std::max(n, 0)), -1);
    for (int32_t k = n - 1, q = -1; k >= 0; k--) {
        next[static_cast<size_t>(k)] = q;
        if (!held[k])
            q = k;
    }
    int32_t m = 0, prev = -1;  // prev: the last measured pair, at its new place
    for (int32_t k = 0; k < n; k++) {
        int32_t f = F(k);
        if (held[k]) {
            const int32_t q = next[static_cast<size_t>(k)];
            if (prev < 0 || q < 0)
                continue;
            const int32_t gap = T(q) - T(prev);
            const int32_t rise = F(q) - F(prev);
            if (gap > reach || std::abs(rise) > step + slope * gap)
                continue;
            f = F(prev) + static_cast<int32_t>(roundDiv(int64_t(rise) * (T(k) - T(prev)), gap));
        }
        tr[2 * m] = tr[2 * k];
        tr[2 * m + 1] = static_cast<int16_t>(f);
        if (!held[k])
            prev = m;
        m++;
    }
    return m;
}

void gcMicHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const gcMicParams_t* p = gcMicParams(call);
    MicWork& w = micWork();
    // On the card's engine the samples come streamed; on the host the routine reads them itself.
    if (!in && (call->slot[0].flags & dspm_slot_INPLACE) && call->slot[0].data && call->slot[0].count > 0) {
        // Sized at once for all the dwell's buffer can hold: grown a longer call at a time, the
        // buffer took new pages every minute of a run.
        const dspm_slot_t& sl = call->slot[0];
        const size_t most = size_t(sl.data->Size) * 4 / std::max<uint8_t>(sl.width, 8);
        if (w.samples.size() < size_t(sl.count))
            w.samples.resize(std::max(most, size_t(sl.count)));
        dspm_ReadSamples(call->Mgr, call->slot[0], 0, call->slot[0].count, w.samples.data());
        in = w.samples.data();
    }
    // The filters are built for the two decimations the analysis takes (20 or 40 samples a unit).
    if (!in || !out2 || !out1 || p->nSeg <= 0 || p->nSeg > GC_MIC_SEGS || (p->dec != 1 && p->dec != 2))
        return;
    const auto* seg = reinterpret_cast<const gcMicSeg_t*>(out1);
    const int32_t U = 40 / p->dec;
    const int32_t nIn = call->slot[0].count;
    const int32_t cap = 2 * call->slot[2].count;  // 16-bit values of the track
    auto* tr = reinterpret_cast<int16_t*>(out2);
    // The NCO word moves the chirp's 30 % point to zero; the frequencies come back relative to
    // the dwell's centre.
    const int32_t ncoWord = clip16(roundDiv(p->ncoOffset, p->dec == 1 ? 40000 : 20000));
    const double w0 = 2 * kPi * ncoWord / 32768.0;
    const std::complex<double> turnLag = std::polar(1.0, w0);
    // Per unit: its start sample and its lag-1 product sum.
    std::vector<MicWork::Unit>& us = w.us;
    us.clear();
    int32_t pos = 0;
    for (int j = 0; j < p->nSeg; j++) {
        const int32_t len = seg[j].len + 1;
        for (int32_t k = 0; k < len; k++, pos += U) {
            if (pos + U > nIn)
                break;
            // Lag-1 products of the raw samples: mixing by the NCO only turns each product by
            // the NCO's step, which is applied to the sums (turnLag).
            double lr, li;
            unitSums(in + pos, U, lr, li);
            // The product by the turn, written out: the sums are finite, where the complex
            // product's checks for infinities change nothing.
            const std::complex<double> lag(lr * turnLag.real() - li * turnLag.imag(), lr * turnLag.imag() + li * turnLag.real());
            us.push_back({pos / U + 1, pos, lag, j});
        }
        if (j + 1 < p->nSeg)
            pos += (seg[j].gap + 1) * U;
    }
    // A segment's threshold word as a unit power (the mean I^2 + Q^2): the word compares twice
    // that power, shifted right by the segment's gain shift.
    auto wordLevel = [](const gcMicSeg_t& s) { return std::ldexp(double(s.thr), s.shift) / 2; };
    // Each unit's window of +-kSmooth units within its segment, for the two smoothing passes.
    std::vector<size_t>& lo = w.lo;
    std::vector<size_t>& hi = w.hi;
    lo.resize(us.size());
    hi.resize(us.size());
    for (size_t i = 0; i < us.size(); i++) {
        size_t a = i >= kSmooth ? i - kSmooth : 0, b = std::min(us.size(), i + kSmooth + 1);
        while (us[a].seg != us[i].seg)
            a++;
        while (us[b - 1].seg != us[i].seg)
            b--;
        lo[i] = a;
        hi[i] = b;
    }
    auto boxed = [&](const std::vector<std::complex<double>>& x, std::vector<std::complex<double>>& y) {
        std::vector<std::complex<double>>& prefix = w.prefix;
        prefix.assign(x.size() + 1, std::complex<double>());
        y.resize(x.size());
        for (size_t i = 0; i < x.size(); i++)
            prefix[i + 1] = prefix[i] + x[i];
        for (size_t i = 0; i < x.size(); i++)
            y[i] = prefix[hi[i]] - prefix[lo[i]];
    };
    // Two box passes: a triangular window, whose track is smooth to its second differences.
    std::vector<std::complex<double>>& lags = w.lags;
    lags.resize(us.size());
    for (size_t i = 0; i < us.size(); i++)
        lags[i] = us[i].lag;
    boxed(lags, w.once);
    boxed(w.once, w.twice);
    const std::vector<std::complex<double>>& smoothLag = w.twice;
    // A unit carries a frequency while the carrier's own power, through the filter bank around
    // the track and judged over the same window, reaches its segment's threshold word (2 dB under
    // the pulse's power, or the noise's margin in a 1 MHz filter): other senders and the band's
    // noise mostly fall outside the carrier's filter. The power is in the real part, the units
    // counted in the imaginary part (fewer at a segment's edges).
    // The track's frequency is the carrier's own: its filter's output advancing unit to unit,
    // weighted by its power and smoothed like the lags. The lag products' frequency is the
    // band's power-weighted mean, which a wide sender over the oven pulls toward its own centre,
    // flattening the sweep.
    const BankTable& bank = bankTable(U);
    std::vector<std::complex<double>>& carrier = w.carrier;
    carrier.assign(us.size(), std::complex<double>());
    w.power.resize(us.size());
    w.beside.resize(us.size());
    w.segOf.resize(us.size());
    int32_t at = 0, prevAt = -1;
    std::complex<float> prevOut;  // the previous unit's output through the filter at prevAt
    const int32_t M4 = 4 * U;
    // The last point at which the carrier stood clear of all else in its filter: 12 dB over
    // those 1 MHz either side over the units up to two anchors in turn, at one point (a unit or
    // a few are too few: a frame's training tones and subcarriers now and then stand out too).
    int32_t alone = -1, once = -1;
    double blockP = 0, blockB = 0;
    for (size_t i = 0; i < us.size(); i++) {
        const UnitSamples x(in + us[i].start, U);
        float power;
        std::complex<float> y;
        const bool first = i == 0 || us[i].seg != us[i - 1].seg;
        if (i % kAnchor == 0 || first) {
            if (blockP >= 16 * blockB && blockP > 0) {
                const int32_t moved = std::abs(at - once);
                if (once >= 0 && std::min(moved, M4 - moved) <= 2)
                    alone = at;
                once = at;
            } else {
                once = -1;
            }
            blockP = blockB = 0;
            const double raw = std::arg(smoothLag[i]) - w0;  // radians a sample, unmixed
            const auto k0 = static_cast<int32_t>(((roundHalfAway(raw * (2 * U) / (2 * kPi)) % (2 * U)) + 2 * U) % (2 * U));
            power = carrierSearch(x, bank, k0, at);
            // A louder sender that just stopped still holds the smoothed lags near itself, out
            // of the bank's reach of the carrier: the bank around the carrier's last point too.
            const int32_t ka = alone >> 1, apart = std::abs(ka - k0);
            if (alone >= 0 && std::min(apart, 2 * U - apart) > kReach) {
                int32_t there = 0;
                const float p = carrierSearch(x, bank, ka, there);
                if (p > power) {
                    power = p;
                    at = there;
                }
            }
            y = fineOutput(x, bank, at);
        } else {
            y = fineOutput(x, bank, at);
            power = y.real() * y.real() + y.imag() * y.imag();
        }
        if (!first) {
            const std::complex<float> p = prevAt == at ? prevOut : fineOutput(UnitSamples(in + us[i - 1].start, U), bank, at);
            carrier[i] = gcMicCarrierLag(y, p, at, U, -ncoWord / 32768.0);
        }
        prevOut = y;
        prevAt = at;
        lags[i] = std::complex<double>(double(power) / (double(U) * U), 1.0);
        w.power[i] = power;
        w.beside[i] = std::max(fineFilter(x, bank, (at + 4) % M4), fineFilter(x, bank, (at + M4 - 4) % M4));
        w.segOf[i] = us[i].seg;
        blockP += w.power[i];
        blockB += w.beside[i];
    }
    // Where another sender covers the carrier, its filter's advance is that sender's: the course
    // is carried across from the units either side.
    w.seen.resize(us.size());
    gcMicSeen(w.power.data(), w.beside.data(), w.segOf.data(), us.size(), w.seen.data());
    for (size_t i = 0; i < us.size(); i++)
        if (!w.seen[i])
            carrier[i] = 0;
    std::vector<std::complex<double>>& levels = w.levels;
    boxed(lags, w.once);
    boxed(w.once, levels);
    boxed(carrier, w.once);
    boxed(w.once, w.carrierSmooth);
    int32_t n = 0;
    w.held.clear();
    for (size_t i = 0; i < us.size() && 2 * n + 1 < cap - 6; i++) {
        const MicWork::Unit& u = us[i];
        if (levels[i].real() < wordLevel(seg[u.seg]) * levels[i].imag())
            continue;
        // The carrier's frequency from the dwell's centre, with the sign inverted: a positive
        // value lies below the centre. A window without two units of one segment has no
        // advance: the lags' frequency (the mixing moved everything by the NCO frequency). A
        // window where the carrier was covered throughout is held for the course across it.
        const std::complex<double>& c = w.carrierSmooth[i];
        const bool held = c.imag() <= 0 && hi[i] - lo[i] > 1;
        const int32_t rel = c.imag() > 0 ? clip16(roundHalfAway(-c.real() / c.imag() * 32768.0))
                            : held       ? 0
                                         : clip16(roundHalfAway(-std::arg(smoothLag[i]) / (2 * kPi) * 32768.0) + ncoWord);
        tr[2 * n] = static_cast<int16_t>(std::min(u.time, 32767));
        tr[2 * n + 1] = static_cast<int16_t>(rel);
        w.held.push_back(held ? 1 : 0);
        n++;
    }
    n = gcMicHold(tr, w.held.data(), n, kHoldUs, 32768 / U, kSlopeKhz * 32.768 / U);
    // The main stretch: the longest run of units without a gap longer than the smoothing's reach
    // (the receiver's own records cut short gaps into the carrier's segments).
    int32_t bestB = 0, bestD = 0, lastT = 0;
    n = gcMicCourse(tr, n, kSmooth, 32768 / U, &bestB, &bestD, &lastT);
    if (2 * n + 4 >= cap) {
        n = 0;  // no room for the trailer: an empty track
        tr[0] = 0;
        return;
    }
    tr[2 * n] = 0;
    tr[2 * n + 1] = static_cast<int16_t>(std::min(bestB, 32767));
    tr[2 * n + 2] = static_cast<int16_t>(std::min(bestD, 32767));
    tr[2 * n + 3] = static_cast<int16_t>(std::min(lastT, 32767));
    if (2 * n + 4 < cap)
        tr[2 * n + 4] = 0;
}

// ---- the track test ---------------------------------------------------------------------------

namespace {

// Twice the time (us) about which the main stretch [b, d] of a track's course is symmetric; -1
// when it cannot be told. A magnetron's frequency follows its anode current, which rises and
// falls with the mains voltage: the course peaks at the burst's middle and falls alike on both
// sides. The stretch's ends may be where the receive window or the detection band cut the burst,
// which moves the stretch's middle but not the times at which the course crosses one level on
// its way up and down. The level lies a quarter of the way from the higher of the course's ends
// to its peak, so both crossings are the carrier's own course, clear of the smoothing's reach at
// the ends. The course must rise by `minRise` and an eighth of its range at least above both
// ends: a burst cut near its peak crosses the level where its course is flat.
int32_t symmetricMiddle(const int16_t* tr, int32_t n, int32_t b, int32_t d, int32_t minRise)
{
    constexpr int32_t kEnds = 2 * kSmooth;  // us at either end the smoothing draws from one side
    auto T = [tr](int32_t k) { return int32_t(tr[2 * k]); };
    auto V = [tr](int32_t k) { return -int32_t(tr[2 * k + 1]); };  // higher frequency, higher value
    int32_t peak = INT32_MIN, low = INT32_MAX, ends = INT32_MIN;
    for (int32_t k = 0; k < n; k++) {
        if (T(k) < b || T(k) > d)
            continue;
        peak = std::max(peak, V(k));
        low = std::min(low, V(k));
        if (T(k) <= b + kEnds || T(k) >= d - kEnds)
            ends = std::max(ends, V(k));
    }
    if (peak == INT32_MIN || d - b <= 2 * kEnds)
        return -1;
    const int32_t rise = peak - ends;
    if (rise < minRise || 8 * rise < peak - low)
        return -1;
    const int32_t level = ends + rise / 4;
    int32_t up = -1, down = -1;
    for (int32_t k = 0; k < n; k++)
        if (T(k) >= b && T(k) <= d && V(k) > level) {
            if (up < 0)
                up = T(k);
            down = T(k);
        }
    return up + down;
}

}  // namespace

int pwaMicTrack(const int16_t* tr, int32_t cap, pdPulse_t* p, const gcMicTrackEnv_t& env, gcMwoTone_t* tone)
{
    // The pairs up to the one whose time is 0, then b, d, c.
    int32_t n = 0;
    while (2 * n + 1 < cap && tr[2 * n] != 0)
        n++;
    if (2 * n + 3 >= cap || n == 0)
        return -1;
    auto T = [&](int32_t k) { return int32_t(tr[2 * k]); };
    auto F = [&](int32_t k) { return int32_t(tr[2 * k + 1]); };
    const int32_t a = T(0), b = tr[2 * n + 1], d = tr[2 * n + 2], c = tr[2 * n + 3];
    if (a == 0)
        return -1;
    if (c - a < 3000 || c - a > 15000)
        return -2;
    bool sweep = false, any = false;
    int32_t e = 0, g = 0;
    const int dec = std::max(env.dec, 1);
    const int32_t D = d - b;
    if (!(p->Flags & 0x08)) {
        // Stability: the smallest spread of second differences over blocks of 128 pairs.
        bool stable = d <= 2000;
        if (!stable) {
            int32_t k = 0;
            while (k < n && T(k) < 1000)
                k++;
            k = std::max(k, 1);
            if (k < n && n - k > 2) {
                int64_t best = 10000;
                for (;;) {
                    int64_t sum = 0, sq = 0;
                    int cnt = 0;
                    for (int32_t j = k; j < n - 2 && cnt < 128 && T(j) < d; j++, cnt++) {
                        const int64_t s = F(j + 1) + F(j - 1) - 2 * F(j);
                        sum += s;
                        sq += s * s;
                    }
                    if (cnt > 0)
                        best = std::min(best, sq - ((sum * sum) >> 7));
                    if (k + 750 >= n)
                        break;
                    k += 750;
                    if (k + 2 >= n)
                        break;
                }
                stable = best < 120;
            }
        }
        // Extremes over the middle of the main stretch.
        const int16_t from = static_cast<int16_t>(b + D / 20), to = static_cast<int16_t>(d - D / 20);
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (T(mid) < from)
                lo = mid + 1;
            else
                hi = mid;
        }
        int32_t tl = 0, th = 0;
        for (int32_t k = lo; k < n && T(k) < to; k++) {
            if (!any || F(k) < e) {
                e = F(k);
                tl = T(k);
            }
            if (!any || F(k) > g) {
                g = F(k);
                th = T(k);
            }
            any = true;
        }
        const bool shape = th - b < (D >> 2) || th - b > (D >> 2) + (D >> 1);
        bool energy = false;
        if (env.dwell && env.dwell->Rer.nEvents > 0) {
            const halsRerDwell_t& r = env.dwell->Rer;
            const int64_t t0 = int64_t(p->Tstmp) - int64_t(r.BaseTime);
            const int64_t w = 20000 >> (dec - 1);
            auto idx = [&](int64_t t) {
                return hals1rer_Find(&r, static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX))) - r.Events;
            };
            // The records where the receive window closes are no part of the burst's end.
            energy = idx(t0 + w) - idx(t0 - w) > 50 || (!(p->Flags & 0x10) && idx(t0 + p->Dur + w) - idx(t0 + p->Dur - w) > 50);
        }
        const bool middle = (D >> 2) - (D >> 3) < tl - b && tl - b < (D >> 2) + (D >> 1) + (D >> 3);
        sweep = any && stable && ((middle && shape && 5 * g - 5 * e > (1 << (14 - dec))) || energy);
        deLog2Printf(L(), 9, "MWO track: dwell=%u/%u n=%d a=%d b=%d d=%d c=%d stable=%d e=%d@%d g=%d@%d sweep=%d", env.cfKhz, env.rateKhz, n, a, b, d, c, stable ? 1 : 0, e,
                     tl, g, th, sweep ? 1 : 0);
    }
    const int64_t R = env.rateKhz;
    int result;
    if (b - a < 3000) {
        if (D < 3000 || D > 9000)
            return -5;
        if (c - d < 0 || c - d > 3000)
            return -6;
        if (!sweep)
            return -7;
        result = 1;
    } else {
        const int64_t span = int64_t(c) - a + 1;
        if (int64_t(n) * 256 < 179 * span || int64_t(n) * 256 > 243 * span)
            return -4;
        // Pairs for most of the track are not yet a magnetron: its main stretch must be one
        // burst of a mains half-cycle, as in the short pattern. Senders taking turns (a busy
        // Bluetooth or Wi-Fi band) fill the track in runs of a millisecond or two.
        if (D < 3000 || D > 9000)
            return -5;
        result = 2;
    }
    // A magnetron's carrier moves a few megahertz over a half-cycle. A course across more than
    // kMaxSwingKhz is other senders' frequencies taken in turn, or a frequency wrapped at the
    // sampled band's edge.
    if (any && (int64_t(g) - e) * R > kMaxSwingKhz * 32768)
        return -8;
    p->Dur = std::max<uint32_t>(p->Dur, static_cast<uint32_t>(40 * c));
    p->FreqLo = std::min<int32_t>(p->FreqLo, static_cast<int32_t>(int64_t(env.cfKhz) - roundDiv(R * e, 32768)));
    const int32_t h = static_cast<int32_t>(int64_t(env.cfKhz) - roundDiv(R * g, 32768));
    p->FreqHi = std::max(p->FreqHi, h);
    p->CF = h;
    p->BW = 0;
    // A positive value lies below the centre: the lowest value e is the highest frequency.
    if (tone && any)
        *tone = gcMwoTone_t{static_cast<uint32_t>(h), static_cast<uint32_t>(int64_t(env.cfKhz) - roundDiv(R * e, 32768))};
    // The burst's middle, where the mains voltage peaks (the track's times are microseconds, 40
    // chip ticks each).
    if (tone && any && env.start && R > 0) {
        const int32_t twice = symmetricMiddle(tr, n, b, d, static_cast<int32_t>(kMinRiseKhz * 32768 / R));
        if (twice >= 0)
            tone->mid = env.start + 20 * uint64_t(twice);
    }
    return result;
}
