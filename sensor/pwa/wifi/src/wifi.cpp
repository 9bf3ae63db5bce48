/*
 * Finds 802.11 preambles in a dwell's pulses, measures their centre frequency and keeps the
 * networks they belong to. pwaWifiDwell lists suitable pulses; the list's add hook submits a
 * detector call, whose completion submits an offset call, whose completion settles the frequency
 * and hands it to class_WifiCall to count into an instance. A pulse stays listed while its calls
 * run, and the path that ends the work takes it off. class_WifiNetDwell runs beside this chain: it
 * reads and clears the Seen mark class_WifiCall sets, and ages instances by it. pwaWifiInit must
 * run before either.
 */
#include "sensor/pwa/wifi/src/wifi.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/wifi/src/wifi_chan.h"
#include "sensor/pwa/wifi/src/wifi_dsp.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

// wifiParams reinterprets the call's raw Param bytes as pwaWiFiParams_t, so both the alignment and
// the size have to hold at compile time; a field added to the parameters may trip the second
// check.
static_assert(offsetof(dspm_call_t, Param) % alignof(pwaWiFiParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(pwaWiFiParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

namespace {

constexpr int kDetectWords = 8;   // the detector's result words
constexpr uint32_t kTicksPerUs = 40;

deLog2Module_t* L() { return class_Log(); }

// The instance list is shared with other kinds of transmitter, so the ageing pass must touch just
// the four templates class_WifiCall creates.
bool ourTemplate(int32_t t) { return t >= 29 && t <= 32; }

// Converts clock ticks to samples by the dwell's rate fraction, rounding toward zero. A zero
// numerator or denominator counts as 1, which avoids a division by zero, and the result saturates
// at INT32_MAX.
int32_t samplesOf(const smc0dwell_t* d, int64_t ticks)
{
    const int64_t num = std::max<uint32_t>(d->Rer.RateNum, 1), den = std::max<uint32_t>(d->Rer.RateDen, 1);
    return static_cast<int32_t>(std::min<int64_t>(ticks * num / den, INT32_MAX));
}

// Takes the pulse out of the Wi-Fi list when it is still there.
void leaveList(const wifiCtx_t& c, pdPulse_t* pd)
{
    smc2plistHdr_t* list = c.list;
    if (!pd || !list)
        return;
    for (smc2plistEnt_t* e = pd->Lists; e; e = e->SameNext)
        if (e->Hdr == list) {
            // An entry already marked deleted is left alone, so a second call for the same pulse
            // does nothing.
            if (!e->Deleted)
                smc2plist_Del(list, pd);
            return;
        }
}

bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    // An instance without an id never counts as followed, even if the geiger's target is zero too.
    const smc2monGeiger_t& g = engine.mon.geiger;
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

// 10^(level / 1280), held to 10 .. 2^31.
uint32_t linear(int32_t level)
{
    // A step of 1280 in level is a factor of ten: 3840 gives 1000. A step of 385 is close to a
    // factor of two, which the threshold arithmetic in wifiAddPulse uses.
    const double v = std::pow(10.0, level / 1280.0);
    return static_cast<uint32_t>(std::clamp(v, 10.0, 2147483647.0));
}

const char* nameOf(int32_t tmpl)
{
    switch (tmpl) {
    case 29: return "WiFi_norm";
    case 30: return "WiFi_iq";
    case 31: return "WiFi_chan";
    default: return "WiFi_sg";
    }
}

// An offset call for the pulse of a finished Wi-Fi call, its parameters already in place: the
// window of the snapshot buffer they name (the finished call's own copy goes with it).
void offsetCall(wifiCtx_t& c, dspm_call_t* oc, const dspm_call_t* from)
{
    // Reads the window from the new call's own parameters, so they must be copied in before this
    // runs.
    const pwaWiFiParams_t* q = reinterpret_cast<const pwaWiFiParams_t*>(oc->Param);
    oc->Func = WIFI_PROG_OFFSET;
    oc->Flags = 0;
    oc->Pri = from->Pri;
    oc->entry = from->entry;
    oc->List = from->List;
    oc->Pulse = from->Pulse;
    oc->TmplId = 29;
    oc->Callback = wifiOffsetDone;
    oc->slot[0] = dspm_slot_t{&c.sbBlk[q->dwellIndex], nullptr, q->inFirst, q->inCount, q->inWidth, dspm_slot_IN, 0, 0};
    // The count is left at 0 here; wifiOffsetPre sets it from nWords when the call is prepared.
    oc->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
}

// The 40 MHz network (any state) whose channel has the 20 MHz channel `ch` as a half.
class_inst_t* wideNetworkOver(const classCtx_t& cls, uint32_t ch)
{
    // Zero is the channel match's answer for a frequency off the table, and no wide network can be
    // looked up by it.
    if (!ch)
        return nullptr;
    // The centres of a 40 MHz channel and its halves lie 10 MHz apart: with ch 5180000, networks
    // at 5190000 and 5170000 both qualify, and the first in the list wins.
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == 32 && i->BW == 40000 && (i->CF == ch + 10000 || i->CF + 10000 == ch))
            return i;
    return nullptr;
}

}  // namespace

// ---- context ------------------------------------------------------------------------------------

wifiCtx_t* wifiCreate() { return new wifiCtx_t{}; }

void wifiDestroy(wifiCtx_t* ctx) { delete ctx; }

classKind_t wifiKind(wifiCtx_t* ctx)
{
    // The kind carries the context as an untyped pointer and its destroy hook deletes it, so
    // whoever holds the kind ends the context's life through that hook.
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { wifiDestroy(static_cast<wifiCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        pwaWifiInit(*static_cast<wifiCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { pwaWifiDwell(*static_cast<wifiCtx_t*>(self), d); };
    k.dwell2 = [](void* self, smc0dwell_t* d) { class_WifiNetDwell(*static_cast<wifiCtx_t*>(self), d); };
    return k;
}

pwaWiFiParams_t* wifiParams(dspm_call_t* call) { return reinterpret_cast<pwaWiFiParams_t*>(call->Param); }

// Rounds to nearest with halves away from zero, the same on both sides of zero: 3/2 gives 2, -3/2
// gives -2, -1/4 gives 0. The denominator must be positive.
int64_t wifiRoundDiv(int64_t num, int64_t den)
{
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// Moves the analysis frequency at least 2.5 MHz off the dwell's centre, or 4 MHz for pulses of 8
// MHz and wider. The sign of the offset is kept, and an offset of exactly zero goes to the lower
// side: o = 0 with bw = 2000 gives -2500.
int32_t wifiAnalysisOffset(int32_t o, int32_t bw, uint32_t rate)
{
    const int32_t least = bw >= 8000 ? 4000 : 2500;
    if (o <= 0 && o > -least)
        o = -least;
    else if (o > 0 && o < least)
        o = least;
    // The upper limit stays 2.5 MHz inside the sampled band's edge: 17500 kHz at a rate of 40000
    // and 7500 at 20000. It is applied last, so it wins over the least distance.
    const int32_t most = (static_cast<int32_t>(rate) - 5000) / 2;
    return std::clamp(o, -most, most);
}

// Gives the analysis a band to leave out, in kHz from the dwell's centre, or 0 and 0 for none.
// With the dwell at 2462000 and an up sender over 2466000 to 2482000, the 1 MHz margins make it
// 3000 to 21000.
void wifiStopBand(const classCtx_t& cls, const pdPulse_t* pd, const smc0dwell_t* d, int32_t* lo, int32_t* hi)
{
    *lo = *hi = 0;
    const int64_t half = int64_t(d->BW) / 2, cf = d->CF;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        // Only up instances of templates 25 and 27 with a non-empty frequency range are
        // considered; candidates could still be wrong and would blank part of the band for
        // nothing.
        if ((i->Template != 25 && i->Template != 27) || i->State != class_inst_Up || i->maxFreq <= i->minFreq)
            continue;
        const int64_t a = int64_t(i->minFreq) - 1000, b = int64_t(i->maxFreq) + 1000;
        // A band that misses the dwell has no effect on it, and one over the pulse's own centre
        // would remove the very signal to be analysed.
        if (b < cf - half || a > cf + half || (pd->CF >= a && pd->CF <= b))
            continue;
        // The widest such band (one is all a dwell meets in practice).
        if (b - a > int64_t(*hi) - *lo) {
            *lo = static_cast<int32_t>(a - cf);
            *hi = static_cast<int32_t>(b - cf);
        }
    }
}

void pwaWifiInit(wifiCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    // The context keeps plain pointers to the framework and the engine, so both must outlive it.
    c.cls = &framework;
    c.engine = &engine;
    c.nDetect = c.nOffset = 0;
    auto* h = smc2plist_NewHdr(engine);
    if (!h)
        peFatalError("pwaWifi", __LINE__, 0, "pulse-list header");
    // The hook makes adding a pulse start its analysis, and Self ties the list to this context for
    // the callbacks, which are handed only the list.
    h->AddHook = wifiAddPulse;
    h->Owner = 29;
    h->Self = &c;
    c.list = h;
    (void)wifiChanTable();  // the one-time adjustment, before the first match
    // Their parameter blocks are written when the calls are made (wifiDetectFill, wifiOffsetFill).
    dspm_ProgInstall(*engine.If.dspm, WIFI_PROG_DETECT, wifiDetectHost, nullptr, nullptr);
    // The offset program also has a preparation hook, because its output size depends on the
    // detected type; the detector's output size is fixed.
    dspm_ProgInstall(*engine.If.dspm, WIFI_PROG_OFFSET, wifiOffsetHost, wifiOffsetPre, nullptr);
}

// ---- per dwell ----------------------------------------------------------------------------------

void pwaWifiDwell(wifiCtx_t& c, smc0dwell_t* d)
{
    // Calls are carved from this pool, so a block smaller than a call would be overrun; it is
    // checked before the first allocation of each dwell.
    if (c.cls->pool_L2_CALLS.BlockSize < sizeof(dspm_call_t))
        peFatalError("pwaWifi", __LINE__, 0, "pool_L2_CALLS.BlkSize >= sizeof(pwaWiFiParams_t)");
    // The later arithmetic knows two sample rates, 40 and 20 Msample/s, from a radio rate of 160
    // with DecRate 1 or 2. Other dwells, and those without a snapshot buffer, are passed over.
    if (!d->radio || d->radio->SampleRate != 160 || (d->DecRate != 1 && d->DecRate != 2) || !d->Sb[0])
        return;
    // The receiver's own 802.11 pulses are frames for the analysis too (it takes the raw pulses
    // inside them away): in a span wider than 20 MHz their centre is the half or the whole band
    // that detected them; in a 20 MHz span it is only the dwell's, too far off to analyse by.
    const bool halves = d->BW > 20000;
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        // A pulse of another kind or already attributed belongs to an earlier classifier.
        if ((p->Type != 0 && !(p->Type == 2 && halves)) || (p->Flags & 0x20) || p->Dur < 640 || p->Xmit)
            continue;
        // The add hook runs inside this call, so the pulse may have been refused and taken off the
        // list again by the time it returns.
        smc2plist_Add(c.list, p, WIFI_PULSE_PRI);
    }
}

// ---- the detector call ----------------------------------------------------------------------------

void wifiDetectFill(dspm_call_t* call, const pdPulse_t* pd, const smc0dwell_t* d)
{
    pwaWiFiParams_t* p = wifiParams(call);
    // The sample rate itself (the dwell's span may be narrower).
    p->dec = d->DecRate;
    // In kHz: 250 * 160 / 1 = 40000, or 20000 with a DecRate of 2. Without a radio the dwell's
    // span stands in for the rate.
    p->rate = d->radio ? 250u * d->radio->SampleRate / std::max<uint32_t>(p->dec, 1) : d->BW;
    p->offsetKhz = wifiAnalysisOffset(pd->CF - static_cast<int32_t>(d->CF), pd->BW, p->rate);
    // The mixing frequency as a fraction of the sample rate in units of 1/32768. An offset of
    // 10000 kHz at 40 Msample/s and one of 5000 at 20 Msample/s both give 8192. Later steps turn
    // it back with F * rate / 32768, so F and rate must stay a pair.
    p->F = static_cast<int32_t>(wifiRoundDiv(int64_t(p->offsetKhz) * (p->dec == 1 ? 32768 : 65536), 40000));
}

// Runs as the list's add hook: cuts the sample window for the pulse, sets the detector's
// parameters and submits the call. Every early return must delete the list entry, since no
// completion will come to do it.
void wifiAddPulse(smc2plistHdr_t* list, void* entry)
{
    wifiCtx_t& c = wifiOf(list);
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* pd = ent->Pulse;
    smc0dwell_t* d = pd->Dwell;
    const smc0blk_t* sb = d ? d->Sb[0] : nullptr;
    // Bps divides further down, so a dwell with zero bits per sample has to leave here.
    if (!d || !sb || !d->Bps) {
        smc2plist_Del(list, pd);
        return;
    }
    // 1. The sample window: from 3 us before the pulse to about 81 us after it.
    const int64_t rel = int64_t(pd->Tstmp) - int64_t(d->Rer.BaseTime);
    halsRerSamples_t req{};
    // At 40 ticks per microsecond, 120 ticks are 3 us and 3230 are 80.75 us. A pulse nearer than
    // 120 ticks to the base time gets its start held at 0, so the window no longer begins at the
    // requested lead and the wider search below is used.
    req.start = static_cast<int32_t>(std::clamp<int64_t>(rel - 120, 0, INT32_MAX));
    req.end = static_cast<int32_t>(std::clamp<int64_t>(rel + 3230, 0, INT32_MAX));
    req.length = samplesOf(d, 680);
    req.maximum = samplesOf(d, 3350);
    int32_t n = rel >= 0 ? hals1rer_FindSamples(&d->Rer, &req) : -1;
    // The window must lie in the samples the snapshot buffer actually holds.
    const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * d->Bps);
    // A sample is two components of Bps bits, so 4000 valid bytes at 16 bits hold 1000 samples.
    // When the window starts beyond them the count falls to zero or less and the pulse is dropped
    // next.
    if (n > 0 && req.countA >= 0)
        n = static_cast<int32_t>(std::min<int64_t>(n, held - req.countA));
    if (n <= 0 || req.countA < 0) {
        smc2plist_Del(list, pd);
        return;
    }
    // 2. The call.
    dspm_call_t* call = class_CallAlloc(*c.cls, ent->Pri);
    if (!call) {
        deLog2Puts(L(), 9, "pwaWifi: no call");
        smc2plist_Del(list, pd);
        return;
    }
    pwaWiFiParams_t* p = wifiParams(call);
    p->start = d->Rer.BaseTime + static_cast<uint64_t>(std::max(req.resStart, 0));
    // 3. With the window at the requested start the preamble lies in it.
    if (int64_t(req.resStart) == rel - 120) {
        // The threshold is the greater of two estimates. The first lies a factor of ten below the
        // pulse (1280), halved for pulses wider than 10 MHz; the second lies 254 above the other
        // noise figure, halved at 40 Msample/s.
        const int32_t noise0 = d->Engine->If.dwell->st.hals1st_Noise[0], noise1 = d->Engine->If.dwell->st.hals1st_Noise[1];
        int32_t a = noise0 + req.level + pd->PwrAvg - 1280;
        if (pd->BW > 10000)
            a -= 385;
        int32_t b = noise1 + req.level + 254;
        if (d->DecRate == 1)
            b -= 385;
        p->blocks = 1;
        p->offset = 251;
        p->threshold = std::max<uint32_t>(linear(std::max(a, b)), 10);
    } else {
        // The window starts somewhere other than requested, so the preamble's place is unknown: 22
        // blocks are tried from an early offset with the lowest threshold, in place of one block
        // at a known spot.
        p->blocks = 22;
        p->offset = 34;
        p->threshold = 10;
    }
    // 4. The usable length, in 20 Msample/s units.
    const int32_t usable = (d->DecRate == 1 ? (n - 12) / 2 : n - 12) - p->offset + 1;
    // With n = 3350 at DecRate 1 and offset 251, usable is 1669 - 251 + 1 = 1419. Below 334 not
    // even the short search fits. The call has not been submitted yet, so it goes back through
    // class_CallFree.
    if (usable < 334) {
        class_CallFree(*c.cls, call);
        smc2plist_Del(list, pd);
        return;
    }
    p->flags = 2;
    p->searchLen = 580;
    // The short search is taken when the samples or the pulse (under 98 us) cannot fill the long
    // one. The check above guarantees that 334 fits.
    if (usable < 580 || pd->Dur < 3920) {
        p->searchLen = 334;
        p->flags |= 1;
    }
    p->ltfAt = -1;
    wifiDetectFill(call, pd, d);
    wifiStopBand(*c.cls, pd, d, &p->stopLoKhz, &p->stopHiKhz);
    // The descriptor sits in the context because the call's slot keeps a pointer to it after this
    // function returns. Dwells whose Index differs by a multiple of eight share an entry.
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    call->Func = WIFI_PROG_DETECT;
    call->Flags = 0;
    call->Pri = ent->Pri;
    call->entry = ent;
    call->List = list;
    call->Pulse = pd;
    call->TmplId = 29;
    call->Callback = wifiDetectDone;
    // The window is kept in the parameters too: the offset call is built from them once this call
    // and its slots are gone.
    p->inFirst = req.countA;
    p->inCount = n;
    p->inWidth = d->Bps;
    p->dwellIndex = static_cast<uint8_t>(d->Index & 7);
    call->slot[0] = dspm_slot_t{&blk, nullptr, req.countA, n, d->Bps, dspm_slot_IN, 0, 0};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, kDetectWords, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    // Counted before submission, because a refusal completes the call inside dspm_Req, and
    // wifiDetectDone then takes the count down again.
    c.nDetect++;
    // 5. A refused call has completed as aborted already.
    if (!dspm_Req(*list->Engine->If.dspm, call))
        leaveList(c, pd);
}

void wifiDetectHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const pwaWiFiParams_t* p = wifiParams(call);
    if (!in || !out2)
        return;
    wifiDetectIn_t di;
    di.fsHz = p->rate * 1e3;
    // Recovers the mixing frequency in Hz from the rounded F, not from offsetKhz, so the detector
    // works at the same frequency from which wifiOffsetDone later computes the centre.
    di.mixHz = double(p->F) * p->rate / 32768.0 * 1e3;
    // Search lengths are in 20 Msample/s units, so 580 becomes 1160 samples at 40 Msample/s.
    di.search = p->searchLen * (p->dec == 1 ? 2 : 1);
    di.threshold = p->threshold;
    di.stopLoHz = p->stopLoKhz * 1e3;
    di.stopHiHz = p->stopHiKhz * 1e3;
    wifiDetectOut_t r;
    wifiDetect(in, call->slot[0].count, di, &r);
    auto* w = reinterpret_cast<int16_t*>(out2);
    // Eight 32-bit result words are sixteen 16-bit values. All are cleared first, then filled at
    // fixed positions, by which wifiDetectDone picks them out; a change here needs the same change
    // there.
    std::fill(w, w + 2 * kDetectWords, int16_t(0));
    w[0] = static_cast<int16_t>(r.type);
    w[1] = static_cast<int16_t>(r.quality);
    w[2] = r.e;
    w[3] = r.refine;
    w[4] = r.level;
    // The clamp keeps -1 for a field that was not found and stops a large position from wrapping
    // negative in 16 bits.
    w[5] = static_cast<int16_t>(std::clamp(r.ltfAt, -1, 32767));
    w[6] = static_cast<int16_t>(std::clamp(r.stfAt, -1, 32767));
    w[7] = r.wide;
    w[8] = r.wideKhz;
}

// Stores the greater of level and quality, weighted by type, as a word times a power of four.
// 20000 becomes 5000 with exponent 1, and 300 becomes 1200 with exponent -1.
void wifiOffsetFill(pwaWiFiParams_t* p, int32_t level, int32_t quality)
{
    int32_t v = std::max(level, quality);
    if (p->type == 1)
        v = std::max(v, 4 * quality / 3);
    if (p->type == 3)
        v = v * 8 / 5;
    v = std::min(v, 32767);
    int16_t ex = 0;
    while (v > 8192) {
        v /= 4;
        ex++;
    }
    // Zero can never be scaled up to 1024, so the test for v > 0 is what ends the loop for it.
    while (v > 0 && v < 1024) {
        v *= 4;
        ex--;
    }
    p->levelWord = static_cast<int16_t>(v);
    p->levelExp = ex;
}

// Completion of the detector call: reads the result, drops the pulse if no known type was found
// with enough quality, and otherwise submits the offset call for the same window.
void wifiDetectDone(dspm_call_t* call)
{
    wifiCtx_t& c = wifiOf(static_cast<const smc2plistHdr_t*>(call->List));
    c.nDetect--;
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    if (call->Flags & dspm_call_ABORT) {
        dspm_Free(call);  // cancelled with its entry, or refused (the submitter takes the pulse out)
        return;
    }
    if (!call->slot[2].data) {
        leaveList(c, pd);
        dspm_Free(call);
        return;
    }
    // The slot's offset counts 32-bit words while the results are 16-bit values, hence the factor
    // of two.
    const int16_t* w = reinterpret_cast<const int16_t*>(call->slot[2].data->Addr) + 2 * call->slot[2].offset;
    pwaWiFiParams_t* p = wifiParams(call);
    p->type = w[0];
    p->quality = w[1];
    p->e = w[2];
    p->refine = w[3];
    p->level = w[4];
    p->ltfAt = w[5];
    p->wide = w[7];
    p->wideKhz = w[8];
    deLog2Printf(L(), 9, "wifiDetectDone: CF=%d BW=%d dwell=%u/%u o=%d n=%d type=%d q=%d e=%d ref=%d lvl=%d ltf=%d wide=%d/%d", pd->CF,
                 pd->BW, pd->Dwell ? pd->Dwell->CF : 0u, p->rate, p->offsetKhz, p->inCount, p->type, p->quality, p->e, p->refine,
                 p->level, p->ltfAt, p->wide, p->wideKhz);
    const wifiType_t* wt = wifiTypeOf(p->type);
    if (!wt || p->quality < 128) {
        leaveList(c, pd);
        dspm_Free(call);
        return;
    }
    auto* ent = static_cast<smc2plistEnt_t*>(call->entry);
    // An entry deleted while the call ran gets no further work; a missing call and a deleted entry
    // then end the same way.
    dspm_call_t* oc = ent && !ent->Deleted ? class_CallAlloc(*c.cls, call->Pri) : nullptr;
    if (!oc) {
        leaveList(c, pd);
        dspm_Free(call);
        return;
    }
    // A full copy, since the finished call and its parameters are freed below. The steps that
    // follow overwrite only what the offset call needs differently.
    pwaWiFiParams_t* q = wifiParams(oc);
    *q = *p;
    wifiOffsetSetup(q);
    q->repeated = 0;
    wifiOffsetFill(q, p->level, p->quality);
    offsetCall(c, oc, call);
    // Queued before the finished call goes, so the entry (and its dwell) stays held throughout.
    c.nOffset++;
    const bool queued = dspm_Req(dspm_Of(call), oc) != nullptr;
    dspm_Free(call);
    // wifiOffsetDone leaves the list alone for an aborted call, so after a refusal the pulse has
    // to be taken out here.
    if (!queued)
        leaveList(c, pd);
}

// Turns the detector's coarse frequency error into the grid of offsets the offset call will try.
// The grid is centred near the measured error and given in 1/32768 of the channel width.
void wifiOffsetSetup(pwaWiFiParams_t* q)
{
    const wifiType_t* wt = wifiTypeOf(q->type);
    if (!wt)
        return;
    int32_t ep;
    if (q->type == 3)
        ep = static_cast<int16_t>(static_cast<uint16_t>(q->e) << 1) >> 1;  // signed 15-bit
    else
        ep = q->e + (static_cast<int16_t>(q->refine - 4 * q->e) >> 2);
    // The error is scaled from the type's block length to a single unit, rounded to nearest,
    // before the grid is placed round it.
    const int32_t m = static_cast<int32_t>(wifiRoundDiv(ep, wt->Block));
    q->const2 = wt->Const2;
    if (q->type == 3) {
        // 27 entries a half, 13 steps of 819 on either side of m (13 * 819 = 10647). An entry is
        // two words, so two halves take 108.
        q->step = 819;
        q->startWord = static_cast<int16_t>(m - 10647);
        q->nWords = 108;
    } else {
        // 16 entries a half, starting 8 steps of 2048 below m; two halves of two-word entries take
        // 64.
        q->step = 2048;
        q->startWord = static_cast<int16_t>(m - 16384);
        q->nWords = 64;
    }
    // Sixteen entries cannot lie evenly about m. The extra one goes on the lower side for m >= 0
    // and the upper side for m < 0: m = 500 spans -15884 to 14836, and m = -500 spans -14836 to
    // 15884.
    if (m < 0)
        q->startWord = static_cast<int16_t>(q->startWord + q->step);
}

// ---- the offset call ----------------------------------------------------------------------------

int wifiOffsetPre(dspm_call_t* call)
{
    const pwaWiFiParams_t* p = wifiParams(call);
    if (!call->slot[0].data || call->slot[0].count <= 0 || !(call->slot[2].flags & dspm_slot_OUT))
        return -16;
    // 64 and 108 are the full grids from wifiOffsetSetup; 4 is the repeated test, one entry in
    // each half.
    if (p->nWords != 64 && p->nWords != 108 && p->nWords != 4)
        return -1;
    call->slot[2].count = p->nWords;
    return 0;
}

void wifiOffsetHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const pwaWiFiParams_t* p = wifiParams(call);
    if (!in || !out2)
        return;
    const wifiType_t* wt = wifiTypeOf(p->type);
    wifiOffsetIn_t oi;
    oi.fsHz = p->rate * 1e3;
    oi.mixHz = double(p->F) * p->rate / 32768.0 * 1e3;
    oi.type = p->type;
    oi.widthKhz = wt ? wt->Width : 0;
    oi.step = p->step;
    oi.start = p->startWord;
    // Four 16-bit values make an entry and there are two halves, so a quarter of the word count is
    // the number of entries in a half.
    oi.perHalf = p->nWords / 4;
    oi.ltfAt = p->ltfAt;
    oi.ticksPerSample = p->dec == 1 ? 1 : 2;
    oi.stopLoHz = p->stopLoKhz * 1e3;
    oi.stopHiHz = p->stopHiKhz * 1e3;
    wifiOffset(in, call->slot[0].count, oi, reinterpret_cast<int16_t*>(out2));
}

// Classifies the peaks round the best entry t of a type 3 result. It compares the two neighbours
// of t's counterpart in the other half with each other and with the strongest remaining entry
// there. The answer, 0 to 5, picks the limit in wifiPhi.
int wifiType3Pattern(const int16_t* en, int t, uint32_t rate)
{
    auto P = [&](int i) { return uint32_t(uint16_t(en[4 * i])); };
    auto Q = [&](int i) { return uint32_t(uint16_t(en[4 * i + 3])); };
    // a / b > c / d by cross-multiplication
    auto above = [&](int a, uint32_t cp, uint32_t cq) { return uint64_t(P(a)) * cq > uint64_t(cp) * Q(a); };
    int lo, hi, m1, m2;
    // The counterpart lies 27 entries away and needs a neighbour on both sides, so 0, 26, 27 and
    // 53, the ends of the halves, give no pattern.
    if (t > 27 && t < 53) {
        lo = 0;
        hi = 26;
        m1 = t - 28;
        m2 = t - 26;
    } else if (t > 0 && t < 26) {
        lo = 27;
        hi = 53;
        m1 = t + 26;
        m2 = t + 28;
    } else {
        return 0;
    }
    int g = -1;
    uint32_t gp = 0, gq = 1;
    for (int i = lo; i <= hi; i++) {
        // The two neighbours are judged separately, and an entry with a zero denominator has no
        // ratio.
        if (i == m1 || i == m2 || Q(i) == 0)
            continue;
        if (above(i, gp, gq)) {
            g = i;
            gp = P(i);
            gq = Q(i);
        }
    }
    // The strongest remaining entry counts as mirrored when it lies 15 places from t's counterpart
    // on either side: t - 12 is (t - 27) + 15, and t - 42 is (t - 27) - 15.
    const bool mirrored = g >= 0 && (g == t + 12 || g == t - 12 || g == t + 42 || g == t - 42);
    // Ratios as Q16 fractions for the percentage tests.
    auto ratio = [&](uint32_t p, uint32_t q) { return q ? (uint64_t(p) << 16) / q : 0; };
    const uint64_t r1 = ratio(P(m1), Q(m1)), r2 = ratio(P(m2), Q(m2)), rg = ratio(gp, gq);
    const bool m2Stronger = uint64_t(P(m2)) * Q(m1) > uint64_t(P(m1)) * Q(m2);
    const uint64_t S = m2Stronger ? r2 : r1, Wv = m2Stronger ? r1 : r2;
    const uint64_t qf = rate == 40000 ? 69 : 66;
    // The neighbours are about equal when the weaker exceeds 88 percent of the stronger. With
    // ratios 1.00 and 0.95 and the strongest other at 0.60, a rate of 40000 gives pattern 2, since
    // 60 is within 69.
    if (100 * Wv > 88 * S) {
        if (100 * rg <= qf * S)
            return 2;
        if (mirrored && 100 * rg > 80 * S)
            return 3;
        return 0;
    }
    if (100 * Wv < 60 * S)
        return 4;
    if (mirrored && 100 * rg > 86 * r2)
        return 5;
    return 1;
}

// The share of the best entry that the second may reach before the result is ambiguous, in
// 1/32768: 22937 is 0.70. For type 3 it depends on the pattern and the rate.
int32_t wifiPhi(int type, int z, uint32_t rate)
{
    if (type != 3)
        return 22937;
    static const int32_t at40[6] = {23265, 24904, 27198, 24904, 23921, 26214};
    static const int32_t other[6] = {23921, 26214, 27852, 26214, 24576, 28672};
    z = std::clamp(z, 0, 5);
    return rate == 40000 ? at40[z] : other[z];
}

// Finds the two entries with the greatest P / Q and judges the best one. Flag 1 means it lies in
// the second half, 2 that it is ambiguous, 4 that it is weak.
wifiOffsetResult_t wifiOffsetEval(const int16_t* en, int half, int type, int16_t step, int16_t start, uint16_t const2,
                                  uint32_t rate, int32_t pulseBw)
{
    wifiOffsetResult_t r;
    int64_t pb = 0, qb = 1, ps = 0, qs = 1;
    for (int i = 0; i < 2 * half; i++) {
        const int64_t P = en[4 * i], Q = en[4 * i + 3];
        if (Q <= 0 || !(P * qs > ps * Q))
            continue;
        // Ratios are compared by cross-multiplication, which avoids division. A new best hands its
        // predecessor down to second place, so a single pass finds both.
        if (P * qb > pb * Q) {
            ps = pb;
            qs = qb;
            pb = P;
            qb = Q;
            r.t = i;
        } else {
            ps = P;
            qs = Q;
        }
    }
    r.k = r.t < half ? r.t : r.t - half;
    // The frequency offset of the winner in 1/32768 of the width. With half 16, step 2048 and
    // start -16000, t = 20 is entry 4 of the second half and gives -7808.
    r.p = static_cast<int16_t>(r.k * step + start);
    const int z = type == 3 ? wifiType3Pattern(en, r.t, rate) : 0;
    const int64_t phi = wifiPhi(type, z, rate);
    if (r.t >= half)
        r.flags |= 1;
    // With the limit at 0.70, a best of 16000 and a second of 11000 at equal Q pass (0.69), while
    // a second of 11300 sets the flag (0.71).
    if (ps * qb > pb * ((qs * phi) >> 15))
        r.flags |= 2;
    if (type == 3 && pulseBw < 2000)
        r.flags |= 2;
    // const2 is the least acceptable ratio in 1/65536: 4931 is about 0.075, so 1200 / 16384 counts
    // as weak.
    if (pb * 65536 < qb * const2)
        r.flags |= 4;
    return r;
}

// Completion of the offset call, first or repeated: computes the centre frequency, reports the
// transmission if the result is clear enough, and may submit one repeat for the neighbouring 20
// MHz.
void wifiOffsetDone(dspm_call_t* call)
{
    wifiCtx_t& c = wifiOf(static_cast<const smc2plistHdr_t*>(call->List));
    c.nOffset--;
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    pwaWiFiParams_t* p = wifiParams(call);
    const wifiType_t* wt = wifiTypeOf(p->type);
    if (call->Flags & dspm_call_ABORT) {
        dspm_Free(call);
        return;
    }
    // The entry count is derived from nWords, so a result of another size must not be read.
    if (!call->slot[2].data || !wt || call->slot[2].count != p->nWords) {
        leaveList(c, pd);
        dspm_Free(call);
        return;
    }
    const smc0dwell_t* d = pd->Dwell;
    const int16_t* en = reinterpret_cast<const int16_t*>(call->slot[2].data->Addr) + 2 * call->slot[2].offset;
    const int half = p->nWords / 4;
    const wifiOffsetResult_t r = wifiOffsetEval(en, half, p->type, p->step, p->startWord, p->const2, p->rate, pd->BW);
    // Dwell centre plus mixing frequency plus measured offset, rounded once. With CF 5190000, F
    // 8192, rate 40000, width 20000 and p = -164, this is 5190000 + 9900 = 5199900.
    const int64_t B = int64_t(d->CF) + wifiRoundDiv(int64_t(p->F) * p->rate + int64_t(wt->Width) * r.p, 32768);
    deLog2Printf(L(), 9, "wifiOffsetDone: CF=%d type=%d t=%d B=%d flags=%u rep=%d", pd->CF, p->type, r.t, static_cast<int>(B),
                 r.flags, p->repeated);
    if (r.flags < 4) {
        // A strong result marks the pulse as 802.11 even when its frequency is ambiguous. ChirpF1
        // is cleared before class_WifiCall may put a second channel there.
        pd->Type |= 0x02;
        pd->ChirpF1 = 0;
    }
    bool again = false;
    // A 20 MHz preamble whose packet fills a 40 MHz channel across its centre, 10 MHz from its
    // own, is that channel's (a dwell passing one half sees its legacy fields so). Not with an
    // inverted spectrum, where the detector's frequencies turn round.
    const wifiType_t* wide = wifiTypeOf(1);
    const int64_t wideCf = int64_t(d->CF) + wifiRoundDiv(int64_t(p->F) * p->rate, 32768) + p->wideKhz;
    if (r.flags == 0 && p->type == 2 && p->wide != 0 && !p->repeated &&
        std::min(std::llabs(wideCf - (B + 10000)), std::llabs(wideCf - (B - 10000))) <= int64_t(wide->Tol) &&
        class_WifiChanMatch(static_cast<uint32_t>(wideCf), wide->Tol, wide->Mask)) {
        pd->FreqLo = static_cast<int32_t>(wideCf - (int64_t(wide->Width) - 500) / 2);
        pd->FreqHi = static_cast<int32_t>(pd->FreqLo + wide->Width - 500);
        class_WifiCall(c, pd, static_cast<uint32_t>(wideCf), wide->Width, 1, 0);
    } else if (r.flags < 2) {
        // The recorded band is 500 kHz narrower than the channel: a 20000 kHz width gives B - 9750
        // to B + 9750.
        const int64_t lo = B - (int64_t(wt->Width) - 500) / 2;
        pd->FreqLo = static_cast<int32_t>(lo);
        pd->FreqHi = static_cast<int32_t>(lo + wt->Width - 500);
        class_WifiCall(c, pd, static_cast<uint32_t>(B), wt->Width, p->type, p->type == 3 ? 0 : int(r.flags & 1));
        // 6. A 20 MHz result far from the pulse's centre: test the neighbouring half.
        if (p->type == 2 && !p->repeated) {
            // D estimates how far the pulse reaches from the found centre. With B = 5180000, a
            // pulse centre of 5190000 and a bandwidth of 39688, D is 10000 + 19844 = 29844, past
            // 15000, so the other half is tested.
            int64_t D = B - pd->CF;
            D = D < 0 ? -D : D;
            if (D > 2500)
                D += pd->BW / 2;
            if (D > 15000)
                again = true;
            if (again) {
                const int64_t h = (D - 15000) / 2;
                const int64_t sign = pd->CF > B ? 1 : -1;
                auto* ent = static_cast<smc2plistEnt_t*>(call->entry);
                dspm_call_t* rc = ent && !ent->Deleted ? class_CallAlloc(*c.cls, call->Pri) : nullptr;
                const int32_t pos = en[4 * r.t + 2];
                // Moves the window so that the long field falls 66 ticks into it. Halving converts
                // ticks to 20 Msample/s samples, and DecRate 1 doubles them again: pos 266 shifts
                // by 100 samples or by 200.
                int32_t shift = (pos - 66) >> 1;
                if (p->dec == 1)
                    shift *= 2;
                const int32_t ticksPerSample = p->dec == 1 ? 1 : 2;
                // The moved window must start after the buffer's first sample and keep at least
                // one sample; otherwise the spare call is returned and the pulse ends normally.
                again = rc && shift > -p->inFirst && shift < p->inCount;
                if (!again) {
                    if (rc)
                        class_CallFree(*c.cls, rc);
                } else {
                    pwaWiFiParams_t* q = wifiParams(rc);
                    *q = *p;
                    // A repeated result skips both the 40 MHz test and this branch, so a pulse is
                    // repeated at most once.
                    q->repeated = 1;
                    // The 12500 + h here and the 7500 - h in startWord add up to 20 MHz from B
                    // whatever h is. In the example above h = 7422: the analysis sits at +9922
                    // from the dwell's centre, the grid adds 78, and 5200000 is tested.
                    q->offsetKhz = static_cast<int32_t>(B + sign * (12500 + h) - int64_t(d->CF));
                    q->F = static_cast<int32_t>(wifiRoundDiv(int64_t(q->offsetKhz) * 32768, p->rate));
                    q->nWords = 4;
                    q->step = 2048;
                    q->startWord = static_cast<int16_t>(wifiRoundDiv(sign * (7500 - h) * 32768, 20000));
                    // The long field now lies 66 ticks into the moved window.
                    q->ltfAt = 66 / ticksPerSample;
                    // An earlier window keeps its length, so it never reaches past the samples held.
                    q->inFirst += shift;
                    q->inCount = std::min(q->inCount - shift, q->inCount);
                    offsetCall(c, rc, call);
                    c.nOffset++;
                    const bool queued = dspm_Req(dspm_Of(call), rc) != nullptr;
                    dspm_Free(call);
                    if (!queued)
                        leaveList(c, pd);
                    // The pulse stays on the list for the repeated call, whose own completion
                    // takes it out.
                    return;
                }
            }
        }
    }
    leaveList(c, pd);
    dspm_Free(call);
}

// ---- networks -----------------------------------------------------------------------------------

void class_WifiCall(wifiCtx_t& c, pdPulse_t* pd, uint32_t cf, uint32_t width, int type, int uncertain)
{
    const wifiType_t* wt = wifiTypeOf(type);
    if (!wt)
        return;
    const uint32_t ch = class_WifiChanMatch(cf, wt->Tol, wt->Mask);
    int32_t tmpl;
    if (uncertain)
        tmpl = 30;
    else if (!ch)
        tmpl = 31;
    else if (type == 1)
        tmpl = 32;
    else if (c.engine->mon.smc2_Chan.Flags & 0x02)
        return;  // plain networks on table channels are not wanted
    else
        tmpl = 29;
    // Zero marks a free channel slot. The first 20 MHz result of a pulse fills ChirpF0, and the
    // repeated test on the neighbouring half then fills ChirpF1.
    if (width == 20000) {
        if (pd->ChirpF0 == 0)
            pd->ChirpF0 = static_cast<int32_t>(ch);
        else
            pd->ChirpF1 = static_cast<int32_t>(ch);
    }
    const uint32_t lo = static_cast<uint32_t>(std::max(pd->FreqLo, 0)), hi = static_cast<uint32_t>(std::max(pd->FreqHi, 0));
    class_inst_t* inst = nullptr;
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i && !inst; i = i->next) {
        const int64_t dcf = int64_t(i->CF) - cf;
        // The template must match too, so an inverted result never merges with a plain network on
        // the same frequency. The distance is taken from the stored centre, which does not drift
        // with later hits.
        if (i->Template == tmpl && i->BW == width && (dcf < 0 ? -dcf : dcf) <= int64_t(wt->Tol))
            inst = i;
    }
    // A 20 MHz frame on either half of a known 40 MHz network is that network's: it sends its
    // own 20 MHz frames on its primary half, and a dwell that passes one half only sees its
    // 40 MHz frames so. Not where a 20 MHz network on the half is up: the frame is that
    // network's.
    if (tmpl == 29)
        if (class_inst_t* wide = wideNetworkOver(*c.cls, ch); wide && !(inst && inst->State == class_inst_Up))
            inst = wide;
    if (inst) {
        inst->Seen = 1;
        if (inst->minFreq == 0 || lo < inst->minFreq)
            inst->minFreq = lo;
        if (hi > inst->maxFreq)
            inst->maxFreq = hi;
        // A running mean of nine tenths old and one tenth new; the weights add up to 32767, so a
        // steady power stays put. A mean of -6400 and a pulse of -5120 give about -6272.
        inst->Pwr = static_cast<int16_t>((int32_t(inst->Pwr) * 29490 + int32_t(pd->PwrAvg) * 3277) / 32767);
        inst->cDur += pd->Dur;
        inst->nPls++;
        inst->class_xmit.LastSeen = pd->Tstmp;
        inst->Mod |= 1u << type;
        if (inst->State == class_inst_Candidate) {
            inst->nHits++;
            const uint64_t dwellTime = pd->Dwell ? pd->Dwell->DwellTime : 0;
            // Up on the fifth hit at the earliest, and strictly later than one dwell time after
            // the first. With the first at 1000 and a dwell of 800000 ticks, a pulse at 801000 is
            // too early and one at 801001 raises it. Only this pulse and later ones are
            // attributed.
            if (inst->nHits > 4 && pd->Tstmp > inst->class_xmit.FirstSeen + dwellTime) {
                pd->Xmit = &inst->class_xmit;
                inst->State = class_inst_Up;
                smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_up);
            }
        } else if (inst->State == class_inst_Up) {
            inst->nHits++;
            pd->Xmit = &inst->class_xmit;
        }
        return;
    }
    inst = pmac_XmitCreate(*c.cls, nullptr, tmpl, nameOf(tmpl), 0xC0);
    if (!inst) {
        // A full pool loses only this transmission; the counter and the log record it.
        c.dropped++;
        deLog2Printf(L(), CLASS_LOG_ERR, "pwaWifi: no instance for %u kHz", cf);
        return;
    }
    smc2plist_SetInstId(*c.engine, &inst->class_xmit);
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = pd->Tstmp;
    // On a table channel the exact channel centre is stored, so later matches are not measured
    // from the first result's error.
    inst->CF = ch ? ch : cf;
    inst->BW = width;
    inst->Pwr = pd->PwrAvg;
    inst->minFreq = lo;
    inst->maxFreq = hi;
    inst->cDur = pd->Dur;
    inst->nPls = 1;
    inst->State = class_inst_Candidate;
    inst->nHits = 1;
    inst->Seen = 1;
    inst->nDwellNoPls = 0;
    inst->Mod = 1u << type;
    *class_InstData<wifiInstData_t>(inst) = wifiInstData_t{};
}

