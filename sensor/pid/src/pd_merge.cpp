// The pulse merge engine: energies at a common reference level, the four comparators that
// relate two pulses in time and frequency, the numbered merge passes and the list operations.

#include "sensor/pid/src/pd_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sensor/src/dsp/dspldb.h"

namespace {

// `e` scaled by 10^(d / 1280), d <= 0.
uint64_t scaleEnergy(uint64_t e, int32_t d) {
    const smc2aq_lin_t f = smc2aq_DbToLin(d);
    // A zero mantissa means a zero result. Otherwise the product is formed in 128 bits, since a
    // large energy times the mantissa could overflow 64 bits before the shift brings it back down.
    if (f.Mant == 0)
        return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(e) * f.Mant) >> f.Shift);
}

// Testing against UINT64_MAX - b before adding avoids the wrap, so an overflowing sum stays pinned
// at the maximum instead of turning into a small energy.
uint64_t addSat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Energy and reference of a and b at the lower of the two references.
void energyAt(int16_t refA, uint64_t eA, int16_t refB, uint64_t eB, int16_t* ref, uint64_t* e) {
    // The sign of d picks the branch so that scaleEnergy gets an exponent that is zero or
    // negative. With references -1280 and 0, d is -1280, eB counts for a tenth, and the sum is
    // stated at -1280.
    const int32_t d = int32_t(refA) - refB;
    if (d <= 0) {
        *ref = refA;
        *e = addSat(eA, scaleEnergy(eB, d));
    } else {
        *ref = refB;
        *e = addSat(eB, scaleEnergy(eA, -d));
    }
}

// What every comparator derives from a pair: P starts first (the first argument on a tie).
struct Pair {
    const pdRawPulse_t* P;
    const pdRawPulse_t* Q;
    // X1 and X2 measure the overlap of the bands from either side and go negative across a gap;
    // together they equal wP + wQ. a and b tell how far each is from a seam of 128 units.
    int32_t wP, wQ, dL, dR, dPkL, dPkR, X1, X2, a, b;
};

Pair pairOf(const pdRawPulse_t* A, const pdRawPulse_t* B) {
    Pair p;
    // The strict comparison keeps A as P when both start together, so swapping the arguments can
    // change the result for such a pair.
    p.P = B->timeStart < A->timeStart ? B : A;
    p.Q = p.P == A ? B : A;
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    p.wP = P.nfRPE - P.nfLPE;
    p.wQ = Q.nfRPE - Q.nfLPE;
    p.dL = P.nfLPE - Q.nfLPE;
    p.dR = P.nfRPE - Q.nfRPE;
    p.dPkL = P.pkLPE - Q.pkLPE;
    p.dPkR = P.pkRPE - Q.pkRPE;
    p.X1 = P.nfRPE - Q.nfLPE;
    p.X2 = Q.nfRPE - P.nfLPE;
    // Bands that overlap by exactly 128 units score 0, and a gap of 128 units scores 256. A small
    // a means Q joins on above P, a small b that it joins on below.
    p.a = std::abs(p.X1 - 128);
    p.b = std::abs(p.X2 - 128);
    return p;
}

// Agreement of the peak edges within a fixed 128 units is enough even if the noise edges differ by
// more than F.
bool sameBand(const Pair& p, int32_t F) {
    return (std::abs(p.dL) <= F && std::abs(p.dR) <= F) || (std::abs(p.dPkL) <= 128 && std::abs(p.dPkR) <= 128);
}
// Two narrow pulses on the same band can also show a small a or b, because their whole width is
// close to 128; the sameBand test keeps them from counting as neighbours.
bool sideBySide(const Pair& p, int32_t F) { return (p.a <= F || p.b <= F) && !sameBand(p, F); }
bool staggered(const Pair& p) { return (p.dL < 0 && p.X1 >= 0 && p.dR < 0) || (p.dL > 0 && p.X2 >= 0 && p.dR > 0); }
// X's band contains Y's band, widened by F.
bool contains(const pdRawPulse_t& X, const pdRawPulse_t& Y, int32_t F) {
    return X.nfLPE <= Y.nfLPE + F && X.nfRPE >= Y.nfRPE - F;
}
int32_t overlapOf(const Pair& p) {
    return std::min(p.P->nfRPE, p.Q->nfRPE) - std::max(p.P->nfLPE, p.Q->nfLPE);
}
// Bands overlapping by at least half the narrower width, or one inside the other.
bool overlapHalf(const Pair& p) {
    return overlapOf(p) >= std::min(p.wP, p.wQ) / 2 || contains(*p.P, *p.Q, 0) || contains(*p.Q, *p.P, 0);
}

// Pieces of one transmission keep its level: a pair in sequence whose peaks stand more than 10 dB
// apart is another sender taking over the band (a weak link's packet after a strong one's on the
// next hop), not a piece to join.
bool levelStep(const Pair& p) { return std::abs(int32_t(p.P->PwrPk) - p.Q->PwrPk) > 1280; }

// Back and ahead tolerances of a pulse kind.
void kindTol(uint8_t kind, const pdTimeTol_t& T, int32_t* back, int32_t* ahead) {
    // The callers compare these with g, P's end minus Q's start: back is the longest gap allowed
    // after P, ahead the longest overlap in time.
    switch (kind) {
    case 0: *back = T.t4; *ahead = T.t30; break;
    case 3: *back = T.t60; *ahead = T.t30; break;
    case 1: *back = T.t30; *ahead = T.t30; break;
    default: *back = T.t60; *ahead = T.t60; break;
    }
}

