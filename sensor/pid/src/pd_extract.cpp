// First stages of the pulse detector: chip records to raw pulses, spur and DC removal, 802.11
// pulses from the receiver events, the collapse of a known fixed-band transmitter and the
// reassembly of long bursts the chip cut into pieces.

#include "sensor/pid/src/pd_internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint64_t scaleBy(uint64_t e, int64_t num, int64_t den) {
    if (den <= 0 || num <= 0)
        return 0;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(e) * static_cast<uint64_t>(num) / static_cast<uint64_t>(den));
}

// Takes every chip buffer of the dwell into the dump copy; false when they hold more records
// than the store takes (the rest is released unread).
bool gather(pdCtx_t* ctx, pdDwell_t* d, uint32_t* bytes) {
    pdIntrData_t* S = ctx->S;
    uint8_t carry[PD_RECORD_BYTES];
    uint32_t carried = 0, total = 0;
    bool fits = true;
    const uint8_t* piece = nullptr;
    for (uint32_t len; ctx->env.pull && (len = ctx->env.pull(ctx->env.user, d->PdData, &piece)) != 0;) {
        total += len;
        std::fill(S->checkpoint, S->checkpoint + PD_CHECKPOINTS, 0);
        S->lastBufRecords = static_cast<int32_t>((carried + len) / PD_RECORD_BYTES);
        for (uint32_t i = 0; i < len && fits; ++i) {
            carry[carried++] = piece[i];
            if (carried < PD_RECORD_BYTES)
                continue;
            carried = 0;
            if (ctx->dumpCount >= PD_SLOTS - 1) {
                fits = false;  // the chip's count said less than it delivered
                break;
            }
            uint32_t* w = ctx->dumpWords + 4 * ctx->dumpCount++;
            for (int k = 0; k < 4; ++k)
                w[k] = le32(carry + 4 * k);
        }
    }
    *bytes = total;
    return fits;
}

}  // namespace

int pdExtract(pdCtx_t* ctx, pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    uint32_t bytes = 0;
    if (!gather(ctx, d, &bytes)) {
        pdLog(ctx, pdOverflowLevel(ctx), "PD OFLO=%X", bytes);
        return -1;
    }
    d->nRecords = ctx->dumpCount;
    S->checkpoint[0] = S->lastBufRecords;
    const uint32_t base = static_cast<uint32_t>(d->Tstmp) + static_cast<uint32_t>(d->pdOff);
    const int32_t dec = d->DecRate;
    const int32_t thr = (dec + 4) * 12;
    for (int32_t k = 0; k < ctx->dumpCount; ++k) {
        const uint32_t* w = ctx->dumpWords + 4 * k;
        if (w[0] == 0)
            continue;
        const int32_t start = static_cast<int32_t>(w[1] * 64u - base);
        const int64_t end = int64_t(start) + int64_t(w[2] >> 24) * 256 + int64_t(dec - 1) * 256;
        if (start >= d->DwellTime || end <= 0)
            continue;
        pdLog(ctx, PD_LOG_PD, "PD%u %08X %08X %08X %08X", d->Nr, w[0], w[1], w[2], w[3]);
        const int32_t nfL = w[0] >> 24, nfR = (w[0] >> 16) & 0xFF, pkL = (w[0] >> 8) & 0xFF, pkR = w[0] & 0xFF;
        if (nfR - nfL + 1 <= thr && end - start < 1026 && ctx->dumpCount > 60)
            continue;
        if (nfL > nfR || pkL > pkR) {
            pdLog(ctx, PD_LOG_TRUE, "DWELL IS WHACKED !!!!!!!!! dwell=%u", d->Nr);
            return 1;
        }
        pdRawPulse_t& p = S->raw[S->numRaw];
        p = pdRawPulse_t{};
        p.id = static_cast<uint16_t>(k + 1);
        p.nfLPE = static_cast<int16_t>(nfL * 128 - 64);
        p.nfRPE = static_cast<int16_t>(nfR * 128 + 64);
        p.pkLPE = static_cast<int16_t>(pkL * 128 - 64);
        p.pkRPE = static_cast<int16_t>(pkR * 128 + 64);
        p.Energy = uint64_t(w[2] & 0xFFFFFF) * 65536 + (w[3] >> 16);
        p.PwrPk = static_cast<int16_t>((static_cast<int16_t>(w[3] & 0xFFFF) >> 1) & ~31);
        p.Kind = static_cast<uint8_t>((w[3] >> 4) & 3);
        int64_t s = start, e = end;
        if (s < -512) {
            p.Energy = scaleBy(p.Energy, e, e - s);
            s = 0;
        }
        if (e > int64_t(d->DwellTime) + 512) {
            p.Energy = scaleBy(p.Energy, int64_t(d->DwellTime) - s, e - s);
            e = d->DwellTime;
        }
        p.timeStart = static_cast<int32_t>(s);
        p.timeEnd = static_cast<int32_t>(e);
        p.ExtLPE = p.AvgNfLPE = p.nfLPE;
        p.ExtRPE = p.AvgNfRPE = p.nfRPE;
        p.AvgPkLPE = p.pkLPE;
        p.AvgPkRPE = p.pkRPE;
        const halsRerEvent_t* r = pdRerAt(ctx, p.timeStart + 128);
        p.RefLvl = r ? pdRerRef(*r) : 0;
        S->list[S->numPulsesOut++] = &p;
        ++S->numRaw;
    }
    return 0;
}

