// Stages that look at the pulse list as a whole: the continuous carrier cut into pieces, the
// pass-5 trigger, the dominant band, the fixed-band occupancy collapse, the start-continuation
// stage and the type-1 fixed-band stage.

#include "sensor/pid/src/pd_internal.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The two roundings make a one-bin pulse land in the same bin from both sides: edges 1280 and 1408
// give (1280 + 64) >> 7 = 10 and (1408 - 64) >> 7 = 10. The clamp keeps the result usable as an
// index into a table of 256.
int binOfLeft(int32_t edge) { return std::clamp((edge + 64) >> 7, 0, 255); }
int binOfRight(int32_t edge) { return std::clamp((edge - 64) >> 7, 0, 255); }

int32_t width(const pdRawPulse_t* p) { return p->nfRPE - p->nfLPE; }

// Splits the main list by `in`: members to `a`, the rest to `b`, each in list order.
template <typename In>
void split(pdIntrData_t* S, In in, pdRawPulse_t** a, int* na, pdRawPulse_t** b, int* nb) {
    *na = *nb = 0;
    // The main list is only read here, so a caller can later copy one of the two parts back over
    // it. The target arrays must not be the list itself.
    for (int i = 0; i < S->numPulsesOut; ++i)
        (in(S->list[i]) ? a[(*na)++] : b[(*nb)++]) = S->list[i];
}

// Gives -1 when no event is found for the time. Callers that add one to the result then start at
// event 0.
int32_t rerIndex(pdCtx_t* ctx, int32_t t) {
    const halsRerEvent_t* e = pdRerAt(ctx, t);
    return e ? static_cast<int32_t>(e - ctx->d->Rer) : -1;
}

}  // namespace