// The wide form grows with the two widths and is capped at Tol5; the other is the fixed Tol2.
int32_t freqTol(const pdTol_t& tol, const Pair& p, bool wide) {
    return wide ? pdBinTol(p.wP, p.wQ, tol.Tol5) : tol.Tol2;
}

// Frequency relation of a sequential pair.
int seqR2(const Pair& p, int32_t F) {
    // The codes are 2 for the same band, 3 for a shared left edge, 4 for a shared right edge, 5
    // for containment, 6 for a staggered pair and 0 for no relation. The first match wins, and
    // mergeSequential uses the code to choose which edges to average, so the order of the tests
    // matters.
    const bool l = std::abs(p.dL) <= F, r = std::abs(p.dR) <= F;
    if (sameBand(p, F))
        return 2;
    if (l && !r)
        return 3;
    if (r && !l)
        return 4;
    if (contains(*p.P, *p.Q, F) || contains(*p.Q, *p.P, F))
        return 5;
    return staggered(p) ? 6 : 0;
}

// Both start differences and end differences below a tenth of the summed durations (at most t30).
bool concurrent(const Pair& p, const pdTimeTol_t& T) {
    const int64_t D = int64_t(pdDur(p.P)) + pdDur(p.Q);
    // 819/8192 is close to a tenth, so D = 1000 gives a limit of 100. From 10 * t30 upwards the
    // limit stays at t30. If the durations sum to 0 the limit is 0, and the strict comparisons
    // then reject even identical times.
    const int64_t lim = D < 10 * int64_t(T.t30) ? (D * 819 + 0x1FFF) >> 13 : T.t30;
    return std::abs(int64_t(p.P->timeStart) - p.Q->timeStart) < lim && std::abs(int64_t(p.P->timeEnd) - p.Q->timeEnd) < lim;
}

// Share of x in 256ths: 300 against 100 gives 192. When the sum is not positive both sides count
// equally, which also avoids dividing by zero.
int weight(int64_t x, int64_t y) { return x + y > 0 ? static_cast<int>(pdRoundDiv(256 * x, x + y)) : 128; }

// Merged pulse of two concurrent fragments: times weighted by width, noise edges united, peak
// edges from a pulse 6 dB stronger than the other (else united).
void mergeConcurrent(const Pair& p, pdRawPulse_t* out) {
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const int w = weight(p.wP, p.wQ);
    // Fields not set below keep P's values. The result is built in a local and stored last, so out
    // may point at either input.
    pdRawPulse_t m = P;
    // A larger w pulls both times towards P. With w = 192 and starts of 1000 and 1040, the merged
    // start is 1040 - 40 * 192 / 256 = 1010. The 64-bit difference keeps the multiplication from
    // overflowing.
    m.timeStart = static_cast<int32_t>(Q.timeStart - (int64_t(Q.timeStart) - P.timeStart) * w / 256);
    m.timeEnd = static_cast<int32_t>(Q.timeEnd + (int64_t(P.timeEnd) - Q.timeEnd) * w / 256);
    m.nfLPE = std::min(P.nfLPE, Q.nfLPE);
    m.AvgNfLPE = std::min(P.AvgNfLPE, Q.AvgNfLPE);
    m.ExtLPE = std::min(P.ExtLPE, Q.ExtLPE);
    m.nfRPE = std::max(P.nfRPE, Q.nfRPE);
    m.AvgNfRPE = std::max(P.AvgNfRPE, Q.AvgNfRPE);
    m.ExtRPE = std::max(P.ExtRPE, Q.ExtRPE);
    const pdRawPulse_t* strong = P.PwrPk >= Q.PwrPk + 768 ? &P : Q.PwrPk >= P.PwrPk + 768 ? &Q : nullptr;
    if (strong) {
        m.pkLPE = strong->pkLPE;
        m.pkRPE = strong->pkRPE;
        m.AvgPkLPE = strong->AvgPkLPE;
        m.AvgPkRPE = strong->AvgPkRPE;
    } else {
        m.pkLPE = std::min(P.pkLPE, Q.pkLPE);
        m.pkRPE = std::max(P.pkRPE, Q.pkRPE);
        m.AvgPkLPE = std::min(P.AvgPkLPE, Q.AvgPkLPE);
        m.AvgPkRPE = std::max(P.AvgPkRPE, Q.AvgPkRPE);
    }
    m.PwrPk = std::max(P.PwrPk, Q.PwrPk);
    pdEnergyAdd(&P, &Q, &m);
    // The kind comes from the pulse that ends last, P on a tie. It matters later, because kindTol
    // uses it to decide what may follow this pulse.
    m.Kind = P.timeEnd < Q.timeEnd ? Q.Kind : P.Kind;
    m.id = P.id;
    *out = m;
}