namespace {

void removeSpur(pdIntrData_t* S, int32_t bin, int32_t level) {
    const int32_t c = bin * 128;
    int n = 0;
    for (int i = 0; i < S->numPulsesOut; ++i) {
        pdRawPulse_t* p = S->list[i];
        const bool spur = p->nfLPE > c - 385 && p->nfRPE < c + 385 && p->nfRPE - p->nfLPE < 513 && p->PwrPk <= level - 1920;
        if (!spur)
            S->list[n++] = p;
    }
    S->numPulsesOut = n;
}

}  // namespace

void pdSpurRemoval(pdCtx_t* ctx) {
    const pdDwell_t* d = ctx->d;
    for (int s = 0; s < std::min(d->nSpurs, PD_MAX_SPURS) && d->SpurBin[s] != 0; ++s)
        removeSpur(ctx->S, d->SpurBin[s], d->SpurLvl[s]);
    if (d->DcLevel != PD_LEVEL_NONE)
        removeSpur(ctx->S, 128, d->DcLevel);
}

void pd80211Pulses(pdCtx_t* ctx, const pdDwell_t* d) {
    pdIntrData_t* S = ctx->S;
    const halsRerEvent_t* ev = d->Rer;
    const int32_t last = d->nRer - 1;
    int32_t prevEnd = 0;
    int cursor = 0;
    for (int32_t i = 0; i < last; ++i) {
        if (!(pdRerDet(ev[i]) & (PD_RER_DET_UPPER | PD_RER_DET_LOWER)))
            continue;
        if (S->num80211 >= 4498 - S->numRaw)
            break;
        uint8_t flags = pdRerDet(ev[i]);
        const int32_t lim = std::max(ev[i].Tstmp - 320, prevEnd);
        int32_t k = i;
        while (k > 0 && ((pdRerDet(ev[k - 1]) & PD_RER_DET_ANY) || ev[k - 1].Tstmp > lim)) {
            --k;
            flags |= pdRerDet(ev[k]);
        }
        int32_t m = i + 1;
        while (m < last && (pdRerDet(ev[m]) & PD_RER_DET_ANY)) {
            flags |= pdRerDet(ev[m]);
            ++m;
        }
        pdRawPulse_t& p = S->raw[S->numRaw + S->num80211];
        p = pdRawPulse_t{};
        p.id = static_cast<uint16_t>(++S->num80211);
        p.nfLPE = (flags & PD_RER_DET_TYPE) ? 1 : 2;
        p.timeStart = std::max(ev[k].Tstmp - 160, prevEnd);
        p.timeEnd = ev[m].Tstmp;
        p.RefLvl = pdRerRef(ev[i]);
        p.PwrPk = pdRerLevel(ev[i]);
        p.Energy = 0;
        const uint8_t halves = flags & (PD_RER_DET_UPPER | PD_RER_DET_LOWER);
        p.AvgNfLPE = halves == (PD_RER_DET_UPPER | PD_RER_DET_LOWER) ? 1 : halves == PD_RER_DET_LOWER ? 2 : 3;
        // Raw pulses inside the packet are parts of it.
        while (cursor < S->numPulsesOut) {
            const pdRawPulse_t* q = S->list[cursor];
            if (q->timeStart >= p.timeEnd)
                break;
            if (q->timeStart > p.timeStart && q->timeEnd < p.timeEnd)
                pdListRemoveAt(S->list, &S->numPulsesOut, cursor);
            else
                ++cursor;
        }
        prevEnd = p.timeEnd + 40;
        i = m;  // continue after the end record
    }
}

