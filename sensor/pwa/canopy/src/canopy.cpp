#include "sensor/pwa/canopy/src/canopy.h"

#include <algorithm>
#include <cstdlib>

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

constexpr int kPri = 5;
constexpr uint64_t kNoAlignAge = 2000000000ull;   // ticks since the last aligned pulse
constexpr uint64_t kRestartAge = 2400000000ull;   // a candidate's counters restart after this
// A frame's two-line sub-spectra (about eight symbols each) split the power between its tones
// unevenly and differently: over four or more, the ratio of the lower tone's power to the upper's
// varies by 1.5 times or more in all but a few frames in ten thousand, while two hoppers' packets
// on together keep it steady. A tone at the grid's edge (a pulse analysed on its other tone) is
// filtered and, at 40 Msample/s, folded there: too little of its trade is left to tell, and the
// frames analysed so are what bring a sender's candidate made on one tone to its centre.
constexpr int kTradeSpectra = 4;
constexpr double kTradeSpread = 1.5;

deLog2Module_t* L() { return class_Log(); }

canopyInstData_t* cd(class_inst_t* inst) { return class_InstData<canopyInstData_t>(inst); }

bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    const smc2monGeiger_t& g = engine.mon.geiger;
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

int64_t smooth(int64_t old, int64_t m) { return (old * 29490 + m * 3277) / 32767; }

// Where a pulse's energy is centred: a narrow record reaching across a pair of tones 10 MHz apart
// (one tone at its peak, the other above the noise) is centred between them; a narrow record of one
// tone is at its peak, however far the transform's skirt carries its noise edges to one side.
int32_t centreOf(const pdPulse_t* p)
{
    if (p->BW >= 7000 || p->FreqHi - p->FreqLo < 9000)
        return p->CF;
    return (p->FreqLo + p->FreqHi) / 2;
}

void dropInst(classCtx_t& cls, class_inst_t*& inst)
{
    inst = pmac_InstDrop(cls, inst);
}

// A transmitter that has shown the two-tone signature: up, confirmed, or with two-peak detections
// counted. Its pulses are this kind's even before it is confirmed.
bool showsSignature(class_inst_t* inst)
{
    const canopyInstData_t* g = cd(inst);
    return inst->State == class_inst_Up || inst->Mod == 1 || g->nConfirm > 0 || g->nStrong > 0 || g->nPaired > 0;
}

// Whether the pulse lies where the transmitter sends: a Canopy sender keeps its channel, so a pulse
// elsewhere in its match range (a hopper's packet, or a second emitter's energy beside one) neither
// aligns nor confirms it. A pulse may stand for the carrier or either tone (half the tones'
// separation off), and the carrier may have been taken from a tone. `halfSeps` gets how many half
// separations from the carrier the pulse lies.
bool atItsFrequency(const class_inst_t* inst, const pdPulse_t* p, int* halfSeps = nullptr)
{
    constexpr int64_t kTolKhz = 1000;
    const int64_t c = centreOf(p), cf = inst->CF, halfSep = inst->BW / 2;
    for (int k : {0, -2, -1, 1, 2})
        if (std::llabs(c - (cf + k * halfSep)) <= kTolKhz) {
            if (halfSeps)
                *halfSeps = k;
            return true;
        }
    return false;
}

// Whether a candidate that has measured no separation yet (it was made from one tone's record)
// sits on a tone of the sender a two-peak detection centred on `centre` shows. Until it moves to
// that centre, the sender's whole frames would never count as its own.
bool onATone(const class_inst_t* inst, int32_t centre, uint32_t sepKhz)
{
    constexpr int64_t kTolKhz = 1000;
    if (inst->State != class_inst_Candidate || inst->BW >= 5000 || sepKhz == 0)
        return false;
    const int64_t cf = inst->CF, half = sepKhz / 2;
    return std::llabs(cf - (centre - half)) <= kTolKhz || std::llabs(cf - (centre + half)) <= kTolKhz;
}