// Merged pulse of two consecutive pieces: edges by the frequency relation, duration-weighted.
void mergeSequential(const Pair& p, int r2, bool unite, pdRawPulse_t* out) {
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const int64_t dP = pdDur(&P), dQ = pdDur(&Q);
    const int w = weight(dP, dQ);
    // Peak edges each pulse contributes: a short pulse (256 ticks or less) gives its noise
    // edges when both are short, the long one's peak edges when only it is short.
    const bool sP = dP <= 256, sQ = dQ <= 256;
    // When just one pulse is short, both sides end up carrying the long pulse's peak edges, so the
    // short one contributes none of its own.
    int32_t pkLP = P.pkLPE, pkRP = P.pkRPE, pkLQ = Q.pkLPE, pkRQ = Q.pkRPE;
    if (sP && sQ) {
        pkLP = P.nfLPE; pkRP = P.nfRPE;
        pkLQ = Q.nfLPE; pkRQ = Q.nfRPE;
    } else if (sP) {
        pkLP = Q.pkLPE; pkRP = Q.pkRPE;
    } else if (sQ) {
        pkLQ = P.pkLPE; pkRQ = P.pkRPE;
    }
    pdRawPulse_t m = P;
    // The united form takes the outer envelope of both bands. The branches below average edges
    // instead, which can leave the merged band narrower than the two together.
    if (unite) {
        m.nfLPE = std::min(P.nfLPE, Q.nfLPE);
        m.nfRPE = std::max(P.nfRPE, Q.nfRPE);
        m.pkLPE = static_cast<int16_t>(std::min(pkLP, pkLQ));
        m.pkRPE = static_cast<int16_t>(std::max(pkRP, pkRQ));
    } else if (r2 == 3) {
        // Code 3 means the left edges agree, so they are averaged by duration, while the right
        // edge takes the farther of the two. Code 4 below is the mirror image.
        m.nfLPE = pdWeigh(P.nfLPE, Q.nfLPE, w);
        m.pkLPE = pdWeigh(pkLP, pkLQ, w);
        m.nfRPE = std::max(P.nfRPE, Q.nfRPE);
        m.pkRPE = static_cast<int16_t>(std::max(pkRP, pkRQ));
    } else if (r2 == 4) {
        m.nfLPE = std::min(P.nfLPE, Q.nfLPE);
        m.pkLPE = static_cast<int16_t>(std::min(pkLP, pkLQ));
        m.nfRPE = pdWeigh(P.nfRPE, Q.nfRPE, w);
        m.pkRPE = pdWeigh(pkRP, pkRQ, w);
    } else {
        // Codes 2, 5 and 6 arrive here when unite is false. Code 0 does not, because the callers
        // merge only on a non-zero relation.
        m.nfLPE = pdWeigh(P.nfLPE, Q.nfLPE, w);
        m.nfRPE = pdWeigh(P.nfRPE, Q.nfRPE, w);
        m.pkLPE = pdWeigh(pkLP, pkLQ, w);
        m.pkRPE = pdWeigh(pkRP, pkRQ, w);
    }
    m.timeStart = P.timeStart;
    m.timeEnd = Q.timeEnd;
    m.AvgNfLPE = pdWeigh(P.AvgNfLPE, Q.AvgNfLPE, w);
    m.AvgNfRPE = pdWeigh(P.AvgNfRPE, Q.AvgNfRPE, w);
    m.AvgPkLPE = pdWeigh(P.AvgPkLPE, Q.AvgPkLPE, w);
    m.AvgPkRPE = pdWeigh(P.AvgPkRPE, Q.AvgPkRPE, w);
    m.ExtLPE = std::min(P.ExtLPE, Q.ExtLPE);
    m.ExtRPE = std::max(P.ExtRPE, Q.ExtRPE);
    m.PwrPk = std::max(P.PwrPk, Q.PwrPk);
    pdEnergyAdd(&P, &Q, &m);
    if (m.nfLPE < 0)
        m.nfLPE = 0;
    // The merged pulse goes on under the earlier pulse's id, so a later lookup by Q's id will not
    // find it.
    m.id = P.id;
    *out = m;
}