namespace {

// Removes the pulses matching `hit` when more than four do and they span the dwell.
template <typename Hit>
void removeAlias(pdCtx_t* ctx, Hit hit) {
    pdIntrData_t* S = ctx->S;
    const int32_t T = ctx->d->DwellTime;
    int count = 0;
    const pdRawPulse_t *first = nullptr, *lastP = nullptr;
    for (int i = 0; i < S->numPulsesOut; ++i)
        if (hit(S->list[i])) {
            ++count;
            if (!first)
                first = S->list[i];
            lastP = S->list[i];
        }
    if (count <= 4 || first->timeStart >= T / 8 || lastP->timeEnd <= T - T / 8)
        return;
    int n = 0;
    for (int i = 0; i < S->numPulsesOut; ++i)
        if (!hit(S->list[i]))
            S->list[n++] = S->list[i];
    S->numPulsesOut = n;
}

// Duration-weighted mean of member edge values inside [lo, hi], or `dflt` when none lies there.
int16_t edgeMean(pdRawPulse_t* const* m, int n, bool left, int32_t lo, int32_t hi, int32_t dflt) {
    int64_t sum = 0, dur = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t v = left ? m[i]->pkLPE : m[i]->pkRPE;
        if (v >= lo && v <= hi) {
            sum += int64_t(v) * pdDur(m[i]);
            dur += pdDur(m[i]);
        }
    }
    return static_cast<int16_t>(dur > 0 ? pdRoundDiv(sum, dur) : dflt);
}

// The entry's band on the grid of 1/128 bins: lo/hi where its members lie, pl/pr its own
// edges; mode 2 for a band inside the dwell, 0 or 1 when it runs off the left or right edge (its
// alias on the other side removed first, `alias` then true for a type 5 entry).
struct EntryBand {
    int32_t lo, hi, pl, pr;
    int mode = 2;
    bool alias = false;
};

bool entryBand(pdCtx_t* ctx, const pdFbb_t& E, EntryBand* b) {
    const pdDwell_t* d = ctx->d;
    const bool t3 = E.type == 3;
    const int32_t lbe = d->pdLBE * 128, rbe = d->pdRBE * 128;
    if (E.lpe < 0) {
        if (!(E.lpe > -255 && E.lpe <= E.lpeP))
            return false;
        const int32_t thr = t3 ? std::max(((E.lpe & ~1) + 505) * 64, lbe) - 64 : E.lpe * 128 + 32576;
        b->alias = !t3;
        removeAlias(ctx, [thr](const pdRawPulse_t* p) { return p->nfLPE >= thr; });
        b->mode = 0;
        b->lo = lbe - 64;
    } else {
        b->lo = t3 ? std::max((E.lpe - 5) * 128, lbe) - 64 : E.lpe * 128 - 64;
    }
    if (E.rpe < 256) {
        b->hi = t3 ? std::min((E.rpe + 5) * 128, 0x7F80) + 64 : E.rpe * 128 + 64;
    } else {
        if (!(E.rpe <= 512 && E.rpe >= E.rpeP))
            return false;
        const int32_t thr = t3 ? std::min(((E.rpe & ~1) - 505) * 64, 0x7F80) + 64 : E.rpe * 128 - 32576;
        b->alias = b->alias || !t3;
        removeAlias(ctx, [thr](const pdRawPulse_t* p) { return p->nfRPE <= thr; });
        b->mode = 1;
        b->hi = rbe + 64;
    }
    b->pl = E.lpeP < 0 ? lbe - 64 : E.lpeP * 128 - 64;
    b->pr = (E.lpeP >= 0 && E.rpeP >= 256) ? rbe + 64 : E.rpeP * 128 + 64;
    return true;
}