// Decides cwSwitch first, which pdPass5Wanted and pdStartContinuation read later. It then looks
// for one band that is occupied for nearly the whole dwell. If the pieces in that band join into a
// single pulse, this goes to S->carrier and its pieces leave the list; otherwise the list stays as
// it was.
void pdCwDetect(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    const pdDwell_t* d = ctx->d;
    S->cwSwitch = 1;
    // The last event is left out. -10880 is -85 × 128, so a single event with countA above 100 and
    // a level below that limit rules out a continuous carrier.
    for (int32_t i = 0; i + 1 < d->nRer; ++i)
        if (d->Rer[i].countA > 100 && (pdRerLevel(d->Rer[i]) & ~127) < -10880)
            S->cwSwitch = 0;
    if (!S->cwSwitch || S->numPulsesOut < 2)
        return;

    // Histogram of the peak bands: left bin -> right bin and the time spent there.
    struct Slot {
        // Right bin of the pulse that opened the slot. Later pulses add only their time, so the
        // reference does not drift.
        int right;
        int64_t dur;
        bool used;
    } slot[256] = {};
    for (int i = 0; i < S->numPulsesOut; ++i) {
        const pdRawPulse_t* p = S->list[i];
        const int L = binOfLeft(p->pkLPE), R = binOfRight(p->pkRPE);
        int target = -1;
        // The pulse's own left bin is tried first, then its neighbours outwards. A pulse with bins
        // 50 and 60 joins a slot at 51 whose right bin is 62, but not one whose right bin is 63.
        for (int off : {0, 1, -1, 2, -2}) {
            const int k = std::clamp(L + off, 0, 255);
            if (slot[k].used && std::abs(slot[k].right - R) <= 2) {
                target = k;
                break;
            }
        }
        if (target >= 0)
            slot[target].dur += pdDur(p);
        else
            slot[L] = {R, pdDur(p), true};
    }
    // At least two pulses were counted, so a slot is found. On equal times the lowest left bin
    // wins.
    int best = -1;
    for (int k = 0; k < 256; ++k)
        if (slot[k].used && (best < 0 || slot[k].dur > slot[best].dur))
            best = k;
    const int cl = best, cr = slot[best].right, dec = d->DecRate;
    pdRawPulse_t** pieces = S->scratch[0];
    pdRawPulse_t** others = S->scratch[1];
    int np, no;
    // The tolerance in bins grows with DecRate. The pulse that opened the winning slot matches
    // itself exactly, so there is at least one piece.
    split(S, [&](const pdRawPulse_t* p) {
        return std::abs(binOfLeft(p->pkLPE) - cl) <= dec && std::abs(binOfRight(p->pkRPE) - cr) <= dec;
    }, pieces, &np, others, &no);
    PD_CHECK(ctx, np > 0, "cwCnt>0");
    pdSortByTime(ctx, pieces, np);
    const int nPieces = np;

    // Gaps explained by other transmissions are absorbed into the current piece.
    const int32_t m = d->RateByte / 4, g = 6 * m, h = static_cast<int32_t>(25.6 * m);
    // M is a working copy, so the pulses of the list keep their values if no carrier comes out of
    // the joining.
    pdRawPulse_t& M = S->scratchPulse;
    pdRawPulse_t** work = S->scratch[2];
    std::copy(pieces, pieces + np, work);
    int k = 0;
    M = *work[0];
    while (k < 3 && k < np - 1) {
        const pdRawPulse_t* next = work[k + 1];
        PD_CHECK(ctx, M.nfLPE <= M.nfRPE, "p1->nfLPE <= p1->nfRPE");
        PD_CHECK(ctx, next->id > 0, "p2->id>0");
        PD_CHECK(ctx, M.timeStart <= next->timeStart, "p1->timeStart <= p2->timeStart");
        bool startsAtEnd = false, endsAtNext = false;
        // A gap is explained when some other pulse starts around the end of M and some other
        // pulse, not necessarily the same one, ends around the start of the next piece. With g =
        // 240 and h = 1024 the start may lie from 240 ticks before M's end to just under 1264
        // after it.
        for (int i = 0; i < no; ++i) {
            startsAtEnd = startsAtEnd || (others[i]->timeStart >= M.timeEnd - g && others[i]->timeStart < M.timeEnd + g + h);
            endsAtNext = endsAtNext || (others[i]->timeEnd > next->timeStart - g - h && others[i]->timeEnd <= next->timeStart + g);
        }
        if (startsAtEnd && endsAtNext) {
            const int64_t dm = pdDur(&M), dn = pdDur(next);
            // M's share of the joint duration in 256ths: 3000 and 1000 ticks give 192. Two pieces
            // without duration count equally, which also avoids a division by zero.
            const int w = dm + dn > 0 ? static_cast<int>(pdRoundDiv(256 * dm, dm + dn)) : 128;
            int16_t* mf[] = {&M.nfLPE, &M.nfRPE, &M.pkLPE, &M.pkRPE, &M.ExtLPE, &M.ExtRPE,
                             &M.AvgNfLPE, &M.AvgNfRPE, &M.AvgPkLPE, &M.AvgPkRPE};
            const int16_t nf[] = {next->nfLPE, next->nfRPE, next->pkLPE, next->pkRPE, next->ExtLPE, next->ExtRPE,
                                  next->AvgNfLPE, next->AvgNfRPE, next->AvgPkLPE, next->AvgPkRPE};
            for (int f = 0; f < 10; ++f)
                *mf[f] = pdWeigh(*mf[f], nf[f], w);
            M.PwrPk = std::max(M.PwrPk, next->PwrPk);
            M.Kind = next->Kind;
            M.timeEnd = next->timeEnd;
            // k stays where it is, so the grown M is tested against the following piece next.
            pdListRemoveAt(work, &np, k + 1);
        } else {
            // An unexplained gap starts a new piece. From here on k is no longer 0, so the carrier
            // test after the loop fails.
            ++k;
            M = *work[k];
        }
    }
    // All pieces must have become one whose duration differs from the dwell time by less than
    // 15000 ticks. It is then stretched to the full dwell and kept out of the list until
    // pdDominantBand puts it back.
    if (k == 0 && np == 1 && std::llabs(int64_t(M.timeStart) - M.timeEnd + d->DwellTime) < 15000) {
        S->carrier = M;
        S->carrier.timeStart = 0;
        S->carrier.timeEnd = d->DwellTime;
        S->haveCarrier = true;
        std::copy(others, others + no, S->list);
        S->numPulsesOut = no;
        pdLog(ctx, PD_LOG_PROC, "CW%u pieces=%d", d->Nr, nPieces);
    }
}