// Whether both lines of the analysed spectrum lie within the record's edges (a bin of the
// transform beyond them at most): a wide record of a frame reaches across the sender's tones. The
// analysed 20 MHz reach well beyond a record of 5 to 11 MHz; a line out there is another
// emitter's (an oven's carrier or an access point's edge 10 MHz from a hopper's packet that the
// record holds, each trading power with the other as no two steady carriers do).
bool linesWithin(const pdPulse_t* p, const canopyResult_t& r)
{
    constexpr int64_t kBinKhz = 20000 / CANOPY_BINS;
    const int64_t c = centreOf(p), lo = int64_t(p->FreqLo) - kBinKhz, hi = int64_t(p->FreqHi) + kBinKhz;
    return c + r.lowKhz >= lo && c + r.highKhz <= hi;
}

// Whether a pulse's second spectral peak is its own sender's other tone. A wide record holds both
// tones itself, within its edges. The tones of a frame start together, so for a narrow record the
// dwell holds a record of the other tone that starts with it. Without that partner the second
// peak is another emitter's (a hopper's packet beside an access point, or another hopper's).
// `carrier` gets the sender's centre: between the two tones, on whichever side the other one lies.
bool tonesTogether(const pdPulse_t* p, const canopyResult_t& r, int32_t* carrier)
{
    constexpr int64_t kTolKhz = 1000, kTolTicks = 400;  // 10 us
    const smc0dwell_t* d = p->Dwell;
    const int32_t c = centreOf(p);
    const int64_t sepKhz = r.sepKhz;
    *carrier = c;
    if (p->BW >= 5000)
        return linesWithin(p, r);
    if (!d || !d->Pulses)
        return false;
    for (int n = 0; n < d->nPulses; n++) {
        const pdPulse_t* q = &d->Pulses[n];
        if (q == p || std::llabs(int64_t(q->Tstmp) - int64_t(p->Tstmp)) > kTolTicks)
            continue;
        if (std::llabs(std::llabs(int64_t(centreOf(q)) - c) - sepKhz) <= kTolKhz) {
            *carrier = static_cast<int32_t>((int64_t(c) + centreOf(q)) / 2);
            return true;
        }
    }
    return false;
}

// Whether a burst at `t` lies on the frame grid of one of the sender's recent bursts.
bool alignedToRecent(const canopyInstData_t* g, uint64_t t)
{
    for (uint64_t ref : g->recent)
        if (ref && t != ref && canopyAligned(t, ref))
            return true;
    return false;
}

// Keeps a burst's time among the recent ones; records of one burst (a tone each) count once.
void remember(canopyInstData_t* g, uint64_t t)
{
    constexpr uint64_t kSameBurst = 400;  // 10 us
    const uint64_t last = g->recent[0];
    if (last && (t > last ? t - last : last - t) <= kSameBurst)
        return;
    std::copy_backward(g->recent, g->recent + 3, g->recent + 4);
    g->recent[0] = t;
}

// Attributes the pulse to this kind, so that the periodic-transmitter search after the dwell leaves
// it alone: a Canopy frame repeats on its grid and would otherwise be named a periodic device.
void attribute(pdPulse_t* p)
{
    if (p->TmplId == 0)
        p->TmplId = CANOPY_TMPL;
}

// The transmitter showing the two-tone signature in whose band or on whose tone the pulse lies.
class_inst_t* senderAt(const classCtx_t& cls, const pdPulse_t* p)
{
    const int64_t c = centreOf(p);
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != CANOPY_TMPL || i->State == class_inst_Leaving || !showsSignature(i))
            continue;
        const int64_t lo = int64_t(i->CF) - (i->BW >> 1), hi = int64_t(i->CF) + (i->BW >> 1);
        // Its tones sit at the band's edges, which move with each measured separation.
        if ((lo < c && c < hi) || atItsFrequency(i, p))
            return i;
    }
    return nullptr;
}