// Containment: one pulse absorbs the other. `halfEnough` lets a staggered overlap of exactly
// half the spanned pulse's width count (the gap comparator).
void containment(pdCtx_t* ctx, const Pair& p, pdRawPulse_t* out, bool apply, pdRes_t* res, bool halfEnough) {
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const int32_t Tol1 = ctx->S->tol.Tol1;
    // Both must be non-negative for the bands to meet at all; a pair separated in frequency is
    // left with res as the caller reset it.
    if (p.X1 < 0 || p.X2 < 0)
        return;
    // X is the overlap on the side where the bands are staggered: X1 when P lies lower, X2 when Q
    // does.
    const int64_t X = p.dL < 0 ? p.X1 : p.X2;
    const pdRawPulse_t* absorber = nullptr;
    if (Q.timeEnd > P.timeEnd) {
        // Here Q outlasts P, so the two overlap only partly in time. The shorter pulse S can be
        // absorbed by the longer L; on equal durations S is P.
        const pdRawPulse_t& S = pdDur(&Q) < pdDur(&P) ? Q : P;
        const pdRawPulse_t& L = &S == &Q ? P : Q;
        const int64_t D = pdDur(&S), W = S.nfRPE - S.nfLPE;
        const int64_t ov = int64_t(P.timeEnd) - Q.timeStart;
        int64_t ovs = ov, Ds = D;
        // The overlap must reach 65 percent of the shorter duration: 6500 of 10000 passes, 6499
        // does not. Long overlaps are compared in units of 65536 ticks, so the threshold is
        // coarser there.
        if (ov > 65536) {
            ovs /= 65536;
            Ds /= 65536;
        }
        if (ov <= 0 || ovs * 100 < Ds * 65)
            return;
        const bool half = ov >= D / 2;
        // The longer pulse absorbs even when the shorter one's band is the wider. For a staggered
        // pair, the shared fractions of S's width and duration must add up to 1.5: W = 1000, X =
        // 800, D = 10000 and ov = 7000 give 0.8 + 0.7, which just passes.
        if (S.nfLPE >= L.nfLPE - Tol1 && S.nfRPE <= L.nfRPE + Tol1 && half)
            absorber = &L;
        else if (S.nfLPE == L.nfLPE && half && L.nfRPE >= S.nfRPE)
            absorber = &L;
        else if (S.nfLPE <= L.nfLPE && S.nfRPE >= L.nfRPE && half)
            absorber = &L;
        else if (staggered(p) && 2 * (D * X + W * ov) >= 3 * W * D)
            absorber = &L;
    } else {
        // P lasts at least as long as Q, so Q lies within it in time and only P can absorb. With
        // wQ = 1000, a staggered overlap of 501 is enough, while 500 needs halfEnough.
        if (P.nfLPE <= Q.nfLPE + Tol1 && P.nfRPE >= Q.nfRPE - Tol1)
            absorber = &P;
        else if (Q.nfLPE < P.nfLPE && Q.nfRPE >= P.nfRPE)
            absorber = &P;
        else if (staggered(p) && (X > p.wQ / 2 || (halfEnough && X == p.wQ / 2)))
            absorber = &P;
    }
    if (!absorber)
        return;
    // The relation is reported before apply is checked, so a caller can probe a pair without
    // getting a merged pulse.
    res->r1 = res->r2 = 5;
    if (!apply)
        return;
    // The absorber keeps its own id, kind, times and noise and peak edges. It may be Q, so unlike
    // the other merges this one can carry on the later pulse's id.
    pdRawPulse_t m = *absorber;
    m.ExtLPE = std::min(P.ExtLPE, Q.ExtLPE);
    m.ExtRPE = std::max(P.ExtRPE, Q.ExtRPE);
    m.PwrPk = std::max(P.PwrPk, Q.PwrPk);
    pdEnergyAdd(&P, &Q, &m);
    *out = m;
}

const pdTimeTol_t& timeSet(pdCtx_t* ctx, bool alt) { return alt ? ctx->S->tol.alt : ctx->S->tol.norm; }

// Stable merge sort of a pointer list with the store's sort area.
template <typename Less>
void stableSort(pdCtx_t* ctx, pdRawPulse_t** list, int n, Less less) {
    if (n < 2)
        return;
    // Runs already in order cost one pass: most lists arrive nearly sorted.
    bool sorted = true;
    // A strict less also accepts equal neighbours as ordered, in line with the stability of the
    // sort.
    for (int i = 1; i < n && sorted; ++i)
        sorted = !less(list[i], list[i - 1]);
    if (sorted)
        return;
    // The sort overwrites scratch[3], so nothing held there survives a call, and the area must
    // have room for n pointers.
    pdRawPulse_t** tmp = ctx->S->scratch[3];
    pdRawPulse_t** src = list;
    pdRawPulse_t** dst = tmp;
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            // The right run is taken only when strictly less, so equal elements keep their order.
            // For n = 5 the runs are cut at n and merged at widths 1, 2 and 4.
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
            while (i < mid)
                dst[k++] = src[i++];
            while (j < hi)
                dst[k++] = src[j++];
        }
        std::swap(src, dst);
    }
    // After an odd number of passes the sorted result lies in the scratch area and must be copied
    // back; n = 5 takes three passes and ends there.
    if (src != list)
        std::copy(src, src + n, list);
}

}  // namespace

namespace {

template <typename T>
void addEnergies(const T* a, const T* b, T* out) {
    // Locals hold the sum until both inputs have been read, so out may be a or b.
    int16_t ref;
    uint64_t e;
    energyAt(a->RefLvl, a->Energy, b->RefLvl, b->Energy, &ref, &e);
    out->RefLvl = ref;
    out->Energy = e;
}

}  // namespace

// Writes only RefLvl and Energy; the merge functions set the other fields themselves.
void pdEnergyAdd(const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out) { addEnergies(a, b, out); }

void pdChirpEnergyAdd(const pdChirp_t* a, const pdChirp_t* b, pdChirp_t* out) { addEnergies(a, b, out); }

void pdSumEnergy(pdRawPulse_t* const* list, int n, int16_t* refLvl, uint64_t* energy) {
    // An empty list yields level 0 and energy 0. Otherwise the sum ends at the lowest reference in
    // the list, as each step keeps the lower one.
    int16_t ref = n > 0 ? list[0]->RefLvl : 0;
    uint64_t e = n > 0 ? list[0]->Energy : 0;
    for (int i = 1; i < n; ++i)
        energyAt(ref, e, list[i]->RefLvl, list[i]->Energy, &ref, &e);
    *refLvl = ref;
    *energy = e;
}

int32_t pdBinTol(int32_t wA, int32_t wB, int32_t cap) {
    // A tenth of the summed widths, rounded up to a multiple of 128: a sum of 10000 gives 8 << 7 =
    // 1024. The floor of 512 is applied before the cap, so a cap below 512 wins.
    const int64_t t = ((int64_t(wA) + wB) * 819 + 0xFFFFB) >> 20 << 7;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(t, 512), cap));
}