// Needs the cwSwitch set by pdCwDetect. It adds up the time of the pulses with nearly the same
// noise edges as the longest one, which counts itself, and answers whether they fill more than
// about seven eighths of Tvalid.
bool pdPass5Wanted(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    if (!S->cwSwitch || S->numPulsesOut < 2)
        return false;
    const pdRawPulse_t* L = S->list[0];
    for (int i = 1; i < S->numPulsesOut; ++i)
        if (pdDur(S->list[i]) > pdDur(L))
            L = S->list[i];
    int64_t sum = 0;
    for (int i = 0; i < S->numPulsesOut; ++i) {
        const pdRawPulse_t* p = S->list[i];
        // The left edge may differ by 28 bins of 128, the right edge by 20.
        if (std::abs(p->nfLPE - L->nfLPE) <= 3584 && std::abs(p->nfRPE - L->nfRPE) <= 2560)
            sum += pdDur(p);
    }
    const int64_t T = S->Tvalid;
    // Seven eighths as a sum of three truncated parts: for T = 800000 this is 100000 + 200000 +
    // 400000 = 700000.
    return sum > T / 8 + T / 4 + T / 2;
}

// Each pulse that starts early proposes a band, and the one holding the most pulse time wins. Its
// limits stay in domLo and domHi for pdStartContinuation. The merge passes then run on the band's
// pulses alone, after which the others and a carrier found by pdCwDetect return to the list.
void pdDominantBand(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    int64_t bestSum = -1;
    int32_t lo = 0, hi = 0;
    for (int i = 0; i < S->numPulsesOut; ++i) {
        const pdRawPulse_t* c = S->list[i];
        if (c->timeStart >= 20000)
            continue;
        // The proposed band is the pulse widened by 15 bins on each side. The pulse always lies
        // inside it, so setLo and setHi hold real edges once the inner loop is done.
        const int32_t l = c->nfLPE - 1920, r = c->nfRPE + 1920;
        int64_t sum = 0;
        int32_t setLo = INT32_MAX, setHi = INT32_MIN;
        for (int k = 0; k < S->numPulsesOut; ++k) {
            const pdRawPulse_t* p = S->list[k];
            if (p->nfLPE > l && p->nfRPE < r) {
                sum += pdDur(p);
                setLo = std::min<int32_t>(setLo, p->nfLPE);
                setHi = std::max<int32_t>(setHi, p->nfRPE);
            }
        }
        // Equal sums keep the band proposed first.
        if (sum > bestSum) {
            bestSum = sum;
            lo = setLo;
            hi = setHi;
        }
    }
    S->domLo = static_cast<int16_t>(lo);
    S->domHi = static_cast<int16_t>(hi);

    // Merge inside the band apart from the rest.
    pdRawPulse_t** aside = S->scratch[1];
    // Pulses outside the band wait in scratch[1] while the merge passes run, so those passes must
    // leave that array alone. Without an early pulse bestSum is still -1 and nothing is set aside.
    int na = 0;
    if (bestSum >= 0) {
        int n = 0;
        for (int i = 0; i < S->numPulsesOut; ++i) {
            pdRawPulse_t* p = S->list[i];
            if (p->nfLPE <= lo - 1920 || p->nfRPE >= hi + 1920)
                aside[na++] = p;
            else
                S->list[n++] = p;
        }
        S->numPulsesOut = n;
    }
    pdMergePass(ctx, 0, 5, true, -7936);
    pdMergePass(ctx, 2, 5, true, -7936);
    pdMergePass(ctx, 4, 5, true, S->NF);
    bool type3 = false, allNear = S->numFbb > 0;
    const int32_t near = (ctx->d->DecRate + 4) * 256;
    for (int i = 0; i < S->numFbb; ++i) {
        type3 = type3 || S->fbb[i].type == 3;
        const int32_t l = S->fbb[i].lpe * 128, r = S->fbb[i].rpe * 128;
        // An entry's left edge may lie at most `near` below the band and its right edge at most
        // `near` above it; an entry reaching less far always fits. DecRate 1 gives near = 1280.
        // Without entries allNear is false from the start.
        allNear = allNear && (l > lo || std::abs(l - lo) <= near) && (r < hi || std::abs(r - hi) <= near);
    }
    int64_t total = 0;
    for (int i = 0; i < S->numPulsesOut; ++i)
        total += pdDur(S->list[i]);
    if (type3 && allNear && total > 98000)
        pdMergePass(ctx, 7, 5, true, -7936);
    for (int i = 0; i < na; ++i)
        S->list[S->numPulsesOut++] = aside[i];
    if (S->haveCarrier) {
        // The list now points into S->carrier, which must keep its value as long as the list is
        // used. Clearing the flag keeps a second call from adding it again.
        S->list[S->numPulsesOut++] = &S->carrier;
        S->haveCarrier = false;
    }
    pdSortByTime(ctx, S->list, S->numPulsesOut);
}

