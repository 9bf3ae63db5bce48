// The pulse detector's entry point: the stages in their order, the valid receive window, the
// wideband-busy decision, the statistics line, the output assembly and the death march.

#include "sensor/pid/src/hals1_pd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sensor/pid/src/pd_internal.h"
#include "sensor/src/dsp/dspldb.h"

namespace {

// Names the source in the calls to the fatal callback; pdFatal passes its caller's line with it,
// while pdDeathMarch passes the fixed number below.
constexpr const char* kSource = "hals1_pd";
constexpr int kDeathMarchLine = 335;

// Results are held at the 16-bit limits instead of wrapping, so an extreme level keeps its sign.
int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// kHz of a Q7 bin position: S × (q − 16384) / 32768 + CF, rounded half away from zero.
int32_t khzOf(const pdDwell_t* d, int32_t q) {
    // With Span 20000, q = 20480 (bin 160) gives 20000 × 4096 / 32768 = 2500, so CF + 2500 kHz.
    // The product is taken in 64 bits because a span of 160000 kHz times 16384 no longer fits in
    // 32.
    return static_cast<int32_t>(pdRoundDiv(int64_t(d->Span) * (q - 16384), 32768) + d->CF);
}

// 10·log10(x) in 1/128 dB.
int32_t db10(uint32_t x) { return smc2aq_Db32(x, 7) + 12330; }

// Average power of an energy over a duration, in 1/128 dB at the dwell's scale.
int16_t averagePower(const pdDwell_t* d, uint64_t energy, int16_t ref, uint32_t dur) {
    // The duration counts in units of 256 ticks, rounded to the nearest: 1000 ticks make 4 units,
    // and an energy of 4003 then averages to 1001. Below 128 ticks the unit count is 0, so the
    // energy is used undivided rather than divided by zero.
    const uint64_t q = (uint64_t(dur) + 128) / 256;
    const uint64_t x = q == 0 ? energy : (energy + q / 2) / q;
    return sat16(db10(static_cast<uint32_t>(x)) - ref - d->PowOffset + 2312);
}

void logFbb(pdCtx_t* ctx, const pdDwell_t* d, const pdFbb_t* fbb, int n) {
    for (int i = 0; i < n; ++i) {
        const pdFbb_t& e = fbb[i];
        pdLog(ctx, PD_LOG_TRUE,
              "FBB[%d] dur=%d lpe=%d lpeP=%d pwrPk=%d rpe=%d rpeP=%d sifs=%d type=%d decRate=%d dwellTime=%d", i, e.dur, e.lpe,
              e.lpeP, e.pwrPk, e.rpe, e.rpeP, e.sifs, e.type, d->DecRate, d->DwellTime);
    }
}

// Pulse count at a checkpoint; true when exactly one pulse is left (the rest is skipped).
bool checkpoint(pdIntrData_t* S, int k) {
    // The count is kept even when the caller ignores the result, because the STATS line prints
    // these slots. A count of zero returns false, so the later stages then run on an empty list.
    S->checkpoint[k] = S->numPulsesOut;
    return S->numPulsesOut == 1;
}

// Valid receive window and the receive-valid scan of the events.
void scanEvents(pdCtx_t* ctx, pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    const halsRerEvent_t* ev = d->Rer;
    const int32_t last = d->nRer - 1;
    S->rerRising = 0;
    S->rerMaxLvl = PD_LEVEL_NONE;
    // The first and last records are left out of the rising-edge count and the maximum level,
    // which also keeps ev[i - 1] inside the array.
    for (int32_t i = 1; i < last; ++i) {
        if (!pdRerValid(ev[i]))
            continue;
        // A rising edge is a valid record straight after one that is not valid; a run of valid
        // records counts once.
        if (!pdRerValid(ev[i - 1]))
            ++S->rerRising;
        S->rerMaxLvl = std::max(S->rerMaxLvl, pdRerLevel(ev[i]));
    }
    // Provisional answer: at least 51 rising edges and a top level of -79 dB or more. The shift
    // rounds down, so -10112 gives -79 and passes, while -10113 gives -80 and fails. It stands
    // only when the dwell has no raw pulses; otherwise wideBusy decides again.
    d->WideBusy = (S->rerRising < 51 || (S->rerMaxLvl >> 7) < -79) ? 0 : 1;
    S->Tfirst = S->Tlast = S->Tvalid = 0;
    for (int32_t i = 0; i < last; ++i)
        if (pdRerValid(ev[i])) {
            S->Tfirst = ev[i].Tstmp;
            break;
        }
    // The first record counts as well: a dwell whose level never moves by a decibel (a quiet band
    // at 40 MHz) holds one valid record at its start and the final one, and its window is the
    // whole dwell, not empty (which marked every pulse as reaching the window's end).
    for (int32_t i = last; i >= 0; --i)
        if (pdRerValid(ev[i])) {
            // A record holds until the next one's stamp, so the window closes there: with stamps
            // 0, 100 and 500 and the middle record the last valid one, Tlast is 500. The final
            // record has no successor and uses its own stamp.
            S->Tlast = i == last ? ev[i].Tstmp : ev[i + 1].Tstmp;
            break;
        }
    // With no events last is -1, and Tvalid keeps its 0.
    if (last >= 0)
        S->Tvalid = ev[last].Tstmp - ev[last].offTimeA;
}

// Decides from the merged pulses whether wide signals fill the dwell. It needs rerRising and
// rerMaxLvl from scanEvents, and it runs after a carrier set aside has been put back, so that the
// carrier's duration counts too.
void wideBusy(pdCtx_t* ctx, pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    // The limits are bins, kept at least 8 inside the detection edges: edges 64 and 192 give L =
    // 80, R175 = 175 and R155 = 155, whereas a left edge of 100 moves L to 108.
    const int L = std::max(80, d->pdLBE + 8), R175 = std::min(175, d->pdRBE - 8), R155 = std::min(155, d->pdRBE - 8);
    int64_t sumL = 0, sumR = 0, sumLR = 0;
    int wide = 0;
    for (int i = 0; i < S->numPulsesOut; ++i) {
        const pdRawPulse_t* p = S->list[i];
        const int l = p->nfLPE / 128, r = p->nfRPE / 128;
        const int64_t dur = pdDur(p);
        if (l < L)
            sumL += dur;
        if (r > R175)
            sumR += dur;
        // The sum for pulses crossing both sides uses the nearer right limit R155, so a pulse can
        // add here without counting as wide below.
        if (r > R155 && l < L)
            sumLR += dur;
        if (l < L && r > R175)
            ++wide;
    }
    // Each of the three sums must exceed a quarter of the dwell. They add up pulse durations, so
    // pulses that overlap in time are counted separately.
    const int64_t q = d->DwellTime / 4;
    // Any one of three tests is enough: the duration sums; more than half of at least 11 pulses
    // being wide (7 of 12, not 6); or fewer than 50 raw pulses although the receiver events alone
    // met the limits of scanEvents.
    const bool busy = (sumL > q && sumR > q && sumLR > q) || (2 * wide > S->numPulsesOut && S->numPulsesOut > 10) ||
                      (S->numRaw < 50 && S->rerRising > 50 && (S->rerMaxLvl >> 7) > -80);
    // A busy dwell gets bit 0 and keeps its other bits; a dwell that is not busy has the whole
    // byte cleared, including the provisional answer.
    d->WideBusy = busy ? static_cast<uint8_t>(d->WideBusy | 1) : 0;
}

// Marks pulses that may be cut off by the receive window: 0x20 at its start, 0x10 at its end. With
// Tfirst = 1000 a start of 5672 is still marked and 5673 is not. The times are ticks relative to
// the dwell, as are Tfirst and Tlast.
uint8_t timeFlags(const pdIntrData_t* S, int32_t start, int32_t end) {
    uint8_t f = 0;
    if (start <= S->Tfirst + 4672)
        f |= 0x20;
    if (end >= S->Tlast - 4672)
        f |= 0x10;
    return f;
}

// 0x04 marks a signal-to-noise ratio under 14 dB (1792 / 128), and 0x08 a duration under 320
// ticks.
uint8_t levelFlags(int16_t snr, uint32_t dur) {
    return static_cast<uint8_t>((snr < 1792 ? 0x04 : 0) | (dur < 320 ? 0x08 : 0));
}

// Called for a pulse whose left edge lies right of its right edge. The dump, capture and log lines
// are made once per context, the checks on every call. The report comes first so that it exists
// whatever a failing check does.
void reportInverted(pdCtx_t* ctx, pdDwell_t* d, const pdRawPulse_t* p) {
    if (!ctx->invertedReported) {
        ctx->invertedReported = true;
        // The null text makes this a dump without a stop. It also disarms the dump, so a trigger
        // capture at the end of the same dwell writes nothing more.
        pdDeathMarch(ctx, nullptr);
        if (ctx->env.captureDwell && d->Owner)
            ctx->env.captureDwell(ctx->env.user, d->Owner, "march");
        pdLog(ctx, PD_LOG_TRUE, " *** dwell=%u ID=%d nfLPE=%d nfRPE=%d pkLPE=%d pkRPE=%d ***", d->Nr, p->id, p->nfLPE, p->nfRPE,
              p->pkLPE, p->pkRPE);
        logFbb(ctx, d, ctx->S->fbb, ctx->S->numFbb);
    }
    PD_CHECK(ctx, p->nfLPE <= p->nfRPE, "pRawPulse->nfLPE <= pRawPulse->nfRPE");
    PD_CHECK(ctx, p->pkLPE <= p->pkRPE, "pRawPulse->pkLPE <= pRawPulse->pkRPE");
}

void fillPulse(pdCtx_t* ctx, pdDwell_t* d, const pdRawPulse_t* p, pdPulse_t* o) {
    const pdIntrData_t* S = ctx->S;
    // timeStart is signed and is widened before the unsigned addition, so a pulse starting before
    // the dwell's stamp comes out earlier: 1000 with -40 gives 960.
    o->Tstmp = d->Tstmp + static_cast<uint64_t>(int64_t(p->timeStart));
    o->Dur = static_cast<uint32_t>(int64_t(p->timeEnd) - p->timeStart);
    const int64_t span = d->Span;
    // Centre and bandwidth come from the averaged peak edges, FreqLo and FreqHi from the other
    // averaged pair, so CF need not lie midway between them. Peak edges of 16384 and 20480 at Span
    // 20000 give CF + 1250 and a BW of 2500.
    o->CF = static_cast<int32_t>(pdRoundDiv(span * (int32_t(p->AvgPkLPE) + p->AvgPkRPE - 32768), 65536) + d->CF);
    o->BW = static_cast<int32_t>(pdRoundDiv(span * (int32_t(p->AvgPkRPE) - p->AvgPkLPE), 32768));
    o->FreqLo = khzOf(d, p->AvgNfLPE);
    o->FreqHi = khzOf(d, p->AvgNfRPE);
    o->PwrPk = sat16(p->PwrPk - d->PowOffset);
    o->PwrAvg = averagePower(d, p->Energy, p->RefLvl, o->Dur);
    o->Energy = p->Energy;
    // Both levels are taken before the power offset, so the offset must not be subtracted here.
    o->Snr = sat16(p->PwrPk - S->NF);
    o->Type = 0;
    uint8_t f = levelFlags(o->Snr, o->Dur) | timeFlags(S, p->timeStart, p->timeEnd);
    // An edge flag needs both conditions: the averaged peak edge no more than 1537 (about 12 bins)
    // inside the detection edge, and the pulse's outer edge on or beyond it. With pdLBE = 20 the
    // limits are 4097 and 2560.
    if (p->AvgPkLPE <= d->pdLBE * 128 + 1537 && p->nfLPE <= d->pdLBE * 128)
        f |= 0x80;
    if (p->AvgPkRPE >= d->pdRBE * 128 - 1537 && p->nfRPE >= d->pdRBE * 128)
        f |= 0x40;
    o->Flags = f;
    o->Dwell = d->Owner;
    if (pdLogOn(ctx, PD_LOG_PROC))
        pdLog(ctx, PD_LOG_PROC, "PROC%u %d %u %d %d %d %d %d %d %04X", d->Nr, p->id, static_cast<uint32_t>(o->Tstmp), o->CF, o->BW,
              o->Dur, o->PwrPk >> 7, o->PwrAvg >> 7, S->NF >> 7, o->Flags * 256 + o->Type);
}

void fillChirp(pdCtx_t* ctx, pdDwell_t* d, const pdChirp_t* c, pdPulse_t* o) {
    const pdIntrData_t* S = ctx->S;
    o->Tstmp = d->Tstmp + static_cast<uint64_t>(int64_t(c->timeStart));
    o->Dur = static_cast<uint32_t>(int64_t(c->timeEnd) - c->timeStart);
    o->PwrPk = sat16(c->PwrPk - d->PowOffset);
    o->ChirpPwr2 = sat16(c->PwrMin - d->PowOffset);
    o->PwrAvg = averagePower(d, c->Energy, c->RefLvl, o->Dur);
    o->Energy = c->Energy;
    o->FreqLo = khzOf(d, c->LoEdge);
    o->FreqHi = khzOf(d, c->HiEdge);
    // The sweep's end frequencies come from the chirp's first member, while FreqLo and FreqHi
    // cover the edges stored for the chirp as a whole.
    o->ChirpF0 = khzOf(d, c->First->pkLPE);
    o->ChirpF1 = khzOf(d, c->First->pkRPE);
    o->CF = static_cast<int32_t>((static_cast<uint32_t>(o->FreqLo) + static_cast<uint32_t>(o->FreqHi)) >> 1);
    o->BW = o->FreqHi - o->FreqLo;
    o->Type = c->ChirpKind == 2 ? 9 : 1;
    // The chirp carries its own noise level, so this ratio does not use the dwell's noise floor as
    // the other kinds of pulse do.
    o->Snr = sat16(c->PwrPk - c->NoiseLvl);
    uint8_t f = levelFlags(o->Snr, o->Dur) | timeFlags(S, c->timeStart, c->timeEnd);
    if (static_cast<uint32_t>(c->LoEdge) <= static_cast<uint32_t>(d->pdLBE * 128))
        f |= 0x80;
    if (static_cast<uint32_t>(c->HiEdge) >= static_cast<uint32_t>(d->pdRBE * 128))
        f |= 0x40;
    o->Flags = f;
    o->Dwell = d->Owner;
    if (pdLogOn(ctx, PD_LOG_PROC))
        pdLog(ctx, PD_LOG_PROC, "PROC%u CP%d %u %d %d %d %d %d %d %d %04X\n", d->Nr, c->id, static_cast<uint32_t>(o->Tstmp), o->Dur,
              c->Members, o->PwrPk >> 7, o->PwrAvg >> 7, S->NF >> 7, o->ChirpF0, o->ChirpF1, o->Flags * 256 + o->Type);
}

// These entries reuse the pulse record's edge fields as small codes, not positions: AvgNfLPE
// selects the channel and nfLPE the value of ChirpF1. They must therefore not go through khzOf or
// fillPulse.
void fill80211(pdCtx_t* ctx, pdDwell_t* d, const pdRawPulse_t* p, pdPulse_t* o) {
    const pdIntrData_t* S = ctx->S;
    o->Tstmp = d->Tstmp + static_cast<uint64_t>(int64_t(p->timeStart));
    o->Dur = static_cast<uint32_t>(int64_t(p->timeEnd) - p->timeStart);
    o->Type = 2;
    int32_t cf = d->CF, bw = 19844, half = 9922;
    // At a span of 20000 kHz the channel is the dwell's own. Otherwise code 1 is the double-width
    // channel, 2 the lower half and anything else the upper half: CF 5190000 with code 2 gives
    // centre 5180000 and edges 5170078 and 5189922.
    if (d->Span != 20000) {
        if (p->AvgNfLPE == 1) {
            bw = 39688;
            half = 19844;
        } else {
            cf += p->AvgNfLPE == 2 ? -10000 : 10000;
        }
    }
    o->CF = cf;
    o->BW = bw;
    o->FreqLo = cf - half;
    o->FreqHi = cf + half;
    o->ChirpF0 = 0;
    o->ChirpF1 = p->nfLPE == 1 ? -1 : -2;
    o->PwrPk = o->PwrAvg = p->PwrPk;
    o->Energy = 0;
    o->Snr = sat16(p->PwrPk - S->NF);
    // The start flag is measured from the beginning of the dwell (320 ticks or less), not from
    // Tfirst as for the other pulses.
    o->Flags = static_cast<uint8_t>(levelFlags(o->Snr, o->Dur) | (p->timeStart < 321 ? 0x20 : 0) |
                                    (p->timeEnd >= S->Tlast - 4672 ? 0x10 : 0));
    o->Dwell = d->Owner;
}

// The pulses, chirps and 802.11 pulses merged by start into one pulse block.
void assemble(pdCtx_t* ctx, pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    const int np = S->numPulsesOut, nc = S->numChirps, nw = S->num80211;
    int32_t count = np + nc + nw;
    void* block = nullptr;
    pdPulse_t* base = nullptr;
    if (ctx->env.alloc)
        base = static_cast<pdPulse_t*>(ctx->env.alloc(ctx->env.user, static_cast<uint32_t>((count + 1) * sizeof(pdPulse_t)), &block));
    if (!base) {
        // The pool's triage has run: the dwell goes without pulses rather than half of them.
        pdLog(ctx, PD_LOG_TRUE, "PD NOBUF dwell=%u count=%d", d->Nr, count);
        // pdProcess has already cleared the result fields, so the dwell leaves with a null list
        // and a count of 0.
        return;
    }
    // The block comes as raw memory, so each slot is constructed first, including the leading zero
    // slot that stays in front of the list.
    for (int32_t i = 0; i <= count; ++i)
        new (&base[i]) pdPulse_t{};
    // The merge needs three lists in time order. pdProcess has sorted the pulses and the chirps
    // are sorted here, but the 802.11 entries are read as they lie behind the raw pulses, so they
    // must already be in order.
    pdSortChirps(ctx);
    pdPulse_t* out = base + 1;
    int ip = 0, ic = 0, iw = 0, o = 0;
    int64_t next = INT64_MIN;
    while (ip < np || ic < nc || iw < nw) {
        // A list that is used up reports the largest time, so it cannot win against one that still
        // has entries.
        const int64_t tp = ip < np ? S->list[ip]->timeStart : INT64_MAX;
        const int64_t tc = ic < nc ? S->chirpList[ic]->timeStart : INT64_MAX;
        const int64_t tw = iw < nw ? S->raw[S->numRaw + iw].timeStart : INT64_MAX;
        // On equal starts the pulse goes first, then the chirp, then the 802.11 entry.
        if (ip < np && !(tc < tp) && !(tw < tp)) {
            const pdRawPulse_t* p = S->list[ip++];
            PD_CHECK(ctx, next <= p->timeStart, "next <= pRawPulse->timeStart");
            next = p->timeStart;
            if (p->pkLPE >= 0x3F40 && p->pkRPE <= 0x40C0) {
                --count;  // a peak wholly in the DC bins is the receiver's own
                continue;
            }
            if (p->nfLPE > p->nfRPE || p->pkLPE > p->pkRPE)
                reportInverted(ctx, d, p);
            fillPulse(ctx, d, p, &out[o++]);
        } else if (ic < nc && !(tw < tc)) {
            const pdChirp_t* c = S->chirpList[ic++];
            PD_CHECK(ctx, next <= c->timeStart, "next <= pChirp->timeStart");
            next = c->timeStart;
            fillChirp(ctx, d, c, &out[o++]);
        } else {
            const pdRawPulse_t* w = &S->raw[S->numRaw + iw++];
            PD_CHECK(ctx, next <= w->timeStart, "next <= p80211Pulses->timeStart");
            next = w->timeStart;
            fill80211(ctx, d, w, &out[o++]);
        }
    }
    // The block is kept apart from the list because the list starts one slot in; release needs the
    // block. The count has dropped by one for each skipped pulse, so it matches the slots filled.
    d->PulseBlk = block;
    d->Pulses = out;
    d->nPulses = count;
}

// Keeps a copy of the dwell's fields for a later dump. The copy still points to the caller's
// events, which is why pdFree must clear that pointer.
void arm(pdCtx_t* ctx, pdDwell_t* d) {
    ctx->armed = true;
    ctx->armedDwell = *d;
    ctx->dumpCount = 0;
}

}  // namespace