bool pdBandsOverlap(int32_t l1, int32_t r1, int32_t l2, int32_t r2) {
    // Bands that merely touch at an edge are not rejected here.
    if (l1 > r2 || l2 > r1)
        return false;
    if ((l1 <= l2 && r1 >= r2) || (l2 <= l1 && r2 >= r1))
        return true;
    const int32_t narrow = std::min(r1 - l1, r2 - l2);
    return narrow <= 0 || 2 * narrow >= r2 - l1;
}

// The four comparators share one signature so that pdMergePass can call them through one pointer;
// unused parameters are unnamed. Each resets res first and writes out only when apply is set and a
// merge applies, so the caller must check res before reading out.
void pdMergeTestAdj(pdCtx_t* ctx, const pdRawPulse_t* A, const pdRawPulse_t* B, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int, int, bool alt, int16_t) {
    *res = {};
    const Pair p = pairOf(A, B);
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const pdTol_t& tol = ctx->S->tol;
    const pdTimeTol_t& T = timeSet(ctx, alt);
    int32_t back, ahead;
    kindTol(P.Kind, T, &back, &ahead);
    // A positive g is an overlap in time, a negative one a gap. Blind time counts towards P's end
    // except for kinds 0 and 3.
    const int64_t g = int64_t(P.timeEnd) - Q.timeStart + ((P.Kind == 0 || P.Kind == 3) ? 0 : blind);
    const int32_t F = freqTol(tol, p, P.Kind == PD_KIND_COLLAPSED);
    const int32_t near = tol.Tol5 + tol.Tol5 / 2;
    const bool together = std::abs(int64_t(P.timeStart) - Q.timeStart) < 512 && std::abs(int64_t(P.timeEnd) - Q.timeEnd) < 512;
    // Pulses that start and end within 512 ticks of each other are joined across a small frequency
    // gap here, before the sequence test below could turn them away.
    if (together && ((Q.nfLPE > P.nfRPE && p.a <= near) || (P.nfLPE > Q.nfRPE && p.b <= near))) {
        res->r1 = 2;
        res->r2 = 1;
        if (apply)
            mergeConcurrent(p, out);
        return;
    }
    const bool seq = (-back <= g && g <= 0) || (0 <= g && g <= ahead);
    // A pair in sequence that shares a band, or does not adjoin in frequency, is no concurrent
    // pair and is left to the sequential comparators.
    if (seq && ((p.a > F && p.b > F) || sameBand(p, F)))
        return;
    if (!concurrent(p, T))
        return;
    res->r1 = 2;
    res->r2 = (p.a <= tol.Tol4 || p.b <= tol.Tol4) ? 1 : staggered(p) ? 6 : 0;
    if (apply && res->r2)
        mergeConcurrent(p, out);
}

void pdMergeTestSeq(pdCtx_t* ctx, const pdRawPulse_t* A, const pdRawPulse_t* B, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int, int, bool alt, int16_t) {
    *res = {};
    const Pair p = pairOf(A, B);
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const pdTimeTol_t& T = timeSet(ctx, alt);
    // Blind time shortens the gap: P ending at 10000, Q starting at 12100 and a blind of 2000 give
    // g = -100.
    const int64_t g = int64_t(P.timeEnd) - Q.timeStart + blind;
    if (g < -T.t60)
        return;
    int32_t back, ahead;
    kindTol(P.Kind, T, &back, &ahead);
    if (!((-back <= g && g <= 0) || (0 <= g && g <= ahead)))
        return;
    const int32_t F = freqTol(ctx->S->tol, p, P.Kind == PD_KIND_COLLAPSED);
    // Neighbours in frequency are refused here, since this comparator joins pieces that follow
    // each other on related bands.
    if (sideBySide(p, F) || levelStep(p))
        return;
    res->r1 = 1;
    res->r2 = seqR2(p, F);
    if (apply && res->r2) {
        mergeSequential(p, res->r2, P.Kind == PD_KIND_COLLAPSED && (res->r2 == 5 || res->r2 == 6), out);
        // Q's kind is taken only when its band lies wholly above P's.
        out->Kind = P.nfRPE < Q.nfLPE ? Q.Kind : P.Kind;
    }
}

void pdMergeTestGap(pdCtx_t* ctx, const pdRawPulse_t* A, const pdRawPulse_t* B, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int mode, int variant, bool alt, int16_t level) {
    *res = {};
    const Pair p = pairOf(A, B);
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const pdTol_t& tol = ctx->S->tol;
    const pdTimeTol_t& T = timeSet(ctx, alt);
    const int64_t g = int64_t(P.timeEnd) - Q.timeStart + blind;
    if (variant != 4 && g < -T.t60)
        return;
    int32_t back, ahead;
    if (variant == 4) {
        back = tol.t30b;
        ahead = T.t60;
    } else {
        kindTol(P.Kind, T, &back, &ahead);
        // Two narrow pulses, the first less than 12 dB above level and the second at or below
        // -6401, may be separated by up to t40 instead of the short t4 that kind 0 gets.
        if (P.Kind == 0 && p.wP <= 895 && p.wQ <= 895 && P.PwrPk < level + 1536 && Q.PwrPk <= -6401)
            back = T.t40;
    }
    const int32_t F = freqTol(tol, p, variant == 4 || P.Kind == PD_KIND_COLLAPSED);
    const bool sbs = sideBySide(p, F);
    bool seq;
    // Mode 0 limits the overlap to ahead. The other mode allows a longer one, provided Q starts at
    // least blind after P's start, ends no earlier than P and is not its neighbour in frequency.
    if (mode == 0)
        seq = (0 <= g && g <= ahead) || (-back <= g && g <= 0);
    else
        seq = (-back <= g && g <= 0) ||
              (!sbs && g >= 0 && int64_t(Q.timeStart) >= int64_t(P.timeStart) + blind && Q.timeEnd >= P.timeEnd);
    // In mode 1 a neighbouring pair still counts as a sequence if one band is narrower than F and
    // they overlap by half; its edges are then united.
    const bool related = mode == 1 && sbs && std::min(p.wP, p.wQ) < F && overlapHalf(p);
    if (seq && (!sbs || related) && !levelStep(p)) {
        res->r1 = 1;
        res->r2 = seqR2(p, F);
        if (apply && res->r2) {
            const bool unite = (P.Kind == PD_KIND_COLLAPSED && (res->r2 == 5 || res->r2 == 6)) ||
                               (related && res->r2 >= 2 && res->r2 <= 6);
            mergeSequential(p, res->r2, unite, out);
            out->Kind = P.nfRPE < Q.nfLPE ? Q.Kind : P.Kind;
        }
        return;
    }
    // Pairs that failed the sequence test, including those refused for a level step, can still be
    // absorbed.
    containment(ctx, p, out, apply, res, true);
}