// When pulses of the chosen fixed-band entry fill almost all the valid time, they are replaced by
// one pulse lasting the whole dwell. All tests come before the first write, so a false result
// leaves the list and its pulses unchanged.
bool pdFbbOccupancy(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    const pdDwell_t* d = ctx->d;
    if (!S->fbbBand || S->numPulsesOut <= 1)
        return false;
    const pdFbb_t& E = S->fbb[S->fbbIndex];
    const int32_t lo = S->fbbLo, hi = S->fbbHi, tol = 4 * S->tol.Tol1;
    pdRawPulse_t** mem = S->scratch[0];
    pdRawPulse_t** oth = S->scratch[1];
    int nm, no;
    // As in the collapse: a piece under half the sender's own band is another sender inside it (an
    // oven's swept carrier). Folded into the sender's pulse, its chirp would lose its pieces.
    const int32_t own = S->fbbPr - S->fbbPl;
    split(S, [&](const pdRawPulse_t* p) {
        if (2 * (int32_t(p->nfRPE) - p->nfLPE) < own || pdReachesOut(p, lo, hi))
            return false;
        // A member either lies in the band within the tolerance or crosses one of its two limits.
        return (p->nfLPE > lo - tol && p->nfRPE < hi + tol) || (p->nfLPE < lo && p->nfRPE > lo) || (p->nfLPE < hi && p->nfRPE > hi);
    }, mem, &nm, oth, &no);
    // Counts overlapping time once and relies on the list being ordered by start. Pulses 0 to 1000
    // and 800 to 1500 give 1000 + 500 = 1500. The start value of -500 lets a pulse at time 0 count
    // in full.
    int64_t cover = 0, prevEnd = -500;
    for (int i = 0; i < nm; ++i) {
        if (mem[i]->timeStart > prevEnd)
            cover += pdDur(mem[i]);
        else if (mem[i]->timeEnd > prevEnd)
            cover += mem[i]->timeEnd - prevEnd;
        prevEnd = mem[i]->timeEnd;
    }
    // More than fifteen sixteenths must be covered: with Tvalid = 160000 the members need over
    // 150000 ticks.
    if (nm < 2 || cover <= S->Tvalid - S->Tvalid / 16)
        return false;
    const int32_t last = d->nRer - 1;
    // The walk starts after the event that belongs to the first pulse. If there is none, -1 + 1
    // starts it at event 0. One valid event below -85, in steps of 128, means the band was not
    // occupied throughout.
    int32_t from = S->vetoWalkRan ? 1 : rerIndex(ctx, S->list[0]->timeStart + 128) + 1;
    for (int32_t i = std::max(from, 0); i < last; ++i)
        if (pdRerValid(d->Rer[i]) && (pdRerLevel(d->Rer[i]) >> 7) < -85)
            return false;
    // For type 5, an event close to a member's end whose corrected level is at most 640 above the
    // noise shows a real end of transmission. At a RateByte of 160, close means 200 ticks.
    if (E.type == 5) {
        const int32_t near = d->RateByte * 5 / 4;
        for (int i = 0; i < nm; ++i)
            for (int32_t k = 0; k < d->nRer; ++k) {
                const halsRerEvent_t& e = d->Rer[k];
                if (pdRerValid(e) && std::abs(e.Tstmp - mem[i]->timeEnd) <= near &&
                    pdRerLevel(e) + pdRerRef(e) + d->LevelOffset - pdRerNoise(d, e) <= 640)
                    return false;
            }
    }
    // 64 bits are needed: an edge of 32000 over 800000 ticks is already 25600000000.
    int64_t sum[4] = {}, dur = 0;
    for (int i = 0; i < nm; ++i) {
        const int64_t w = pdDur(mem[i]);
        sum[0] += w * mem[i]->nfLPE;
        sum[1] += w * mem[i]->nfRPE;
        sum[2] += w * mem[i]->pkLPE;
        sum[3] += w * mem[i]->pkRPE;
        dur += w;
    }
    if (dur <= 0)
        return false;  // members without duration cover nothing
    int16_t mean[4];
    for (int f = 0; f < 4; ++f)
        mean[f] = static_cast<int16_t>(pdRoundDiv(sum[f], dur));
    // The first member is reused as the result, and the remaining members drop out of the list. It
    // now starts at 0, so it goes to the front.
    pdRawPulse_t* c = mem[0];
    pdCollapse(E, S->fbbMode, mean[0], mean[1], mean[2], mean[3], mem, nm);
    c->timeStart = 0;
    c->timeEnd = d->DwellTime;
    S->list[0] = c;
    std::copy(oth, oth + no, S->list + 1);
    S->numPulsesOut = 1 + no;
    return true;
}