// Without a logOn callback every level is on; without a log callback none is.
bool pdLogOn(pdCtx_t* ctx, int level) {
    return ctx->env.log && (!ctx->env.logOn || ctx->env.logOn(ctx->env.user, level));
}

// Only the first overflow of a context is logged at the top level; later ones drop to PD_LOG_PD,
// so that repeated overflows do not flood the log.
int pdOverflowLevel(pdCtx_t* ctx) { return ctx->overflows++ == 0 ? PD_LOG_TRUE : PD_LOG_PD; }

void pdLog(pdCtx_t* ctx, int level, const char* fmt, ...) {
    if (!pdLogOn(ctx, level))
        return;
    // Longer lines are cut to 511 characters.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    ctx->env.log(ctx->env.user, level, line);
}

// Does not return: if the callback is unset or comes back, the text goes to stderr and the process
// aborts.
void pdFatal(pdCtx_t* ctx, int line, const char* text) {
    if (ctx->env.fatal)
        ctx->env.fatal(ctx->env.user, kSource, line, text);
    std::fprintf(stderr, "%s(%d): %s\n", kSource, line, text);
    std::abort();
}

const halsRerEvent_t* pdRerAt(pdCtx_t* ctx, int32_t t) {
    return ctx->rer.nEvents > 0 ? hals1rer_Find(&ctx->rer, t) : nullptr;
}