// Whether a pulse of an earlier dwell where the transmitter sends still waits for its spectrum (its
// list entry goes with its call). The analyses of a loaded machine complete dwells late; a dwell
// counted as one without the transmitter's pulses meanwhile drops a sender's candidate while its
// frames' results are on their way.
bool awaitsAnalysis(const smc2plistHdr_t* list, const class_inst_t* inst, const smc0dwell_t* d)
{
    for (const smc2plistEnt_t* e = list->First; e; e = e->next)
        if (!e->Deleted && e->Pulse && e->Pulse->Dwell != d && atItsFrequency(inst, e->Pulse))
            return true;
    return false;
}

// A candidate whose spectrum was shed under load (no list entry, no call record, the call refused
// or aborted): a known sender's, else marked so that the periodic search at the dwell's release
// does not take the frames of a sender whose spectra have not been seen yet.
void shed(classCtx_t& cls, pdPulse_t* p)
{
    canopyUnanalysed(cls, p);
    class_MarkUnanalysed(cls, p);
}

}  // namespace

// ---- context ----------------------------------------------------------------------------------

canopyCtx_t* canopyCreate() { return new canopyCtx_t{}; }

void canopyDestroy(canopyCtx_t* ctx) { delete ctx; }

classKind_t canopyKind(canopyCtx_t* ctx)
{
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { canopyDestroy(static_cast<canopyCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        canopyInit(*static_cast<canopyCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { canopyDwell(*static_cast<canopyCtx_t*>(self), d); };
    return k;
}

void canopyInit(canopyCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("class2_canopy", __LINE__, 0, "pulse-list header");
    h->AddHook = canopyAddPulse;
    h->Owner = CANOPY_TMPL;
    h->Self = &c;
    c.list = h;
    canopySpectrumInit(*engine.If.dspm);
}

// ---- per dwell --------------------------------------------------------------------------------

bool canopyCandidate(const pdPulse_t* p)
{
    if (p->Type != 0 || (p->Flags & 0x30) || p->Xmit)
        return false;
    if (!(p->BW <= 1000 || (p->BW >= 5000 && p->BW <= 11000)))
        return false;
    return p->Dur >= 2000 && p->Dur <= 48000;
}

void canopyDwell(canopyCtx_t& c, smc0dwell_t* d)
{
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        if (!canopyCandidate(p))
            continue;
        // Under load the list's entries can run out; the add hook never sees the pulse then. (It
        // deletes the entry itself when it asks for no spectrum.)
        c.hooked = nullptr;
        if (!smc2plist_Add(c.list, p, kPri) && c.hooked != p)
            shed(*c.cls, p);
    }
    int64_t lo, hi;
    gcWindow(d, &lo, &hi);
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (inst->Template != CANOPY_TMPL) {
            inst = inst->next;
            continue;
        }
        canopyInstData_t* g = cd(inst);
        g->demandAsked = 0;
        const int64_t L0 = int64_t(inst->CF) - (inst->BW >> 1), H0 = int64_t(inst->CF) + (inst->BW >> 1);
        if (hi >= L0 && H0 >= lo)
            gcObserve(*c.cls, inst, d);
        const int64_t cf = inst->CF;
        if (lo < cf && cf < hi && !followed(*c.engine, &inst->class_xmit)) {
            if (inst->nDwellNoPls < 0xFFFF && !awaitsAnalysis(c.list, inst, d))
                inst->nDwellNoPls++;
            // Never aligned: the age counts from first sight. From time 0, a sensor up for 50 s would
            // drop every candidate not aligned in its first dwell (an access point and its subscriber
            // on one channel alternate, so consecutive bursts are never a frame apart).
            const uint64_t since = g->lastAligned ? g->lastAligned : inst->class_xmit.FirstSeen;
            const bool old = d->Start > since && d->Start - since > kNoAlignAge;
            if (inst->State == class_inst_Up && (inst->nDwellNoPls > 65 || g->nNoAlign > 60 || old)) {
                smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_down);
                inst->State = class_inst_Leaving;
            } else if (inst->State == class_inst_Candidate && (inst->nDwellNoPls > 4 || g->nNoAlign > 60 || old)) {
                dropInst(*c.cls, inst);
                continue;
            }
        }
        inst = inst->next;
    }
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next)
        if (i->Template == CANOPY_TMPL)
            i->Seen = 0;
}