// Adds up how far the pulse sticks out on both sides and compares that with a quarter of the
// band's width. For the band 10000 to 12000, a pulse from 9700 to 12300 sticks out by 600 and
// reaches out, while one from 9800 to 12200 does not.
bool pdReachesOut(const pdRawPulse_t* p, int32_t lo, int32_t hi) {
    const int32_t out = std::max(0, lo - p->nfLPE) + std::max(0, p->nfRPE - hi);
    return 4 * out > hi - lo;
}

// Turns m[0] into the pulse that stands for all n members, so n must be at least 1. The times are
// left to the caller.
void pdCollapse(const pdFbb_t& E, int mode, int32_t nfL, int32_t nfR, int16_t pkL, int16_t pkR, pdRawPulse_t* const* m, int n) {
    pdRawPulse_t* c = m[0];
    int16_t pk = c->PwrPk;
    for (int i = 1; i < n; ++i)
        pk = std::max(pk, m[i]->PwrPk);
    pdSumEnergy(m, n, &c->RefLvl, &c->Energy);
    // Three parts table edge and one part measured edge, since 384 is 3 × 128. With lpe = 100 and
    // nfL = 12400 this is (38400 + 12400) / 4 = 12700. Modes 0 and 1 instead put the left or right
    // edge at the limit of the range, 0 or 255 × 128.
    c->nfLPE = mode == 0 ? int16_t(0) : static_cast<int16_t>((E.lpe * 384 + nfL) / 4);
    c->nfRPE = mode == 1 ? int16_t(0x7F80) : static_cast<int16_t>((E.rpe * 384 + nfR) / 4);
    c->pkLPE = pkL;
    c->pkRPE = pkR;
    c->ExtLPE = c->AvgNfLPE = c->nfLPE;
    c->ExtRPE = c->AvgNfRPE = c->nfRPE;
    c->AvgPkLPE = c->pkLPE;
    c->AvgPkRPE = c->pkRPE;
    c->PwrPk = pk;
    c->Kind = PD_KIND_COLLAPSED;
}