// changed must not be null; it is written first, so it reads 0 when there are no events.
int32_t pdRerBlind(pdCtx_t* ctx, int32_t t0, int32_t t1, int* changed) {
    *changed = 0;
    return ctx->rer.nEvents > 0 ? hals1rer_OffTime(&ctx->rer, t0, t1, changed) : 0;
}

// The environment is copied, but what it points to is not: user and folder must outlive the
// context.
pdCtx_t* pdCreate(const pdEnv_t& env) {
    auto* ctx = new pdCtx_t{};
    ctx->env = env;
    ctx->S = new pdIntrData_t{};
    return ctx;
}

void pdDestroy(pdCtx_t* ctx) {
    if (!ctx)
        return;
    delete ctx->S;
    delete ctx;
}

pdIntrData_t* pdStore(pdCtx_t* ctx) { return ctx->S; }

namespace {

// 9-17: the pre-filters, merge passes, chirps, the carrier and the bands; a checkpoint that
// leaves nothing to do ends them early.
void filterAndMerge(pdCtx_t* ctx, pdDwell_t* d) {
    // Works on S->list in place, each stage taking what the previous one left, so the order
    // matters. An early return skips the remaining stages only; pdProcess still validates, decides
    // and assembles.
    pdIntrData_t* S = ctx->S;
    // 9-11. Pre-filters.
    pdSpurRemoval(ctx);
    pd80211Pulses(ctx, d);
    if (checkpoint(S, 2))
        return;
    pdFbbCollapse(ctx);
    // The result is ignored here and at the next two checkpoints, so the stages up to chirp
    // detection run even with a single pulse.
    checkpoint(S, 3);
    pdLongBurst(ctx);
    checkpoint(S, 4);
    // 12-13. Neighbours, then chirps.
    pdMergePass(ctx, 0, 5, true, -7936);
    checkpoint(S, 5);
    if (S->numChirps < PD_MAX_CHIRPS) {
        pdChirpDetect(ctx);
        if (S->numChirps > 0)
            pdLog(ctx, PD_LOG_STATS, "STATS%u Chirps=%d", d->Nr, S->numChirps);
    }
    if (checkpoint(S, 6))
        return;
    // 14. Pieces in time, the carrier, gaps.
    pdMergePass(ctx, 2, 5, true, -7936);
    if (checkpoint(S, 7))
        return;
    pdCwDetect(ctx);
    if (checkpoint(S, 8))
        return;
    // This pass is given the dwell's noise floor where the others get a fixed -7936, so NF must be
    // set before it.
    pdMergePass(ctx, 4, 5, true, S->NF);
    if (checkpoint(S, 9))
        return;
    if (S->cwSwitch && S->numPulsesOut > 1 && pdPass5Wanted(ctx)) {
        pdMergePass(ctx, 5, 5, true, -7936);
        S->checkpoint[10] = S->numPulsesOut;
    }
    // Tested again because pass 5 may have merged the list down to one; checkpoint 10 stays 0 when
    // that pass did not run.
    if (S->numPulsesOut == 1)
        return;
    pdMergePass(ctx, 6, 5, true, -7936);
    if (checkpoint(S, 11))
        return;
    // 15-17. Bands.
    pdDominantBand(ctx);
    if (checkpoint(S, 12))
        return;
    // Occupancy is asked only when a band was found; continuation runs if there is no band or the
    // answer is no.
    if (!S->fbbBand || !pdFbbOccupancy(ctx)) {
        if (S->numPulsesOut > 1) {
            S->checkpoint[13] = S->numPulsesOut;
            pdStartContinuation(ctx);
            S->checkpoint[14] = S->numPulsesOut;
        }
    }
    pdMergePass(ctx, 8, 5, true, -7936);
    checkpoint(S, 15);
    pdMergePass(ctx, 9, 5, true, -7936);
    checkpoint(S, 16);
    pdFbbType1(ctx);
    checkpoint(S, 17);
}

}  // namespace