// Splits the output pulses, in time order, into the entry's members (mem) and the others (oth).
void splitMembers(pdCtx_t* ctx, const pdFbb_t& E, const EntryBand& b, pdRawPulse_t** mem, int* nm, pdRawPulse_t** oth,
                  int* no) {
    pdIntrData_t* S = ctx->S;
    const pdDwell_t* d = ctx->d;
    const bool t3 = E.type == 3;
    const int32_t Tol = S->tol.Tol1;
    const int32_t lo = b.lo, hi = b.hi;
    *nm = *no = 0;
    for (int i = 0; i < S->numPulsesOut; ++i) {
        pdRawPulse_t* p = S->list[i];
        // The entry's power was learnt from output pulses, whose peak is the chip's less the
        // dwell's gain offset: the member's peak is compared on that scale.
        bool in = ((int32_t(p->PwrPk) - d->PowOffset) >> 7) < (E.pwrPk >> 7) + 8;
        // The sender's pieces span its band (centre +- half its width); a piece under half of it is
        // another sender inside (an oven's swept carrier), which must stay out of the sender's pulse.
        in = in && 2 * (int32_t(p->nfRPE) - p->nfLPE) >= b.pr - b.pl && !pdReachesOut(p, b.lo, b.hi);
        if (in && t3)
            in = (p->nfLPE > lo - Tol && p->nfRPE < hi + Tol) || (p->nfLPE < lo && p->nfRPE > lo) || (p->nfLPE < hi && p->nfRPE > hi);
        else if (in)
            in = (p->nfLPE > lo - Tol && p->nfRPE < hi + Tol) || (p->pkLPE > lo - Tol && p->pkRPE < hi + Tol);
        (in ? mem[(*nm)++] : oth[(*no)++]) = p;
    }
}

// Veto: five receiver events after the first 4672 ticks that neither a small level step nor
// another pulse's edge (within 280 ticks) explains.
bool unexplainedEvents(pdCtx_t* ctx, int32_t lvlThr, pdRawPulse_t* const* oth, int no) {
    const pdDwell_t* d = ctx->d;
    ctx->S->vetoWalkRan = true;
    int budget = 5;
    bool havePrev = false;
    int32_t prevLvl = 0;
    for (int32_t i = 0; i + 1 < d->nRer; ++i) {
        const halsRerEvent_t& e = d->Rer[i];
        if (!pdRerEvent(e))
            continue;
        const int32_t lvl = pdRerLevel(e);
        if (e.Tstmp > 4672) {
            bool explained = havePrev && std::abs(lvl - prevLvl) <= lvlThr;
            for (int k = 0; k < no && !explained; ++k)
                explained = std::abs(oth[k]->timeStart - e.Tstmp) <= 280 || std::abs(oth[k]->timeEnd - e.Tstmp) <= 280;
            if (!explained && --budget == 0)
                return true;
        }
        havePrev = true;
        prevLvl = lvl;
    }
    return false;
}

// Continuity of the members in time: from the dwell's start, each continued by one starting
// within 4000 ticks of its end and ending later, with at most `allowed` gaps, to the dwell's
// end. *chainEnd: the end of the last member reached.
bool membersContinue(const pdDwell_t* d, pdRawPulse_t* const* mem, int nm, int allowed, int32_t* chainEnd) {
    if (mem[0]->timeStart > 4672)
        return false;
    int cur = 0, gaps = 0, lastCur = 0;
    bool continued = false;
    while (cur < nm) {
        lastCur = cur;
        const int64_t reach = int64_t(mem[cur]->timeEnd) + 4000;
        int found = -1;
        for (int k = cur + 1; k < nm && mem[k]->timeStart <= reach; ++k)
            if (mem[k]->timeStart < reach && mem[k]->timeEnd > mem[cur]->timeEnd) {
                found = k;
                break;
            }
        if (found >= 0) {
            cur = found;
            continued = true;
        } else {
            if (++gaps > allowed)
                return false;
            ++cur;
        }
    }
    *chainEnd = mem[lastCur]->timeEnd;
    return continued && *chainEnd >= d->DwellTime - 4672;
}

}  // namespace