// Folds a dwell's time onto the 102.4 ms beacon interval and sets a bit for each of its 64 slices
// the dwell touches. Starting at 100800 us for 3200 us touches slices 63 and 64, so bits 63 and 0
// are set. Zero length gives no bits.
uint64_t wifiSlicesWatched(uint64_t startUs, uint64_t us)
{
    constexpr uint64_t kBeaconUs = 102400, kSlices = 64, kSliceUs = kBeaconUs / kSlices;
    if (us >= kBeaconUs)
        return ~uint64_t(0);
    uint64_t m = 0;
    if (us > 0)
        for (uint64_t k = startUs / kSliceUs; k * kSliceUs < startUs + us; k++)
            m |= uint64_t(1) << (k % kSlices);
    return m;
}

bool wifiMissedTooLong(uint32_t seen, uint32_t covering, uint32_t missed)
{
    // The share of the dwells before these misses it was seen in, drawn toward a half while few
    // have passed (counting the misses themselves, a network gone would lower it without end).
    const double p = (seen + 1.0) / (double(covering) - std::min(missed, covering) + 2.0);
    // True when the chance of that many misses in a row, (1 - p)^missed, is under one in 100,000.
    // With nothing seen p is a half: 16 misses give 1.5e-5, not enough, and 17 give 7.6e-6.
    return double(missed) * -std::log1p(-p) > std::log(1e5);
}

