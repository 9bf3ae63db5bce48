// Chirp detection and validation: chains of narrow pulses whose centre moves along a line in
// time become chirp records beside their members; later the remaining pulses must confirm them.

#include "sensor/pid/src/pd_internal.h"

#include <algorithm>
#include <cstdlib>

namespace {

int32_t centre(const pdRawPulse_t* p) { return (int32_t(p->pkLPE) + p->pkRPE) >> 1; }
int32_t noiseCentre(const pdRawPulse_t* p) { return (int32_t(p->nfLPE) + p->nfRPE) >> 1; }
// The sum is formed in 64 bits, as two 32-bit times could overflow.
int32_t midTime(const pdRawPulse_t* p) { return static_cast<int32_t>((int64_t(p->timeStart) + p->timeEnd) >> 1); }
int32_t peakWidth(const pdRawPulse_t* p) { return p->pkRPE - p->pkLPE; }

// The line a candidate is measured against: |c × dt - (t / 128 × dc + B)| <= W × |dt|.
struct Line {
    // The defaults describe a flat line: with dt = 1 and dc = 0 the test becomes |c - B| <= W.
    int64_t dt = 1, dc = 0, B = 0;
    int64_t dev(const pdRawPulse_t* x) const {
        // Summing both times and shifting by 8 gives the middle time in units of 128 ticks. Both
        // sides stay multiplied by dt, so no division is needed.
        return std::llabs(centre(x) * dt - (((int64_t(x->timeStart) + x->timeEnd) >> 8) * dc + B));
    }
    bool within(const pdRawPulse_t* x, int64_t w) const { return dev(x) <= w * std::llabs(dt); }
};

// The chain as it grows, members in growth order; the anchor stands in for members it has not.
struct Chain {
    pdRawPulse_t** m;
    const pdRawPulse_t* anchor = nullptr;
    int n = 0;
    const pdRawPulse_t* at(int back) const { return back < n ? m[n - 1 - back] : anchor; }  // 0 = last
};

// Lays the line through the last two members, the earlier one as E. With fewer than two members,
// or middles less than 128 ticks apart, it is flat at the predicted centre cStar.
Line lineOf(const Chain& c, int32_t cStar) {
    Line l;
    if (c.n < 2) {
        l.B = cStar;
        return l;
    }
    const pdRawPulse_t* x = c.at(0);
    const pdRawPulse_t* y = c.at(1);
    const pdRawPulse_t* E = midTime(x) <= midTime(y) ? x : y;
    const pdRawPulse_t* L = E == x ? y : x;
    const int64_t tE = midTime(E), tL = midTime(L);
    const int64_t dt = (tL - tE) >> 7;
    if (dt == 0) {
        l.B = cStar;
        return l;
    }
    const int64_t cE = centre(E), cL = centre(L);
    l.dt = dt;
    l.dc = cL - cE;
    // B is (cE × tL - cL × tE) / 128, with the division split into 64 and 2. Centres 12800 at 1280
    // and 6400 at 2560 give dt = 10, dc = -6400 and B = 192000; at time 1280 the line yields
    // (-64000 + 192000) / 10 = 12800 again.
    l.B = ((cE >> 6) * tL - (cL >> 6) * tE) >> 1;
    return l;
}

// 16384 is 128 × 128, the middle of the 256 bins. One noise edge within 8 bins of it is enough.
bool nearDc(const pdRawPulse_t* x) { return std::abs(x->nfLPE - 16384) <= 1024 || std::abs(x->nfRPE - 16384) <= 1024; }

// One growth step: the best candidate of the window T[from, to), or -1.
int step(const Chain& c, pdRawPulse_t** T, int from, int to, bool forward) {
    const pdRawPulse_t* A = c.anchor;
    const pdRawPulse_t* last = c.at(0);
    // Extrapolates from the last three members: centres 1000, 1200 and 1400 predict 3 × 200 + 1000
    // = 1600. With one member all three are the anchor, so its own centre is predicted.
    const int32_t cStar = 3 * (centre(c.at(0)) - centre(c.at(1))) + centre(c.at(2));
    const int32_t nStar = 2 * noiseCentre(last) - noiseCentre(A);
    const Line line = lineOf(c, cStar);
    int best = -1;
    int64_t bestDist = 0;
    for (int k = from; k < to; ++k) {
        const pdRawPulse_t* X = T[k];
        if (forward ? X->timeStart < last->timeStart : X->timeStart > last->timeStart)
            continue;
        // Power is compared with the anchor and not with the last member, so it cannot drift along
        // the chain.
        if (std::abs(X->PwrPk - A->PwrPk) > 1280 || std::abs(noiseCentre(X) - nStar) > 12800)
            continue;
        // Mirrored in time when growing forwards: the candidate's start against the last end.
        const int64_t gap = forward ? int64_t(last->timeEnd) - X->timeStart : int64_t(X->timeEnd) - last->timeStart;
        // A positive gap is an overlap, a negative one a hole. Long overlaps are allowed near the
        // line, small gaps of either sign need half the deviation or less, and near the middle of
        // the range a hole may reach 2800. If the last member ends at 50000 and X starts at 50900,
        // the gap is -900 and the first rule can apply.
        const bool ok = (gap >= -1000 && gap <= 14000 && line.within(X, 3840)) || (std::llabs(gap) <= 1600 && line.within(X, 1920)) ||
                        (gap >= -2800 && gap <= 1600 && nearDc(X) && line.within(X, 1920));
        if (ok && (best < 0 || std::llabs(gap) < bestDist)) {
            best = k;
            bestDist = std::llabs(gap);
        }
    }
    return best;
}

void removeCandidate(pdRawPulse_t** cand, int nc, const pdRawPulse_t* p) {
    for (int i = 0; i < nc; ++i)
        if (cand[i] == p) {
            // Emptied instead of closed up, because pdChirpDetect walks this array by index. A
            // pulse already in a chain thus cannot start another.
            cand[i] = nullptr;
            return;
        }
}

// Grows the chain in one direction from window position `pos`.
void grow(Chain& c, pdRawPulse_t** T, int* nT, int pos, pdRawPulse_t** cand, int nc, bool forward) {
    int misses = 0;
    for (;;) {
        const int32_t cStar = 3 * (centre(c.at(0)) - centre(c.at(1))) + centre(c.at(2));
        // The widest peak band expected of a member: the predicted step plus 1152, at most 2048. A
        // step of 500 allows 1652.
        const int32_t window = std::min(std::abs(cStar - centre(c.at(0))) + 1152, 2048);
        const int from = forward ? std::max(0, pos) : std::max(0, pos - 10);
        const int to = forward ? std::min(*nT, pos + 10) : std::min(*nT, pos);
        const int k = step(c, T, from, to, forward);
        if (k < 0)
            return;
        pdRawPulse_t* x = T[k];
        c.m[c.n++] = x;
        // Leaving T keeps a pulse from joining two chains. Position k now holds the pulse after
        // it, so setting pos to k fits both directions: backwards the window ends before k,
        // forwards it begins there.
        pdListRemoveAt(T, nT, k);
        removeCandidate(cand, nc, x);
        pos = k;
        if (peakWidth(x) > window) {
            if (++misses >= 2) {
                // One member that is too wide is tolerated, but two in a row are both taken off
                // and end the growth. Both were added in this call, so the anchor stays. They do
                // not return to T.
                c.n -= 2;
                return;
            }
        } else {
            misses = 0;
        }
    }
}

bool inside(const pdChirp_t& x, const pdChirp_t& y) {
    return x.timeStart >= y.timeStart && x.timeEnd <= y.timeEnd && x.LoEdge >= y.LoEdge && x.HiEdge <= y.HiEdge;
}

// b follows a: starts and ends no earlier, starts within 160000 ticks of a's end and continues
// its last member in frequency and level.
bool follows(const pdChirp_t& a, const pdChirp_t& b) {
    if (b.timeStart < a.timeStart || b.timeEnd < a.timeEnd || int64_t(b.timeStart) - a.timeEnd > 160000)
        return false;
    // The sums are twice the centres, so the limit of 12800 means 6400 between the centres.
    const int32_t sb = b.First->pkLPE + b.First->pkRPE, sa = a.Last->pkLPE + a.Last->pkRPE;
    return std::abs(sb - sa) <= 12800 && std::abs(b.First->PwrPk - a.Last->PwrPk) <= 1408;
}

// a takes b in (b after a when `after`).
void join(pdChirp_t& a, const pdChirp_t& b, bool after) {
    // The durations must be taken before the times change below, as they weight the reference
    // frequency. RefTime and Slope stay those of a.
    const int64_t da = int64_t(a.timeEnd) - a.timeStart, db = int64_t(b.timeEnd) - b.timeStart;
    a.LoEdge = std::min(a.LoEdge, b.LoEdge);
    a.HiEdge = std::max(a.HiEdge, b.HiEdge);
    a.PwrPk = std::max(a.PwrPk, b.PwrPk);
    a.PwrMin = std::min(a.PwrMin, b.PwrMin);
    pdChirpEnergyAdd(&a, &b, &a);
    if (da + db > 0)
        a.RefFreq = static_cast<int32_t>(pdRoundDiv(int64_t(a.RefFreq) * da + int64_t(b.RefFreq) * db, da + db));
    a.Members = static_cast<uint16_t>(a.Members + b.Members);
    a.NoiseLvl = static_cast<int16_t>((int32_t(a.NoiseLvl) + b.NoiseLvl) / 2);
    if (after) {
        a.timeEnd = b.timeEnd;
        a.Last = b.Last;
    } else {
        a.timeStart = b.timeStart;
        a.First = b.First;
        a.id = b.id;
    }
}

uint32_t ticksToUs(pdCtx_t* ctx, uint32_t ticks) {
    if (ctx->env.ticksToUs)
        return ctx->env.ticksToUs(ctx->env.user, ticks);
    const uint32_t rate = ctx->d->RateByte ? ctx->d->RateByte : 160;
    // Rounds to the nearest microsecond. A rate of 160 means 40 ticks each, so 60000 ticks give
    // 1500. A rate of 0 is replaced to avoid dividing by zero.
    return static_cast<uint32_t>((uint64_t(ticks) * 4 + rate / 2) / rate);
}

// A chain of three or more as a swept chirp; false when it has no narrow pair.
bool makeChirp(pdCtx_t* ctx, pdRawPulse_t* const* m, int n, pdChirp_t* c) {
    // The first two adjacent members with peak bands under 1024 fix the reference time and
    // frequency.
    int pair = -1;
    for (int k = 0; k + 1 < n && pair < 0; ++k)
        if (peakWidth(m[k]) < 1024 && peakWidth(m[k + 1]) < 1024)
            pair = k;
    if (pair < 0)
        return false;
    *c = pdChirp_t{};
    c->RefTime = m[pair + 1]->timeStart;
    c->RefFreq = static_cast<int32_t>(pdRoundDiv(int64_t(m[pair + 1]->pkRPE) + m[pair]->pkLPE, 2));
    int64_t sum = 0, count = 0, prev = 0;
    for (int k = 1; k < n; ++k) {
        const int64_t dMid = int64_t(midTime(m[k])) - midTime(m[k - 1]);
        const int64_t dc = centre(m[k]) - centre(m[k - 1]);
        // The sign of the time difference moves to the numerator so that the divisor is positive.
        // Equal middle times count as slope 0.
        const int64_t slope = dMid != 0 ? pdRoundDiv(dc * 128 * (dMid < 0 ? -1 : 1), std::llabs(dMid)) : 0;
        // A slope close to the one before is not counted again: after 100, a slope of 105 differs
        // by 5, which is not above 100 × 1638 / 8192 = 19.
        if (std::llabs(slope - prev) > std::min(slope, prev) * 1638 / 8192) {
            sum += std::llabs(slope);
            ++count;
        }
        prev = slope;
    }
    c->Slope = count ? static_cast<int32_t>(pdRoundDiv(sum, count) >> 8) : 0;
    c->timeStart = m[0]->timeStart;
    c->timeEnd = m[n - 1]->timeEnd;
    c->id = m[0]->id;
    c->Members = static_cast<uint16_t>(n);
    pdSumEnergy(m, n, &c->RefLvl, &c->Energy);
    c->PwrPk = c->PwrMin = m[0]->PwrPk;
    c->LoEdge = m[0]->pkLPE;
    c->HiEdge = m[0]->pkRPE;
    for (int k = 1; k < n; ++k) {
        c->PwrPk = std::max(c->PwrPk, m[k]->PwrPk);
        c->PwrMin = std::min(c->PwrMin, m[k]->PwrPk);
        c->LoEdge = std::min<int32_t>(c->LoEdge, m[k]->pkLPE);
        c->HiEdge = std::max<int32_t>(c->HiEdge, m[k]->pkRPE);
    }
    const halsRerEvent_t* r = pdRerAt(ctx, c->RefTime);
    c->NoiseLvl = r ? static_cast<int16_t>(pdRerNoise(ctx->d, *r) - pdRerRef(*r)) : ctx->d->NoiseLvl;
    c->First = m[0];
    c->Last = m[n - 1];
    c->ChirpKind = 1;
    return true;
}

}  // namespace