// Takes the pulse at the start of the dwell that fits the expected band best and extends it over
// later gaps, one successor at a time. A gap is bridged only when the reference levels of the
// events show a drop and pdMergeTest agrees.
void pdStartContinuation(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    const pdDwell_t* d = ctx->d;
    if (S->numPulsesOut <= 1)
        return;
    bool fixed = false;
    for (int i = 0; i < S->numFbb; ++i)
        fixed = fixed || S->fbb[i].type == 3 || S->fbb[i].type == 5;
    if (!S->cwSwitch && !fixed)
        return;
    const int32_t lo = fixed && S->fbbBand ? S->fbbLo : S->domLo;
    const int32_t hi = fixed && S->fbbBand ? S->fbbHi : S->domHi;
    pdSortByTime(ctx, S->list, S->numPulsesOut);
    int cur = -1;
    int64_t bestDist = 0;
    // The list was just sorted by start, so the loop can stop at the first pulse after 1000. The
    // distance is the sum of both edge differences from the band.
    for (int i = 0; i < S->numPulsesOut && S->list[i]->timeStart <= 1000; ++i) {
        const int64_t dist = std::abs(S->list[i]->nfLPE - lo) + std::abs(S->list[i]->nfRPE - hi);
        if (cur < 0 || dist < bestDist) {
            cur = i;
            bestDist = dist;
        }
    }
    if (cur < 0)
        return;
    // Each turn either returns or removes one pulse from the list, so the loop ends.
    for (;;) {
        pdRawPulse_t* C = S->list[cur];
        auto overlaps = [C](const pdRawPulse_t* p) { return pdBandsOverlap(C->nfLPE, C->nfRPE, p->nfLPE, p->nfRPE); };
        int n = -1;
        for (int i = 0; i < S->numPulsesOut; ++i) {
            const pdRawPulse_t* p = S->list[i];
            if (i == cur || p->timeStart < C->timeEnd || int64_t(p->timeStart) > int64_t(C->timeEnd) + 20000)
                continue;
            // The first pulse starting within 20000 ticks after C's end is taken for now. An
            // overlapping one replaces it if it does not overlap itself or is narrower.
            if (n < 0)
                n = i;
            else if (overlaps(p) && (!overlaps(S->list[n]) || width(p) > width(S->list[n])))
                n = i;
        }
        if (n < 0)
            return;
        const pdRawPulse_t* N = S->list[n];
        if (!overlaps(N) || width(N) < width(C) / 4)
            return;
        const int32_t iC = rerIndex(ctx, C->timeEnd + 128), iN = rerIndex(ctx, N->timeStart + 128);
        if (iN <= iC)
            return;
        const int32_t refN = pdRerRef(d->Rer[iN]);
        const int32_t upTo = rerIndex(ctx, N->timeStart);
        bool drop = false;
        // Some event from C's end up to N's start must have a reference more than 1280 below the
        // one at N. The event at N must also be no older than 384 ticks before N starts.
        for (int32_t k = iC; k <= upTo && !drop; ++k)
            drop = pdRerRef(d->Rer[k]) < refN - 1280;
        if (!drop || d->Rer[iN].Tstmp < N->timeStart - 384)
            return;
        pdRawPulse_t merged;
        pdRes_t res;
        pdMergeTest(ctx, C, N, &merged, true, &res, 0, 5, 0, false, S->NF);
        if (res.r2 == 0)
            return;
        *S->list[cur] = merged;
        pdListRemoveAt(S->list, &S->numPulsesOut, n);
        // Removing an entry in front of C moved C down by one place.
        if (n < cur)
            --cur;
    }
}