// Judges every Wi-Fi instance against one dwell: how much of its channel the dwell covered and
// whether it was seen since the last such dwell. Run it after the dwell's transmissions are
// counted, or a seen network is charged with a miss.
void class_WifiNetDwell(wifiCtx_t& c, smc0dwell_t* d)
{
    const int64_t span = d->BW;
    // The usable edges are bins of 256 across the span, with 128 at the centre. Bin 8 of a 20000
    // kHz span lies 9375 kHz below the centre.
    const int64_t lo = int64_t(d->CF) + span * (int64_t(d->pdLBE) - 128) / 256;
    const int64_t hi = int64_t(d->CF) + span * (int64_t(d->pdRBE) - 128) / 256;
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (!ourTemplate(inst->Template)) {
            inst = inst->next;
            continue;
        }
        const int64_t cf = inst->CF, bw = inst->BW;
        // The covered width in kHz: the full channel when its centre lies inside the dwell,
        // otherwise what is left of its half. An edge 7000 from the centre of a 20 MHz channel
        // leaves 3000, which the next step cuts to 750. Zero or less means the dwell says nothing
        // about this network.
        int64_t f;
        if (cf >= lo && cf <= hi)
            f = bw;
        else if (cf < lo)
            f = bw / 2 - (lo - cf);
        else
            f = bw / 2 - (cf - hi);
        if (f > 0 && f < bw && f < 4000)
            f /= 4;
        wifiInstData_t* g = class_InstData<wifiInstData_t>(inst);
        // Only dwells over the channel's centre enter the share the network is seen in; a partial
        // view would lower it unfairly.
        if (f >= bw) {
            g->covering++;
            g->seen += inst->Seen ? 1 : 0;
            g->missed = inst->Seen ? 0 : g->missed + 1;
            // Halving both counts keeps their ratio and lets newer dwells weigh more.
            if (g->covering >= 0x10000) {
                g->covering >>= 1;
                g->seen >>= 1;
            }
        }
        if (f > 0) {
            if (inst->Seen) {
                inst->nDwellNoPls = 0;
                g->watched = 0;
                g->missed = 0;
            } else {
                // A full dwell over 20 MHz adds 312 and one over 40 MHz adds 625, held at 65535 to
                // fit the field. The limits further down scale with the width in the same way.
                inst->nDwellNoPls = static_cast<uint16_t>(std::min<int64_t>(0xFFFF, int64_t(inst->nDwellNoPls) + f / 64));
                if (f >= bw)
                    g->watched |= wifiSlicesWatched(hals0tmr_TicksToUs64(*c.cls->hal, d->Start),
                                                    hals0tmr_TicksToUs(*c.cls->hal, d->DwellTime));
            }
            // Cleared only by a dwell that covers some of the channel, so a sighting is kept
            // through dwells elsewhere.
            inst->Seen = 0;
            inst->cDwell += d->DwellTime;
            inst->tm += hals0tmr_TicksToUs(*c.cls->hal, d->DwellTime);
            // All four totals are halved together, so the ratios between them survive.
            if (inst->cDwell > 0x7FFFFFFull) {
                inst->cDwell >>= 1;
                inst->cDur >>= 1;
                inst->tm >>= 1;
                inst->nPls >>= 1;
            }
        }
        // A network that sends little more than its beacons (every 100 time units, 102.4 ms)
        // shows in a few of the dwells over its channel; fifty of them in a row without its frames
        // come now and then while it sends. It has gone only when that many are unlikely for the
        // share of the dwells it has been seen in, and when the dwells since its last frame have
        // reached into every 1.6 ms of the beacon interval (dwells whose times fold onto the same
        // part of it, a sweep whose round is near a multiple of it, miss a beacon sent on time).
        if (inst->State == class_inst_Up && !followed(*c.engine, &inst->class_xmit) && inst->nDwellNoPls > bw * 50 / 64 &&
            g->watched == ~uint64_t(0) && wifiMissedTooLong(g->seen, g->covering, g->missed)) {
            // For 20 MHz the first limit is 15625, passed by the 51st full miss; the slice and
            // probability tests may hold it up longer. A network being followed is not taken down.
            smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_down);
            inst->State = class_inst_Leaving;
        } else if (inst->State == class_inst_Candidate && inst->nDwellNoPls > bw * 15 / 64) {
            // A candidate needs no further proof: its limit is 4687 at 20 MHz, passed by the 16th
            // full miss. The drop returns the next instance, so the loop must not step on again.
            inst = pmac_InstDrop(*c.cls, inst);
            continue;
        }
        inst = inst->next;
    }
}