void pdFbbCollapse(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    int ei = -1;
    for (int i = 0; i < S->numFbb && ei < 0; ++i)
        if (S->fbb[i].type == 3 || S->fbb[i].type == 5)
            ei = i;
    if (ei < 0)
        return;
    const pdFbb_t& E = S->fbb[ei];
    const bool t3 = E.type == 3;
    EntryBand b;
    if (!entryBand(ctx, E, &b))
        return;
    S->fbbBand = true;
    S->fbbMode = b.mode;
    S->fbbLo = b.lo;
    S->fbbHi = b.hi;
    S->fbbPl = b.pl;
    S->fbbPr = b.pr;
    S->fbbIndex = ei;

    // Members and others, each in time order.
    pdRawPulse_t** mem = S->scratch[0];
    pdRawPulse_t** oth = S->scratch[1];
    int nm = 0, no = 0;
    splitMembers(ctx, E, b, mem, &nm, oth, &no);
    if (nm == 0)
        return;
    if (!t3 && !b.alias && unexplainedEvents(ctx, t3 ? 1920 : 1280, oth, no))
        return;
    int32_t chainEnd = 0;
    if (!membersContinue(ctx->d, mem, nm, std::max(t3 ? 5 : 2, nm / 32 + nm / 16), &chainEnd))
        return;

    // One pulse for the transmitter.
    int32_t minL = mem[0]->nfLPE, maxR = mem[0]->nfRPE;
    for (int i = 1; i < nm; ++i) {
        minL = std::min<int32_t>(minL, mem[i]->nfLPE);
        maxR = std::max<int32_t>(maxR, mem[i]->nfRPE);
    }
    const int32_t PL = b.pl, PR = b.pr;
    const int32_t mid = (PL + PR) / 2;
    // With no member's peak edge near the entry's band, the members' own edges stand, not the
    // entry's: the entry's band is learnt from these pulses, and taking it back would keep a band
    // learnt too narrow (or too wide) so for ever.
    const int16_t allL = edgeMean(mem, nm, true, INT32_MIN, INT32_MAX, PL);
    const int16_t allR = edgeMean(mem, nm, false, INT32_MIN, INT32_MAX, PR);
    int16_t pkL = edgeMean(mem, nm, true, PL - 1536, std::min(PL + 1536, mid), allL);
    int16_t pkR = edgeMean(mem, nm, false, std::max(PR - 1536, mid), PR + 1536, allR);
    // One edge near the entry's band and the other not (a few members, as a short dwell holds)
    // can cross: the means of all members keep the members' order.
    if (pkL > pkR) {
        pkL = allL;
        pkR = allR;
    }
    // An entry whose noise edges cross (learnt from such a pulse) would cross the pulse's too.
    if (b.mode == 2 && E.lpe * 384 + minL > E.rpe * 384 + maxR)
        return;
    pdRawPulse_t* c = mem[0];
    pdCollapse(E, b.mode, minL, maxR, pkL, pkR, mem, nm);
    c->timeEnd = chainEnd;
    S->list[0] = c;
    std::copy(oth, oth + no, S->list + 1);
    S->numPulsesOut = 1 + no;
}