// ---- the window list ----------------------------------------------------------------------------

int canopySegments(uint32_t* pos, const pdPulse_t* p)
{
    const smc0dwell_t* d = p->Dwell;
    if (!d || d->Rer.nEvents <= 0 || !d->Rer.Events)
        return 0;
    const halsRerDwell_t& R = d->Rer;
    const int64_t num = std::max<uint32_t>(R.RateNum, 1), den = std::max<uint32_t>(R.RateDen, 1);
    const int64_t t0 = int64_t(p->Tstmp) - int64_t(R.BaseTime), t1 = t0 + p->Dur;
    if (t0 < 0)
        return 0;
    const int64_t minLen = num >= den ? 1600 : 800;  // half rate: 800
    const halsRerEvent_t* e = hals1rer_Find(&R, static_cast<int32_t>(t0));
    const halsRerEvent_t* end = R.Events + R.nEvents;
    auto sampleAt = [&](const halsRerEvent_t* ev, int64_t t) { return int64_t(ev->countA) + ((t - ev->Tstmp) * num + den / 2) / den; };
    // The first position: the sample at the pulse start (or the next valid record's start).
    while (e < end && !(e->Flags & hals1rer_flag_RxValid_A))
        ++e;
    if (e >= end || e->Tstmp > t1)
        return 0;
    int64_t segStart = sampleAt(e, std::max<int64_t>(t0, e->Tstmp));
    const int64_t first = segStart;
    bool open = true;
    int n = 0;
    auto close = [&](int64_t stop) {
        if (stop - segStart >= minLen && n + 2 <= CANOPY_MAXPOS) {
            pos[n++] = static_cast<uint32_t>(segStart);
            pos[n++] = static_cast<uint32_t>(stop);
        }
    };
    const halsRerEvent_t* last = e;
    for (const halsRerEvent_t* r = e + 1; r < end && r->Tstmp <= t1; ++r) {
        last = r;
        const bool valid = r->Flags & hals1rer_flag_RxValid_A;
        if (open && !valid) {
            close(sampleAt(r, r->Tstmp));
            open = false;
        } else if (!open && valid) {
            segStart = sampleAt(r, r->Tstmp);
            open = true;
        }
        if (r->Flags & hals1rer_flag_Last)
            break;
    }
    if (last->Tstmp > t1)
        peFatalError("class2_canopy", __LINE__, 0, "rer->Tstmp <= pdTstmp+pd->Dur");
    if (open)
        close(sampleAt(last, t1));
    if (n == 0)
        return 0;
    // Cap the last position: 32,767 past the first, and what the snapshot holds less the tail.
    const int64_t held = d->Bps ? int64_t(d->Blk.SbValidA) * 8 / (2 * d->Bps) : 0;
    const int64_t cap = std::min<int64_t>(first + 32767, held - 1 - CANOPY_TAIL);
    while (n > 0 && int64_t(pos[n - 1]) > cap) {
        pos[n - 1] = static_cast<uint32_t>(std::max<int64_t>(cap, 0));
        if (int64_t(pos[n - 1]) - int64_t(pos[n - 2]) < minLen)
            n -= 2;
        else
            break;
    }
    return n;
}

// ---- the engine call ------------------------------------------------------------------------------