// Strong pulses serve as anchors in the order of pdSortByPower, and each grows a chain backwards
// and then forwards in time. The chains become chirps, which are joined where they belong together
// and added to S. All three scratch arrays are in use at once; the main list keeps its pulses.
void pdChirpDetect(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    pdRawPulse_t** T = S->scratch[0];
    int nT = S->numPulsesOut;
    std::copy(S->list, S->list + nT, T);
    pdSortByTime(ctx, T, nT);
    pdRawPulse_t** cand = S->scratch[1];
    int nc = 0;
    for (int i = 0; i < nT; ++i)
        if (int32_t(T[i]->PwrPk) > int32_t(ctx->d->PowOffset) - 10240)
            cand[nc++] = T[i];
    pdSortByPower(ctx, cand, nc);

    pdChirp_t built[PD_MAX_CHIRPS];
    int nb = 0;
    Chain chain{S->scratch[2]};
    for (int ci = 0; ci < nc && nb < PD_MAX_CHIRPS; ++ci) {
        pdRawPulse_t* A = cand[ci];
        if (!A)
            continue;
        cand[ci] = nullptr;
        const int p = pdFindPulseIndex(ctx, T, nT, A);
        pdListRemoveAt(T, &nT, p);
        if (peakWidth(A) >= 2049)
            continue;
        chain.m[0] = A;
        chain.anchor = A;
        chain.n = 1;
        grow(chain, T, &nT, p, cand, nc, false);
        std::reverse(chain.m, chain.m + chain.n);  // time order, the anchor last
        // Growing backwards took pulses out in front of p, so the old position is too high. The
        // window starts a little early, for example at 15 for p = 20 and 4 members, and step()
        // skips pulses that start before the last member.
        grow(chain, T, &nT, std::max(0, p - (chain.n + 1)), cand, nc, true);
        if (chain.n >= 3 && makeChirp(ctx, chain.m, chain.n, &built[nb]))
            ++nb;
    }

    // Joined, nested and continued chirps become one.
    const int before = S->numChirps;
    bool open[PD_MAX_CHIRPS];
    std::fill(open, open + nb, true);
    for (int first = 0; first < nb; ++first) {
        if (!open[first])
            continue;
        open[first] = false;
        pdChirp_t c1 = built[first];
        for (bool changed = true; changed;) {
            changed = false;
            // After each change the search starts again at the first chirp, because the grown c1
            // may now fit one that was passed over.
            for (int k = 0; k < nb && !changed; ++k) {
                if (!open[k])
                    continue;
                const pdChirp_t& c2 = built[k];
                // c2 adds nothing here and is only marked as used below.
                if (inside(c2, c1)) {
                } else if (inside(c1, c2)) {
                    c1 = c2;
                } else if (follows(c1, c2)) {
                    join(c1, c2, true);
                } else if (follows(c2, c1)) {
                    join(c1, c2, false);
                } else {
                    continue;
                }
                open[k] = false;
                changed = true;
            }
        }
        if (c1.timeStart >= c1.timeEnd) {
            // Members without duration at one instant are no sweep (the chip can report them).
            pdLog(ctx, PD_LOG_STATS, "STATS%u chirp without duration dropped", ctx->d->Nr);
            continue;
        }
        S->chirp[S->numChirps] = c1;
        S->chirpList[S->numChirps] = &S->chirp[S->numChirps];
        if (++S->numChirps >= PD_MAX_CHIRPS) {
            const int waiting = static_cast<int>(std::count(open, open + nb, true));
            if (waiting)
                pdLog(ctx, PD_LOG_STATS, "%d chirps dropped", waiting);
            break;
        }
    }

    // Short sweeps are not chirps: every chirp of this call goes unless one lasts 1500 us.
    uint32_t longest = 0;
    for (int k = before; k < S->numChirps && k < PD_MAX_CHIRPS - 1; ++k)
        longest = std::max(longest, ticksToUs(ctx, static_cast<uint32_t>(S->chirp[k].timeEnd - S->chirp[k].timeStart)));
    // At a rate of 160 the limit is 60000 ticks. One long chirp keeps all the new ones; chirps
    // from before this call stay in either case.
    if (longest < 1500)
        S->numChirps = before;
    if (S->numChirps > 0)
        pdLog(ctx, PD_LOG_PROC, "Chirps = %d", S->numChirps);
}