void pdProcess(pdCtx_t* ctx, pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    ctx->d = d;
    ctx->rer = halsRerDwell_t{};
    ctx->rer.Events = const_cast<halsRerEvent_t*>(d->Rer);
    ctx->rer.nEvents = d->Rer ? std::max(d->nRer, 0) : 0;
    ctx->rer.DwellTime = d->DwellTime;
    // scanEvents reads nRer from the dwell itself, so the count must not outlive a missing event
    // list.
    if (!d->Rer)
        d->nRer = 0;
    // Cleared before any early return, so each exit leaves a defined result. A block from an
    // earlier run must be freed beforehand, since its pointer is lost here.
    d->Pulses = nullptr;
    d->nPulses = 0;
    d->PulseBlk = nullptr;
    d->nRecords = 0;

    // 1-2. Arm the dump; an overflowing dwell is released unread.
    S->numRaw = S->num80211 = 0;
    S->numPulsesOut = 0;
    S->numChirps = 0;
    S->numFbb = 0;
    S->haveCarrier = false;
    S->fbbBand = false;
    S->vetoWalkRan = false;
    S->cwSwitch = 0;
    S->lastBufRecords = 0;
    std::fill(S->checkpoint, S->checkpoint + PD_CHECKPOINTS, 0);
    // Stays 1 if the dwell overflows or extraction fails, as nothing was measured to show
    // otherwise.
    d->WideBusy = 1;
    // Armed before the chip data is read, so a failure during extraction can be dumped. The
    // overflow and extraction exits leave it armed; a dwell that finishes or has no pulses is
    // disarmed.
    arm(ctx, d);
    if (d->PdBytes >= PD_OFLO_BYTES) {
        pdLog(ctx, pdOverflowLevel(ctx), "PD OFLO=%X", d->PdBytes);
        const uint8_t* piece;
        // The pieces are pulled although unread, because the buffers are released by the call that
        // returns 0.
        while (ctx->env.pull && ctx->env.pull(ctx->env.user, d->PdData, &piece) != 0) {
        }
        return;
    }
    // 3. Raw pulses.
    if (pdExtract(ctx, d) != 0)
        return;
    // The armed copy was taken before extraction, so the record count has to be carried over for
    // the dump.
    ctx->armedDwell.nRecords = d->nRecords;
    S->checkpoint[1] = S->numPulsesOut;
    // 4-5. The receive window; a dwell without pulses ends here.
    scanEvents(ctx, d);
    if (S->numRaw == 0) {
        pdLog(ctx, PD_LOG_STATS, "No Pulses (%u)", d->Nr);
        ctx->armed = false;
        return;
    }
    // 7. Known transmitters and tolerances.
    if (ctx->env.knownXmits)
        S->numFbb = std::clamp(ctx->env.knownXmits(ctx->env.user, d, S->fbb), 0, PD_MAX_FBB);
    pdSetTolerances(S, d->RateByte, d->DecRate);
    // 8. Time order; the noise floor at the first pulse.
    pdSortByTime(ctx, S->list, S->numPulsesOut);
    // One noise floor serves the whole dwell, read 128 ticks into the earliest pulse; the list
    // must be sorted first. Without a matching event the dwell's own noise level is used.
    const halsRerEvent_t* r = pdRerAt(ctx, S->list[0]->timeStart + 128);
    S->NF = sat16((r ? pdRerNoise(d, *r) - pdRerRef(*r) : d->NoiseLvl) - d->NoiseOffset);

    filterAndMerge(ctx, d);
    // A carrier set aside before the skip still belongs to the dwell.
    if (S->haveCarrier) {
        // The list holds pointers, so the carrier stays in the store and only its address is
        // added. The entry goes at the end, which the sort below puts right.
        S->list[S->numPulsesOut++] = &S->carrier;
        S->haveCarrier = false;
    }
    // 19-21.
    pdSortByTime(ctx, S->list, S->numPulsesOut);
    pdChirpValidate(ctx);
    wideBusy(ctx, d);
    pdLog(ctx, PD_LOG_STATS, "STATS%u %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", d->Nr, S->numRaw, S->checkpoint[0],
          S->checkpoint[1], S->checkpoint[2], S->checkpoint[3], S->checkpoint[4], S->checkpoint[5], S->checkpoint[6],
          S->checkpoint[7], S->checkpoint[8], S->checkpoint[9], S->checkpoint[10], S->checkpoint[11], S->checkpoint[12],
          S->checkpoint[13], S->checkpoint[14], S->checkpoint[15], S->checkpoint[16], S->checkpoint[17]);
    assemble(ctx, d);
    // 22. Trigger-mode test capture.
    if (ctx->env.sbTestTrigger && d->Owner && ctx->env.sbTestTrigger(ctx->env.user, d->Owner) == 1)
        pdDeathMarch(ctx, nullptr);
    ctx->armed = false;
}