void canopyAddPulse(smc2plistHdr_t* list, void* entry)
{
    canopyCtx_t& c = canopyOf(list);
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* p = ent->Pulse;
    c.hooked = p;
    smc0dwell_t* d = p->Dwell;
    uint32_t pos[CANOPY_MAXPOS];
    const int n = d && d->Sb[0] && d->Bps ? canopySegments(pos, p) : 0;
    dspm_call_t* call = n > 0 ? class_CallAlloc(*c.cls, kPri) : nullptr;
    if (!call) {
        // Without samples the pulse is never analysed: that is no shed spectrum.
        if (n > 0)
            shed(*c.cls, p);
        else
            canopyUnanalysed(*c.cls, p);
        smc2plist_Del(list, p);
        return;
    }
    // The snapshot block as the call manager reads it, per dwell record.
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    const smc0blk_t* sb = d->Sb[0];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    canopyParams_t* cp = canopyParams(call);
    const int32_t centre = centreOf(p);
    cp->offset = centre - static_cast<int32_t>(d->CF);
    cp->span = d->BW;
    cp->subSpectra = 2;
    cp->exponent = 5;
    cp->dec = std::max<uint32_t>(d->BW / 20000, 1);
    cp->nSeg = static_cast<uint32_t>(n / 2);
    cp->minLevel = 400;
    cp->spare = 37;
    for (int k = 0; k < n; k++)
        cp->pos[k] = pos[k] - pos[0];
    call->Func = CANOPY_PROG;
    call->Flags = 0;
    call->Pri = kPri;
    call->entry = ent;
    call->List = list;
    call->Pulse = p;
    call->TmplId = CANOPY_TMPL;
    call->Callback = canopyDone;
    call->slot[0] = dspm_slot_t{&blk, nullptr, static_cast<int32_t>(pos[0]), static_cast<int32_t>(pos[n - 1] - pos[0] + CANOPY_TAIL),
                                d->Bps, dspm_slot_IN, 0, 0};
    call->slot[1] = dspm_slot_t{};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    c.nCalls++;
    dspm_Req(*list->Engine->If.dspm, call);  // a refusal completes the call as aborted
}

void canopyUnanalysed(const classCtx_t& cls, pdPulse_t* p)
{
    if (class_inst_t* i = senderAt(cls, p)) {
        attribute(p);
        // The sender sent in this dwell: a dwell whose spectra were shed under load is no dwell
        // without its pulses, which would drop a candidate or take an up sender down.
        i->nDwellNoPls = 0;
    }
}

bool canopyAligned(uint64_t t, uint64_t ref)
{
    if (t < ref)
        return false;
    const uint64_t d = t - ref;
    // Each tone's record of one burst starts with the other: they are no frame apart.
    if (d < CANOPY_FRAME / 2)
        return false;
    int64_t r = int64_t(d % CANOPY_FRAME);
    if (r >= int64_t(CANOPY_FRAME / 2))
        r -= int64_t(CANOPY_FRAME);
    return std::llabs(r) <= 200 && d <= 1500000;
}