// Keeps a chirp only if the pulse list confirms both its start and its end, possibly through
// different pulses. The kept pointers move to the front of chirpList in their order, while the
// records in S->chirp stay in place.
void pdChirpValidate(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    const int32_t d = ctx->d->DecRate;
    int kept = 0;
    for (int i = 0; i < S->numChirps; ++i) {
        pdChirp_t* c = S->chirpList[i];
        const bool narrow = c->HiEdge - c->LoEdge < d * 1920;
        // Narrow sweeps get a wider search band. With d = 1, edges 20000 and 21000 give the limits
        // 3360 and 35080.
        const int32_t lo = std::max(0, c->LoEdge - d * (narrow ? 16640 : 10240));
        const int32_t hi = c->HiEdge + d * (narrow ? 14080 : 8960);
        bool startOk = false, endOk = false;
        for (int k = 0; k < S->numPulsesOut; ++k) {
            const pdRawPulse_t* p = S->list[k];
            // A pulse spanning nearly all the observed time cancels what was confirmed so far, so
            // only pulses after it in the list count.
            if (std::abs(p->timeStart - S->Tfirst) <= 4672 && std::abs(p->timeEnd - S->Tlast) <= 4672) {
                startOk = endOk = false;
                continue;
            }
            const bool inBand = (p->pkLPE > lo || p->nfLPE > lo) && (p->pkRPE < hi || p->nfRPE < hi);
            if (inBand && std::llabs(int64_t(p->timeStart) - c->timeStart) <= 100000)
                startOk = true;
            if (inBand && std::llabs(int64_t(p->timeEnd) - c->timeEnd) <= 100000)
                endOk = true;
        }
        // The sweep must also keep clear of the ends of the range, within bins 8 to 247.
        const int32_t loBin = (c->LoEdge + 64) >> 7, hiBin = (c->HiEdge - 64) >> 7;
        if (startOk && endOk && hiBin <= 247 && loBin >= 8)
            S->chirpList[kept++] = c;
    }
    S->numChirps = kept;
}