namespace {

// The valid records' run [first, last] holds level events close together (some under 100
// ticks apart, under 500 on average): a long burst the chip cut into pieces.
bool eventsCloseTogether(const halsRerEvent_t* ev, int32_t first, int32_t last) {
    int events = 0;
    int64_t minGap = INT64_MAX, sumGap = 0, prevT = 0;
    for (int32_t k = first; k <= last; ++k) {
        if (!pdRerEvent(ev[k]))
            continue;
        if (events > 0) {
            minGap = std::min<int64_t>(minGap, ev[k].Tstmp - prevT);
            sumGap += ev[k].Tstmp - prevT;
        }
        prevT = ev[k].Tstmp;
        ++events;
    }
    return !(events < 2 || minGap >= 100 || sumGap >= 500 * int64_t(events));
}

// The output pulses (the last left out) inside the run, 160 ticks' slack each side, into g.
int pulsesInRun(pdCtx_t* ctx, int32_t runStart, int32_t runEnd, pdRawPulse_t** g) {
    pdIntrData_t* S = ctx->S;
    int cnt = 0;
    for (int k = 0; k + 1 < S->numPulsesOut; ++k) {
        pdRawPulse_t* p = S->list[k];
        if (p->timeStart >= runStart - 160 && int64_t(p->timeEnd) <= int64_t(runEnd) + 160)
            g[cnt++] = p;
    }
    if (cnt >= PD_SLOTS) {
        pdLog(ctx, PD_LOG_TRUE, "CRASH INFO:");
        pdLog(ctx, PD_LOG_TRUE, "tStart=%d, tEnd=%d, cnt=%d", runStart, runEnd, cnt);
        pdFatal(ctx, __LINE__, "cnt < PID_MAX_RAW_PULSES/2");
    }
    return cnt;
}

// The anchor: of the first nine pulses starting in the run's first 10000 ticks, the one whose
// band (1920 wider each side) holds the most pulse duration; -1 when none.
int anchorOf(pdRawPulse_t* const* g, int cnt, int32_t runStart) {
    int best = -1;
    int64_t bestDur = -1;
    for (int a = 0, anchors = 0; a < cnt && anchors < 9; ++a) {
        if (g[a]->timeStart >= runStart + 10000)
            continue;
        ++anchors;
        const int32_t l = std::max(0, g[a]->nfLPE - 1920), r = std::min(g[a]->nfRPE + 1920, 0x7F80);
        int64_t dur = 0;
        for (int k = 0; k < cnt; ++k)
            if (g[k]->nfLPE > l && g[k]->nfRPE < r)
                dur += pdDur(g[k]);
        if (dur > bestDur) {
            bestDur = dur;
            best = a;
        }
    }
    return best;
}

// The burst's pieces: those within 896 of the span the anchor's band holds; their summed
// duration and duration-weighted sum of edge pairs.
int burstMembers(pdRawPulse_t* const* g, int cnt, const pdRawPulse_t* anchor, pdRawPulse_t** mem, int64_t* durTot,
                 int64_t* centreSum) {
    const int32_t al = std::max(0, anchor->nfLPE - 1920), ar = std::min(anchor->nfRPE + 1920, 0x7F80);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int k = 0; k < cnt; ++k)
        if (g[k]->nfLPE > al && g[k]->nfRPE < ar) {
            lo = std::min<int32_t>(lo, g[k]->nfLPE);
            hi = std::max<int32_t>(hi, g[k]->nfRPE);
        }
    int nm = 0;
    *durTot = *centreSum = 0;
    for (int k = 0; k < cnt; ++k)
        if (g[k]->nfLPE > lo - 896 && g[k]->nfRPE < hi + 896) {
            mem[nm++] = g[k];
            *durTot += pdDur(g[k]);
            *centreSum += int64_t(pdDur(g[k])) * (g[k]->nfLPE + g[k]->nfRPE);
        }
    return nm;
}