canopyResult_t canopyRecords(const uint16_t* w, int words)
{
    canopyResult_t res;
    struct Seen {
        bool twoLines;
        int l, o;
    } seen[CANOPY_MAXREC];
    // Every sub-spectrum's two lines with the ratio of the lower tone's power to the upper's.
    struct Split {
        int l, o;
        double ratio;
    } splits[2 * CANOPY_MAXREC];
    int nSplits = 0;
    int over = 0;
    for (int r = 0; r < CANOPY_MAXREC && (r + 1) * CANOPY_RECWORDS <= words; r++) {
        const uint16_t* rec = w + r * CANOPY_RECWORDS;
        if (rec[0] == 0xFFFF)
            break;
        const uint32_t A = rec[1];
        if (A < 400)
            continue;
        res.detected = res.twoPeak = res.lines = false;
        Seen& s = seen[over++];
        s = Seen{false, 0, 0};
        bool decided = false;
        for (int k = 0; k < 2; k++) {
            const canopyPeak_t pk = canopyPeakTest(rec + 6 + k * CANOPY_BINS, A);
            if (pk.detected && pk.twoPeak && pk.lines && pk.v > 0 && pk.m > 0)
                splits[nSplits++] = Split{std::min(pk.l, pk.o), std::max(pk.l, pk.o),
                                        pk.l < pk.o ? double(pk.v) / double(pk.m) : double(pk.m) / double(pk.v)};
            if (decided)
                continue;
            if (pk.onePeak)
                res.onePeakMark = true;
            if (pk.detected) {
                res.detected = true;
                res.twoPeak = pk.twoPeak;
                res.sepKhz = pk.sepKhz;
                res.lines = pk.lines;
                res.lowKhz = (std::min(pk.l, pk.o) - CANOPY_BINS / 2) * (20000 / CANOPY_BINS);
                res.highKhz = (std::max(pk.l, pk.o) - CANOPY_BINS / 2) * (20000 / CANOPY_BINS);
                s = Seen{pk.twoPeak && pk.lines, std::min(pk.l, pk.o), std::max(pk.l, pk.o)};
                decided = true;
            }
        }
    }
    if (!res.twoPeak)
        return res;
    // A frame holds both tones, as lines on the same two bins, from its start to its end; a run
    // of one symbol value, or the noise at low level, hides a tone from a record now and then.
    // Two hoppers' packets 10 MHz apart show two lines only while both are on, and a packet beside
    // a wider emitter shows a second "peak" that is no line: few records of such a pulse agree.
    const Seen& last = seen[over - 1];
    int agree = 0;
    for (int k = 0; k < over; k++)
        if (seen[k].twoLines && std::abs(seen[k].l - last.l) <= 1 && std::abs(seen[k].o - last.o) <= 1)
            agree++;
    res.twoPeak = last.twoLines && 3 * agree >= over;
    // One sender keys both tones from one bit stream: a sub-spectrum of a few symbols gives one
    // tone more of the power, the next the other. Two packets' carriers keep their levels.
    double lo = 0, hi = 0;
    int n = 0;
    for (int k = 0; k < nSplits; k++)
        if (std::abs(splits[k].l - last.l) <= 1 && std::abs(splits[k].o - last.o) <= 1) {
            lo = n ? std::min(lo, splits[k].ratio) : splits[k].ratio;
            hi = n ? std::max(hi, splits[k].ratio) : splits[k].ratio;
            n++;
        }
    const bool atEdge = last.l <= 1 || last.o >= CANOPY_BINS - 2;
    if (res.twoPeak && !atEdge && n >= kTradeSpectra && hi < kTradeSpread * lo)
        res.twoPeak = false;
    return res;
}

void canopyDone(dspm_call_t* call)
{
    canopyCtx_t& c = canopyOf(static_cast<const smc2plistHdr_t*>(call->List));
    auto* p = static_cast<pdPulse_t*>(call->Pulse);
    if ((call->Flags & dspm_call_ABORT) || !p || !call->slot[2].data) {
        if (p)
            shed(*c.cls, p);
        dspm_Free(call);
        return;
    }
    const auto* w = reinterpret_cast<const uint16_t*>(reinterpret_cast<uint32_t*>(call->slot[2].data->Addr) + call->slot[2].offset);
    const canopyResult_t res = canopyRecords(w, call->slot[2].count * 2);
    dspm_Free(call);
    if (res.detected)
        canopyApply(c, p, res);
}