void pdMergeTest(pdCtx_t* ctx, const pdRawPulse_t* A, const pdRawPulse_t* B, pdRawPulse_t* out, bool apply,
                 pdRes_t* res, int32_t blind, int mode, int, bool alt, int16_t) {
    *res = {};
    const Pair p = pairOf(A, B);
    const pdRawPulse_t& P = *p.P;
    const pdRawPulse_t& Q = *p.Q;
    const pdTol_t& tol = ctx->S->tol;
    const pdTimeTol_t& T = timeSet(ctx, alt);
    if (mode != 4 && mode != 5 && int64_t(Q.timeStart) - P.timeEnd > T.t60)
        return;
    if (mode == 3) {
        // Mode 3 drops a weak sliver at the edge of a strong pulse: Q is at least 8 dB weaker, at
        // most a fifth as wide, ends no later than P and reaches out on one side by less than a
        // quarter of P's width. For P at 10000..20000, Q at 8000..9500 reaches out 2000 of the
        // allowed 2500. P is returned unchanged, without Q's energy.
        const int32_t quarter = p.wP / 4;
        const bool leftOut = Q.nfLPE < P.nfLPE && Q.nfRPE <= P.nfRPE && P.nfLPE - Q.nfLPE < quarter;
        const bool rightOut = Q.nfRPE > P.nfRPE && Q.nfLPE >= P.nfLPE && Q.nfRPE - P.nfRPE < quarter;
        if (P.PwrPk >= Q.PwrPk + 1024 && P.timeEnd >= Q.timeEnd && int64_t(p.wP) >= 5 * int64_t(p.wQ) && (leftOut || rightOut)) {
            res->r1 = 2;
            res->r2 = 0;
            if (apply)
                *out = P;
        }
        return;
    }
    const int32_t F = freqTol(tol, p, mode == 4 || P.Kind == PD_KIND_COLLAPSED);
    int32_t back = T.t9000, ahead = 0;
    int32_t b = blind;
    if (mode != 4) {
        kindTol(P.Kind, T, &back, &ahead);
        if (P.Kind == 0 || P.Kind == 3)
            b = 0;
    }
    const int64_t g = int64_t(P.timeEnd) - Q.timeStart + b;
    bool seq = false;
    switch (mode) {
    case 0: seq = (0 <= g && g <= ahead) || (-back <= g && g <= 0); break;
    // Mode 4 bridges gaps up to t9000, and accepts an overlap up to t40 if Q ends after P.
    case 4: seq = (int64_t(Q.timeStart) >= int64_t(P.timeEnd) - T.t40 && Q.timeEnd > P.timeEnd) || (-T.t9000 <= g && g <= 0); break;
    case 5: seq = true; break;
    case 1:
        seq = (g >= 0 && int64_t(Q.timeStart) >= int64_t(P.timeStart) + b && Q.timeEnd >= P.timeEnd) || (-back <= g && g <= 0);
        break;
    default: break;
    }
    const bool ovHalf = overlapHalf(p);
    if (seq && mode != 5 && sideBySide(p, F) && (mode != 1 || !ovHalf))
        seq = false;  // tested as concurrent instead
    if (seq && mode != 5 && levelStep(p))
        seq = false;
    // The relations are tried in the order sequential, concurrent, containment. A pair in sequence
    // returns here even with r2 = 0, so the later tests do not get a second try at it.
    if (seq) {
        res->r1 = 1;
        res->r2 = seqR2(p, F);
        if (apply && res->r2) {
            const bool unite = (P.Kind == PD_KIND_COLLAPSED && (res->r2 == 5 || res->r2 == 6)) ||
                               (mode == 1 && ovHalf && res->r2 >= 2 && res->r2 <= 6);
            mergeSequential(p, res->r2, unite, out);
            out->Kind = P.timeEnd < Q.timeEnd ? Q.Kind : P.Kind;
        }
        return;
    }
    if (mode != 5 && concurrent(p, T)) {
        res->r1 = 2;
        res->r2 = (p.a <= tol.Tol4 || p.b <= tol.Tol4) ? 1 : staggered(p) ? 6 : 0;
        if (apply && res->r2)
            mergeConcurrent(p, out);
        return;
    }
    containment(ctx, p, out, apply, res, false);
}