void pdFree(pdCtx_t* ctx, pdDwell_t* d) {
    // A dwell that left pdProcess early may still be armed, and a later dump would then read
    // events that are gone.
    if (ctx->armed && d->Owner && ctx->armedDwell.Owner == d->Owner) {
        ctx->armedDwell.Rer = nullptr;  // its events go with it
        ctx->armedDwell.nRer = 0;
    }
    // The block decides, not the count: a list whose pulses were all skipped has nPulses 0 and
    // still owns a block.
    if (!d->PulseBlk)
        return;
    if (ctx->env.release)
        ctx->env.release(ctx->env.user, d->PulseBlk);
    d->PulseBlk = nullptr;
    d->Pulses = nullptr;
    d->nPulses = 0;
}

void pdDeathMarch(pdCtx_t* ctx, const char* text) {
    // Without an armed dwell nothing happens, and that includes stopping for a text.
    if (!ctx || !ctx->armed)
        return;
    // Disarmed before writing, so an error raised during the dump cannot start another one.
    ctx->armed = false;
    const pdDwell_t* d = &ctx->armedDwell;
    char name[32] = "pdRaw";
    char path[4096];
    int failures = 1;
    // A number already taken (by an earlier run in the same folder) is skipped, never overwritten.
    for (int tries = 0; tries < 100000; ++tries) {
        std::snprintf(name, sizeof name, "pdRaw%d", ctx->fileNo++);
        std::snprintf(path, sizeof path, "%s%s%s", ctx->env.folder ? ctx->env.folder : "",
                      ctx->env.folder && *ctx->env.folder ? "/" : "", name);
        // -1 means the number is taken and the next is tried; any other result ends the search. If
        // every try fails, failures keeps its 1 and the transmitter list is not logged. fileNo
        // lives in the context, so the next dump continues from there.
        const int r = pdDumpWrite(ctx, path);
        if (r != -1) {
            failures = r;
            break;
        }
    }
    pdLog(ctx, PD_LOG_TRUE, "pdDeathMarch: %s=%d", name, failures);
    if (failures == 0)
        logFbb(ctx, d, ctx->S->fbb, ctx->S->numFbb);
    if (text) {
        if (ctx->env.fatal)
            ctx->env.fatal(ctx->env.user, kSource, kDeathMarchLine, text);
        // Reached when the fatal callback is unset or returns, so a call that gets here with a
        // text does not come back.
        std::abort();
    }
}