void canopyApply(canopyCtx_t& ctx, pdPulse_t* p, const canopyResult_t& spectrum)
{
    canopyResult_t res = spectrum;
    int32_t centre = centreOf(p);
    if (res.twoPeak && !tonesTogether(p, res, &centre))
        res.twoPeak = false;
    // The one-peak form: a dominant line and the other tone a line 10 MHz off, under it. A narrow
    // record of one of its tones, with the other tone's record starting beside it, places the
    // sender between them as a whole frame does.
    const bool onePeakForm = res.detected && res.onePeakMark && !res.twoPeak && res.lines;
    int32_t carrier = centreOf(p);
    const bool paired = onePeakForm && p->BW < 5000 && tonesTogether(p, res, &carrier);
    const uint32_t pairSep = static_cast<uint32_t>(2 * std::llabs(int64_t(carrier) - centreOf(p)));
    smc0dwell_t* d = p->Dwell;
    const uint32_t dNr = d ? d->Nr : 0;
    const int type = res.twoPeak ? 4 : 3;
    const bool wide = p->BW >= 100;
    class_inst_t* found = nullptr;
    for (int pass = 0; pass < 2 && !found; pass++)
        for (class_inst_t* i = pmac_InstFirst(*ctx.cls); i; i = i->next)
            if (i->Template == CANOPY_TMPL && i->State == (pass == 0 ? class_inst_Up : class_inst_Candidate) && gcMatch(i, p, type)) {
                found = i;
                break;
            }
    if (found) {
        class_inst_t* inst = found;
        canopyInstData_t* g = cd(inst);
        const bool up = inst->State == class_inst_Up;
        if (res.twoPeak && wide && !atItsFrequency(inst, p) && onATone(inst, centre, res.sepKhz))
            inst->CF = static_cast<uint32_t>(centre);
        if (paired && onATone(inst, carrier, pairSep)) {
            inst->CF = static_cast<uint32_t>(carrier);
            inst->BW = pairSep;
        }
        int halfSeps = 0;
        const bool here = atItsFrequency(inst, p, &halfSeps);
        inst->minFreq = std::min<uint32_t>(inst->minFreq ? inst->minFreq : UINT32_MAX, static_cast<uint32_t>(std::max(p->FreqLo, 0)));
        inst->maxFreq = std::max<uint32_t>(inst->maxFreq, static_cast<uint32_t>(std::max(p->FreqHi, 0)));
        deLog2Printf(L(), 3, up ? "+Canopy 0: Id=%d dNr=%u CF=%u BW=%u iCF=%u iBW=%u nfL=%u nfR=%u"
                                : "+GC 0: Id=%d dNr=%u CF=%u BW=%u iCF=%u iBW=%u nfL=%u nfR=%u",
                     static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW, inst->CF, inst->BW, p->FreqLo / 1000, p->FreqHi / 1000);
        if (wide && (!up || res.twoPeak) && here) {
            g->updated = 1;
            // A candidate's one-peak record may be one of its tones: the centre that tone implies,
            // not the tone, else the carrier drifts toward it until no record lies at its frequency.
            const int32_t target =
                up || res.twoPeak ? centre : halfSeps == 0 ? p->CF : static_cast<int32_t>(centreOf(p) - int64_t(halfSeps) * (inst->BW / 2));
            inst->CF = static_cast<uint32_t>(smooth(inst->CF, target));
            if (up || (res.twoPeak && inst->BW > 5000))
                inst->BW = static_cast<uint32_t>(smooth(inst->BW, res.sepKhz));
            else if (res.twoPeak)
                inst->BW = res.sepKhz;
            inst->Pwr = static_cast<int16_t>(smooth(inst->Pwr, p->PwrAvg));
        }
        // Frame alignment: against the last aligned pulse, then against the last one seen, then
        // against its other recent bursts (an access point and its subscribers sharing a channel
        // interleave their bursts, so consecutive bursts are never a frame apart).
        if (here && ((g->lastAligned && canopyAligned(p->Tstmp, g->lastAligned)) ||
                     canopyAligned(p->Tstmp, inst->class_xmit.LastSeen) || alignedToRecent(g, p->Tstmp))) {
            inst->ModValid++;
            g->nNoAlign = 0;
            g->lastAligned = p->Tstmp;
        }
        if (here)
            remember(g, p->Tstmp);
        if (wide && res.twoPeak && here) {
            g->nStrong++;
            g->nNoAlign = 0;
            g->lastTwoPeak = p->Tstmp;
        } else {
            g->nNoAlign++;
        }
        if (res.onePeakMark) {
            g->updated++;
            if (g->updated > 49 && !g->demandAsked && d && !(d->Flags & smc1dwell_flag_Demanded)) {
                g->demandAsked = 1;
                if (p->Flags) {
                    const uint32_t f = static_cast<uint32_t>(std::max(p->CF - 4000, 0));
                    const int r = smc0sched_DemandReq(*ctx.engine, d, 0, f, 3, 0);
                    deLog2Printf(L(), 1, "**** Canopy demand - Freq=%ukHz ret=%d", f, r);
                }
            }
        }
        if (wide && res.twoPeak && here && inst->Mod == 0) {
            g->nConfirm++;
            const uint32_t c = g->nConfirm, mv = inst->ModValid;
            if ((c > 24 && (up || mv > 4)) || (c > 8 && mv > 11) || (c > 4 && mv > 35))
                inst->Mod = 1;
        }
        // A sender of one-peak bursts alone: its paired tones on the frame grid confirm it. Two
        // lines standing still 10 MHz apart are rarer by chance than two-peak spectra, yet they
        // give no trade of power to test, so more of its bursts must lie on the grid.
        if (paired && here && inst->Mod == 0 && g->nPaired < 0xFFFF) {
            g->nPaired++;
            if (g->nPaired > 24 && inst->ModValid > 24)
                inst->Mod = 1;
        }
        inst->nDwellNoPls = 0;
        inst->Seen = 1;
        inst->class_xmit.LastSeen = p->Tstmp;
        // A one-peak burst matched first by a candidate made of one tone's records is still the
        // frame of the sender on whose tone it lies.
        if (showsSignature(inst) || onePeakForm || senderAt(*ctx.cls, p))
            attribute(p);
        if (up) {
            p->Xmit = &inst->class_xmit;
            inst->cDur += p->Dur;
            inst->nPls++;
            if (inst->nHits < 0xFFFF)
                inst->nHits++;
        } else {
            inst->nHits++;
            if (inst->nHits > 14 && inst->Mod == 1) {
                p->Xmit = &inst->class_xmit;
                smc2plist_XmitEvent(*ctx.engine, &inst->class_xmit, class_evt_need_up);
                inst->State = class_inst_Up;
                g->nStrong = 1;
            } else if (p->Tstmp >= inst->class_xmit.FirstSeen && p->Tstmp - inst->class_xmit.FirstSeen >= kRestartAge) {
                g->nStrong = 0;
                inst->ModValid = 0;
                g->nConfirm = 0;
                inst->class_xmit.FirstSeen = p->Tstmp;
            }
        }
        return;
    }
    class_inst_t* inst = pmac_XmitCreate(*ctx.cls, nullptr, CANOPY_TMPL, "CANOPY", 0xC0);
    if (!inst) {
        deLog2Puts(L(), CLASS_LOG_ERR, "Canopy: no instance block, detection dropped");
        if ((res.twoPeak && wide) || onePeakForm)
            attribute(p);
        return;
    }
    smc2plist_SetInstId(*ctx.engine, &inst->class_xmit);
    canopyInstData_t* g = cd(inst);
    *g = canopyInstData_t{};
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = p->Tstmp;
    inst->CF = static_cast<uint32_t>(res.twoPeak && p->BW < 7000 ? centre : paired ? carrier : p->CF);
    inst->BW = res.twoPeak ? res.sepKhz : paired ? pairSep : static_cast<uint32_t>(p->BW);
    inst->Pwr = p->PwrAvg;
    inst->minFreq = static_cast<uint32_t>(std::max(p->FreqLo, 0));
    inst->maxFreq = static_cast<uint32_t>(std::max(p->FreqHi, 0));
    inst->State = class_inst_Candidate;
    inst->nHits = 1;
    inst->Seen = 1;
    inst->cDur = p->Dur;
    inst->nPls = 1;
    if (res.twoPeak && wide) {
        g->nConfirm = 1;
        attribute(p);
    }
    if (paired)
        g->nPaired = 1;
    if (onePeakForm)
        attribute(p);
    deLog2Printf(L(), 3, "+GC 3: I=%d d#=%u CF=%u BW=%u iCF=%u iBW=%u cfTol=%u kTol=%u nfL=%u nfR=%u",
                 static_cast<int>(inst->class_xmit.InstID), dNr, p->CF, p->BW, inst->CF, inst->BW, 0u, 0u, p->FreqLo / 1000,
                 p->FreqHi / 1000);
}