// Works in two steps for each type-1 entry: short pieces are merged into their nearest neighbour
// until a round changes nothing, then pulses that follow each other closely are joined.
void pdFbbType1(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    for (int e = 0; e < S->numFbb; ++e) {
        const pdFbb_t& E = S->fbb[e];
        if (E.type != 1)
            continue;
        const int32_t lo = (E.lpe - 5) * 128, hi = (E.rpe + 5) * 128;
        auto inBand = [lo, hi](const pdRawPulse_t* p) { return p->pkLPE >= lo && p->pkRPE <= hi; };
        // About a fifth of the entry's duration: a dur of 10000 gives 1999.
        const int64_t shortDur = int64_t(E.dur) * 1638 / 8192;
        // Short pieces in the band are given to the pulse they continue.
        for (bool merged = true; merged && S->numPulsesOut > 0;) {
            merged = false;
            pdRawPulse_t** taken = S->scratch[0];
            int nt;
            pdRawPulse_t** rest = S->scratch[1];
            int nr;
            split(S, [&](const pdRawPulse_t* p) { return inBand(p) && pdDur(p) < shortDur; }, taken, &nt, rest, &nr);
            if (nt == 0 || nr == 0)
                break;
            std::copy(rest, rest + nr, S->list);
            S->numPulsesOut = nr;
            for (int t = 0; t < nt; ++t) {
                pdRawPulse_t* x = taken[t];
                int best = -1;
                bool endMatch = false;
                int64_t bestDist = 0;
                for (int i = 0; i < S->numPulsesOut; ++i) {
                    const pdRawPulse_t* p = S->list[i];
                    const int64_t de = std::llabs(int64_t(p->timeEnd) - x->timeStart);
                    const int64_t ds = std::llabs(int64_t(p->timeStart) - x->timeEnd);
                    // A piece can follow a pulse (the pulse's end against its start) or precede it
                    // (the pulse's start against its end). On equal distances the first case wins.
                    if (best < 0 || de < bestDist || (de == bestDist && !endMatch)) {
                        best = i;
                        bestDist = de;
                        endMatch = true;
                    }
                    if (ds < bestDist) {
                        best = i;
                        bestDist = ds;
                        endMatch = false;
                    }
                }
                pdRawPulse_t* partner = S->list[best];
                int changed = 0;
                const int32_t blind = endMatch ? pdRerBlind(ctx, partner->timeEnd, x->timeStart, &changed)
                                               : pdRerBlind(ctx, x->timeEnd, partner->timeStart, &changed);
                pdRawPulse_t out;
                pdRes_t res;
                pdMergeTest(ctx, partner, x, &out, true, &res, blind, 1, 0, true, -7936);
                // A refused piece returns to the list as a pulse of its own and can be the partner
                // of the pieces after it.
                if (res.r1 == 0 || res.r2 == 0) {
                    if (S->numPulsesOut < PD_SLOTS - 1)
                        S->list[S->numPulsesOut++] = x;
                } else {
                    *partner = out;
                    merged = true;
                }
            }
            pdSortByTime(ctx, S->list, S->numPulsesOut);
        }
        // Short pulses followed closely by the next in the band are one transmission.
        pdSortByTime(ctx, S->list, S->numPulsesOut);
        // About 70 percent of the duration and a fifth of sifs: dur = 10000 gives 6999, sifs = 400
        // gives 79.
        const int64_t longDur = int64_t(E.dur) * 5734 / 8192, gapMax = int64_t(E.sifs) * 1638 / 8192;
        int prev = -1;
        for (int i = 0; i < S->numPulsesOut; ++i) {
            pdRawPulse_t* q = S->list[i];
            if (!q || !inBand(q))
                continue;
            if (prev >= 0) {
                pdRawPulse_t* p = S->list[prev];
                if (pdDur(p) < longDur && int64_t(q->timeStart) - p->timeEnd < gapMax && S->numPulsesOut < PD_SLOTS - 1) {
                    pdRawPulse_t out;
                    pdRes_t res;
                    pdMergeTest(ctx, p, q, &out, true, &res, 0, 5, 0, true, -7936);
                    if (res.r1 == 1 && res.r2 == 2) {
                        *p = out;
                        // The slot is only emptied so that the indices i and prev stay valid. prev
                        // still names the grown pulse, which can take in the next one too.
                        S->list[i] = nullptr;
                        continue;
                    }
                }
            }
            prev = i;
        }
        // The empty slots must go before the list is sorted or seen by the next entry.
        S->numPulsesOut = pdListCompact(S->list, S->numPulsesOut);
        pdSortByTime(ctx, S->list, S->numPulsesOut);
    }
}