// The first member becomes one pulse spanning every member, and a chirp record (kind 2) stands
// for them; false when the chirp list is now full (the members are then left in the list).
bool mergeBurst(pdCtx_t* ctx, pdRawPulse_t** mem, int nm, int64_t durTot, int64_t centreSum, int16_t noise) {
    pdIntrData_t* S = ctx->S;
    pdRawPulse_t* f = mem[0];
    pdRawPulse_t m = *f;
    int16_t pkMin = f->PwrPk;
    for (int k = 1; k < nm; ++k) {
        const pdRawPulse_t* p = mem[k];
        m.nfLPE = std::min(m.nfLPE, p->nfLPE);
        m.AvgNfLPE = std::min(m.AvgNfLPE, p->AvgNfLPE);
        m.pkLPE = std::min(m.pkLPE, p->pkLPE);
        m.AvgPkLPE = std::min(m.AvgPkLPE, p->AvgPkLPE);
        m.nfRPE = std::max(m.nfRPE, p->nfRPE);
        m.AvgNfRPE = std::max(m.AvgNfRPE, p->AvgNfRPE);
        m.pkRPE = std::max(m.pkRPE, p->pkRPE);
        m.AvgPkRPE = std::max(m.AvgPkRPE, p->AvgPkRPE);
        m.PwrPk = std::max(m.PwrPk, p->PwrPk);
        pkMin = std::min(pkMin, p->PwrPk);
    }
    m.ExtLPE = m.nfLPE;
    m.ExtRPE = m.nfRPE;
    pdSumEnergy(mem, nm, &m.RefLvl, &m.Energy);
    m.timeEnd = mem[nm - 1]->timeEnd;
    m.Kind = mem[nm - 1]->Kind;
    pdChirp_t& c = S->chirp[S->numChirps];
    c = pdChirp_t{};
    c.timeStart = f->timeStart;
    c.timeEnd = m.timeEnd;
    c.id = f->id;
    c.RefTime = f->timeStart;
    c.RefFreq = static_cast<int32_t>(centreSum / (2 * durTot));
    c.Members = static_cast<uint16_t>(nm);
    c.RefLvl = m.RefLvl;
    c.PwrPk = m.PwrPk;
    c.PwrMin = pkMin;
    c.Energy = m.Energy;
    c.LoEdge = m.nfLPE;
    c.HiEdge = m.nfRPE;
    c.Slope = 0;
    c.NoiseLvl = noise;
    c.First = f;
    c.Last = mem[nm - 1];
    c.ChirpKind = 2;
    S->chirpList[S->numChirps++] = &c;
    *f = m;
    if (S->numChirps >= PD_MAX_CHIRPS) {
        pdLog(ctx, PD_LOG_STATS, "Max chrips exceeded in T2");
        return false;
    }
    // The merged pulse stands for its members in the main list (members keep list order).
    for (int k = 0, next = 1; k < S->numPulsesOut && next < nm; ++k)
        if (S->list[k] == mem[next]) {
            S->list[k] = nullptr;
            ++next;
        }
    S->numPulsesOut = pdListCompact(S->list, S->numPulsesOut);
    return true;
}

}  // namespace

void pdLongBurst(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    const pdDwell_t* d = ctx->d;
    const halsRerEvent_t* ev = d->Rer;
    const int32_t n = d->nRer;
    for (int32_t i = 0; i < n; ++i) {
        if (!pdRerValid(ev[i]) || (i > 0 && pdRerValid(ev[i - 1])))
            continue;
        int32_t j = i;
        while (j + 1 < n && pdRerValid(ev[j + 1]))
            ++j;
        const int32_t runStart = ev[i].Tstmp;
        const int32_t endIdx = j + 1 < n ? j + 1 : j;
        const int32_t runEnd = ev[endIdx].Tstmp;
        const int64_t len = int64_t(runEnd) - runStart;
        const int32_t runFirst = i;
        i = j;
        if (len <= 120000 || len >= 400000 || !eventsCloseTogether(ev, runFirst, j))
            continue;

        // Pulses inside the run, and the anchors near its start.
        pdRawPulse_t** g = S->scratch[0];
        const int cnt = pulsesInRun(ctx, runStart, runEnd, g);
        const int best = anchorOf(g, cnt, runStart);
        if (best < 0)
            continue;
        pdRawPulse_t** mem = S->scratch[1];
        int64_t durTot = 0, centreSum = 0;
        const int nm = burstMembers(g, cnt, g[best], mem, &durTot, &centreSum);
        if (nm == 0)
            continue;
        if (durTot == 0) {
            // Fragments without duration say nothing of a burst: the run is left as it is.
            pdLog(ctx, PD_LOG_TRUE, "CRASH INFO:");
            pdLog(ctx, PD_LOG_TRUE, "cnt=%d, cnt2=%d", cnt, nm);
            continue;
        }
        if (!mergeBurst(ctx, mem, nm, durTot, centreSum, pdRerNoise(d, ev[endIdx])))
            return;
    }
}