namespace {

using Comparator = void (*)(pdCtx_t*, const pdRawPulse_t*, const pdRawPulse_t*, pdRawPulse_t*, bool, pdRes_t*, int32_t,
                            int, int, bool, int16_t);

// Each pass takes only the relations it is meant for. The check also guards the merged pulse,
// which a comparator leaves unwritten when it finds no merge; code 2/0 is accepted only in pass 8,
// where mode 3 has written it.
bool accepted(int pass, const pdRes_t& r) {
    switch (pass) {
    case 0: return r.r1 == 2 && (r.r2 == 1 || r.r2 == 6);
    case 2: return r.r1 == 1 && r.r2 == 2;
    case 4:
    case 5:
    case 9: return (r.r1 == 1 && r.r2 != 0) || (r.r1 == 5 && r.r2 == 5);
    case 6: return (r.r1 == 2 && r.r2 == 1) || (r.r1 == 5 && r.r2 == 5);
    case 7: return (r.r1 == 1 && r.r2 >= 2 && r.r2 <= 6) || (r.r1 == 5 && r.r2 == 5);
    case 8: return r.r1 == 2 && r.r2 == 0;
    default: return false;
    }
}

// A narrow transmission standing well over a wide one (a swept carrier inside or beside a spread
// sender) is another sender: its pieces are no fragment of the wide one and must reach the chirp
// search and the classifiers on their own.
bool ridesOver(const pdRawPulse_t& n, const pdRawPulse_t& w) {
    // Widths come from the peak edges, and the narrow one may be at most a quarter of the wide
    // one. The logarithm turns the width ratio into 1/128 dB: at 1000 against 10000 it adds 1280,
    // so the narrow pulse qualifies even with a peak 128 (1 dB) lower.
    const int32_t wn = n.pkRPE - n.pkLPE, ww = w.pkRPE - w.pkLPE;
    if (wn <= 0 || 4 * wn > ww)
        return false;
    // Its peak power a bin at least 9 dB over the wide one's.
    return int32_t(n.PwrPk) - w.PwrPk + std::lround(1280 * std::log10(double(ww) / wn)) >= 1152;
}

}  // namespace

bool pdApart(const pdRawPulse_t* A, const pdRawPulse_t* B) { return ridesOver(*A, *B) || ridesOver(*B, *A); }

void pdMergePass(pdCtx_t* ctx, int pass, int lookAhead, bool apply, int16_t level) {
    if (pass != 0 && pass != 2 && (pass < 4 || pass > 9))
        pdFatal(ctx, __LINE__, "0");
    pdIntrData_t* S = ctx->S;
    pdRawPulse_t** list = S->list;
    const bool repeat = pass == 2 || pass == 4 || pass == 9;
    int quiet = 0;
    for (int iter = 1;; ++iter) {
        const int before = S->numPulsesOut;
        const bool odd = iter & 1;
        // Repeated passes alternate between time order and frequency order, because the look-ahead
        // reaches only near neighbours in the list. Pass 5 runs once, in time order; passes 6 to 8
        // use the order they find.
        if (pass == 0 || ((pass == 2 || pass == 4 || pass == 5 || pass == 9) && (odd || (pass == 2 && iter == 1))))
            pdSortByTime(ctx, list, S->numPulsesOut);
        else if (pass == 2 || pass == 4 || pass == 5 || pass == 9)
            pdSortByFreq(ctx, list, S->numPulsesOut);
        for (int i = 0; i < S->numPulsesOut; ++i) {
            int tried = 0;
            for (int j = i + 1; j < S->numPulsesOut && tried < lookAhead; ++j) {
                const pdRawPulse_t* A = list[i];
                const pdRawPulse_t* B = list[j];
                bool cand = true;
                int32_t blind = 0;
                int mode = 0, variant = 0, changed = 0;
                Comparator cmp = pdMergeTest;
                switch (pass) {
                case 0:
                    cmp = pdMergeTestAdj;
                    break;
                case 2:
                    cmp = pdMergeTestSeq;
                    // Candidates too far apart in time skip the comparator but still use up
                    // look-ahead. Gaps under 2000 ticks are compared with blind = 0.
                    cand = B->timeStart < A->timeStart || int64_t(B->timeStart) <= int64_t(A->timeEnd) + 2400;
                    if (cand && int64_t(B->timeStart) >= int64_t(A->timeEnd) + 2000)
                        blind = pdRerBlind(ctx, A->timeEnd - 128, B->timeStart + 128, &changed);
                    break;
                case 4:
                case 5:
                case 9: {
                    cmp = pdMergeTestGap;
                    variant = pass == 5 ? 4 : 3;
                    const int32_t pad = pass == 9 ? 256 : 128;
                    blind = pdRerBlind(ctx, A->timeEnd - pad, B->timeStart + pad, &changed);
                    // When pdRerBlind sets changed, the stricter mode 0 with its limit on overlap
                    // applies.
                    mode = changed ? 0 : 1;
                    if (pass != 5) {
                        const int64_t reach = 2400 + (pass == 9 ? blind : 0);
                        cand = (B->timeStart > A->timeStart && B->timeStart <= A->timeEnd + reach) ||
                               (B->timeStart <= A->timeStart && A->timeStart <= B->timeEnd + reach);
                    }
                    break;
                }
                case 6:
                    mode = 0;
                    break;
                case 7:
                    blind = pdRerBlind(ctx, A->timeEnd - 128, B->timeStart + 128, &changed);
                    mode = changed ? 0 : 4;
                    break;
                case 8:
                    mode = 3;
                    break;
                default:
                    break;
                }
                if (cand && !pdApart(A, B)) {
                    pdRawPulse_t merged;
                    pdRes_t res;
                    cmp(ctx, A, B, &merged, apply, &res, blind, mode, variant, false, level);
                    // The merged pulse overwrites the storage behind list[i], and only the pointer
                    // to the other pulse leaves the list. Restarting at i + 1 gives candidates
                    // that were refused before another chance against the grown pulse.
                    if (apply && accepted(pass, res)) {
                        *list[i] = merged;
                        pdListRemoveAt(list, &S->numPulsesOut, j);
                        tried = 0;
                        j = i;  // the candidates restart at i + 1
                        continue;
                    }
                }
                ++tried;
            }
        }
        if (!repeat || S->numPulsesOut <= 1)
            break;
        // Two quiet rounds in a row are needed so that both the time order and the frequency order
        // have been tried without a merge. With apply false nothing shrinks, so the loop ends
        // after two rounds.
        quiet = S->numPulsesOut == before ? quiet + 1 : 0;
        if (quiet >= 2)
            break;
    }
}

void pdSortByTime(pdCtx_t* ctx, pdRawPulse_t** list, int n) {
    // pdFindPulseIndex relies on this ascending timeStart order for its binary search.
    stableSort(ctx, list, n, [](const pdRawPulse_t* a, const pdRawPulse_t* b) {
        return a->timeStart != b->timeStart ? a->timeStart < b->timeStart : a->nfLPE < b->nfLPE;
    });
}

void pdSortByFreq(pdCtx_t* ctx, pdRawPulse_t** list, int n) {
    stableSort(ctx, list, n, [](const pdRawPulse_t* a, const pdRawPulse_t* b) {
        return a->pkLPE != b->pkLPE ? a->pkLPE < b->pkLPE : a->timeStart < b->timeStart;
    });
}

void pdSortByPower(pdCtx_t* ctx, pdRawPulse_t** list, int n) {
    // Strongest first; pulses of equal power keep their previous order.
    stableSort(ctx, list, n, [](const pdRawPulse_t* a, const pdRawPulse_t* b) { return a->PwrPk > b->PwrPk; });
}

void pdSortChirps(pdCtx_t* ctx) {
    pdIntrData_t* S = ctx->S;
    std::stable_sort(S->chirpList, S->chirpList + S->numChirps,
                     [](const pdChirp_t* a, const pdChirp_t* b) { return a->timeStart < b->timeStart; });
}

// at must be a valid index. The order of the rest is kept, and the slot past the new end still
// holds an old pointer.
void pdListRemoveAt(pdRawPulse_t** list, int* n, int at) {
    std::copy(list + at + 1, list + *n, list + at);
    --*n;
}

// Null entries are squeezed out in order. The caller must store the returned count, as entries
// beyond it are unspecified.
int pdListCompact(pdRawPulse_t** list, int n) {
    return static_cast<int>(std::remove(list, list + n, nullptr) - list);
}

// Null entries are skipped, so this also works on a list not yet compacted; -1 means the id was
// not found.
int pdListFindId(pdRawPulse_t* const* list, int n, uint16_t id) {
    for (int i = 0; i < n; ++i)
        if (list[i] && list[i]->id == id)
            return i;
    return -1;
}

int pdFindPulseIndex(pdCtx_t* ctx, pdRawPulse_t* const* list, int n, const pdRawPulse_t* pulse) {
    // Finds the first entry with the pulse's start time, then steps through equal starts until the
    // id matches. The list must be in time order and free of nulls. Unlike pdListFindId, a missing
    // pulse is a fatal error.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (list[mid]->timeStart < pulse->timeStart)
            lo = mid + 1;
        else
            hi = mid;
    }
    int imin = lo;
    while (imin < n && list[imin]->timeStart == pulse->timeStart && list[imin]->id != pulse->id)
        ++imin;
    if (imin >= n || list[imin]->id != pulse->id)
        pdFatal(ctx, __LINE__, "pPulseList[imin]->id == pPulse->id");
    return imin;
}

void pdSetTolerances(pdIntrData_t* S, uint8_t rate, uint8_t dec) {
    // Converts to ticks of a quarter unit times rate, rounding down: at rate 80 a value of 30
    // becomes 600 ticks. The lists below fill the struct in declaration order, so reordering its
    // fields would change their meaning.
    auto us = [rate](int32_t v) { return static_cast<int32_t>(int64_t(rate) * v / 4); };
    S->tol.norm = {us(4), us(30), us(40), us(60), us(9000)};
    S->tol.alt = {us(10), us(35), us(45), us(60), us(9000)};
    S->tol.t60b = us(60);
    S->tol.t30b = us(30);
    static constexpr int32_t kTol1[8] = {0, 640, 960, 896, 1024, 1152, 1280, 0};
    // A dec outside 1 to 6 gives 0, which makes the frequency tolerances zero as well. For dec = 2
    // they are 960, 1920, 3840 and 4800.
    const int32_t t1 = dec < 8 ? kTol1[dec] : 0;
    S->tol.Tol1 = t1;
    S->tol.Tol2 = 2 * t1;
    S->tol.Tol4 = 4 * t1;
    S->tol.Tol5 = 5 * t1;
}
