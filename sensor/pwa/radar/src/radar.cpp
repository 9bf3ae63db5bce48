#include "sensor/pwa/radar/src/radar.h"

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/radar/src/radar_calls.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

#define RADAR_ASSERT(cond)                                  \
    do {                                                    \
        if (!(cond))                                        \
            peFatalError("class2_radar", __LINE__, 0, #cond); \
    } while (0)

static_assert(sizeof(pwa_dfs_t) <= sizeof(dspm_call_t), "pool_L2_CALLS.BlkSize >= sizeof(pwa_dfs_t)");

namespace {

// The held entries seen within `fresh` ticks of `start`, kept in their order.
template <typename Held> void keepFresh(Held* held, int32_t& n, uint64_t start, uint64_t fresh)
{
    int32_t k = 0;
    for (int32_t h = 0; h < n; h++)
        if (held[h].at + fresh >= start && held[h].at <= start + fresh)
            held[k++] = held[h];
    n = k;
}

// The slot a new held entry takes: the next free one, else the oldest.
template <typename Held> int32_t newSlot(Held* held, int32_t& n)
{
    if (n < RADAR_NHELD)
        return n++;
    int32_t slot = 0;
    for (int32_t h = 1; h < n; h++)
        if (held[h].at < held[slot].at)
            slot = h;
    return slot;
}

constexpr int32_t kMinPri = 5600;         // 140 us
constexpr int32_t kMaxPri = 228640;       // 5.716 ms
constexpr int32_t kLongPairMin = 39920;
constexpr int32_t kLongPairMax = 80080;
constexpr int16_t kRssiTol = 384;         // 3 dB
constexpr int kBurstPri = 6;
// What a radar's pulses can be: none is longer than about 100 us, and a radar transmits a small
// part of the time (a few per cent at most). Longer pulses or a larger duty cycle at a constant
// interval are other transmitters (periodic 802.11 frames, say), whatever their pulses' tests say.
constexpr int32_t kMaxPulseTicks = 4400;  // 110 us
constexpr int32_t kMaxDutyPercent = 10;
constexpr uint64_t kChannelHoldUs = 1800000000ull;  // 30 minutes
// The edge zone of a dwell's band, from this far from its centre (1/32768 of half the span): the
// positions of a band are tiled at about nine tenths of the span, so what lies wholly here lies
// well inside a neighbouring position.
constexpr int16_t kChirpEdge = 26214;
// The 5 GHz bands radars share with Wi-Fi, kHz: only there is a pulse train a radar's.
constexpr int64_t kRadarBandLoKhz = 5150000, kRadarBandHiKhz = 5850000;
// A train seen in part is joined with later visits of its band within this time of its last
// pulses; a monitor that sweeps a whole band returns to each position well within it.
constexpr uint64_t kHeldUs = 10000000ull;
constexpr int32_t kPartialMax = 2;        // partial trains tested per dwell
constexpr size_t kPartialPls = 6;         // pulses of one tested
constexpr int32_t kPartialPulses = 512;   // a dwell with more leftover pulses is too busy to pick from

deLog2Module_t* L() { return class_Log(); }

// Whether a dwell visits the band position a held train was seen at: same span and decimation, its
// centre within an eighth of the span. A monitor with fine offsets (the console's) moves each
// position's centre by up to a tuning step from sweep to sweep; a train's pulses carry no frequency
// before their tests, so the dwells' overlap stands for it.
bool samePosition(const radarHeld_t& e, const smc0dwell_t* d)
{
    return e.BW == d->BW && e.dec == d->DecRate && std::abs(int64_t(e.CF) - int64_t(d->CF)) <= int64_t(d->BW) / 8;
}

bool halfRate(const smc0dwell_t* d) { return d && d->DecRate >= 2; }

bool rssiClose(const radarTd_t* a, const radarTd_t* b)
{
    if (!a->RssiValid || !b->RssiValid)
        return true;
    return std::abs(int32_t(a->Rssi) - b->Rssi) <= kRssiTol;
}

// (x mod p) in [0, p).
int32_t modP(int64_t x, int32_t p)
{
    const int64_t r = x % p;
    return static_cast<int32_t>(r < 0 ? r + p : r);
}

bool aligned(const radarCand_t& c, int32_t r, int32_t P)
{
    return !(c.flags & RADAR_CAND_CONSUMED) && modP(int64_t(c.time) - r + 80, P) < 160;
}

struct Alignment {
    int32_t count = 0;
    int32_t spread = 0;  // largest minus smallest width
};

Alignment alignWith(const radarCtx_t& c, int32_t r, int32_t P)
{
    Alignment a;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t i = 0; i < c.nCand; i++)
        if (aligned(c.cand[i], r, P)) {
            a.count++;
            lo = std::min<int32_t>(lo, c.cand[i].width);
            hi = std::max<int32_t>(hi, c.cand[i].width);
        }
    a.spread = a.count ? hi - lo : 0;
    return a;
}

// The cluster walk over values sorted largest first: windows [b, l] from the small end. With
// `choose`, the interval cluster rule picks the choice; without, the last cluster found.
struct Cluster {
    int32_t b = -1, l = -1;  // members b..l of the sorted order; b < 0: none
};

Cluster walk(const int32_t* D, int32_t n, int32_t firstWidth, bool choose)
{
    Cluster best;
    int32_t S = 0, Q = 0;
    int32_t l = n - 1, b = n - firstWidth;
    while (b >= 0 && l >= 0) {
        const int32_t v = D[l];
        if (D[b] <= v + 10) {
            while (b > 0 && D[b - 1] <= v + 10)
                b--;
            const int32_t s = l - b + 1, q = D[(b + l) / 2];
            if (!choose || S == 0 || s >= 2 * S || (Q > 0 && modP(int64_t(q) + 10, Q) > 20)) {
                if (choose) {
                    S = s;
                    Q = q;
                }
                best.b = b;
                best.l = l;
            }
            b = b - 1;
        }
        l--;
        b--;
    }
    if (choose && best.b >= 0 && Q < kMinPri)
        best.b = -1;
    return best;
}

void makeBurst(radarCtx_t& c, const int32_t* idx, int32_t n, int32_t PS, bool longPair);
void report(pwa_dfs_t* b, bool longPulse);

// Step 2: puts the chain in time order and gives each pair its spacing to the next pulse of
// like level (the one after it where levels differ), skipping one pulse when under 400 us.
void chainSpacings(radarCtx_t& c, std::vector<radarPair_t>& chain)
{
    std::sort(chain.begin(), chain.end(),
              [&](const radarPair_t& a, const radarPair_t& b) { return c.cand[a.cand].time < c.cand[b.cand].time; });
    for (radarPair_t& p : chain)
        c.cand[p.cand].flags |= RADAR_CAND_TRAIN;
    const int32_t n = static_cast<int32_t>(chain.size());
    auto timeOf = [&](int32_t k) { return c.cand[chain[static_cast<size_t>(k)].cand].time; };
    for (int32_t k = 0; k < n; k++) {
        radarPair_t& p = chain[static_cast<size_t>(k)];
        if (k == n - 1) {
            p.spacing = p.diff;
            break;
        }
        const radarTd_t* own = c.cand[p.cand].pls;
        const radarTd_t* nxt = c.cand[chain[static_cast<size_t>(k + 1)].cand].pls;
        int32_t sp = timeOf(k + 1) - timeOf(k);
        if (own->RssiValid && nxt->RssiValid)
            for (int32_t j = k + 1; j < n; j++)
                if (std::abs(int32_t(c.cand[chain[static_cast<size_t>(j)].cand].pls->Rssi) - own->Rssi) <= kRssiTol) {
                    sp = timeOf(j) - timeOf(k);
                    break;
                }
        if (sp < 400) {
            const int32_t alt = timeOf(std::min(k + 2, n - 1)) - timeOf(k);
            if (alt > kMinPri)
                sp = alt;
        }
        p.spacing = sp;
    }
}

// Step 4: the train's reference time from the spacing cluster's members (largest spacing
// first): the first member's, or that of the first member off its grid when that one aligns
// better. False when a spacing it would use is outside the radar's interval limits.
bool trainReference(const radarCtx_t& c, const std::vector<radarPair_t>& mem, int32_t* r)
{
    const int32_t s = static_cast<int32_t>(mem.size());
    const int32_t P1 = mem[0].spacing, r1 = c.cand[mem[0].cand].time;
    if (P1 < kMinPri || P1 > kMaxPri)
        return false;
    int32_t second = -1;
    for (int32_t i = 1; i < s; i++)
        if (modP(int64_t(c.cand[mem[static_cast<size_t>(i)].cand].time) - r1 + 80, P1) > 160) {
            second = i;
            break;
        }
    if (second < 0) {
        *r = c.cand[mem[static_cast<size_t>(s - 1 - (s - 1) / 2)].cand].time;
        return true;
    }
    const int32_t P2 = mem[static_cast<size_t>(second)].spacing, r2 = c.cand[mem[static_cast<size_t>(second)].cand].time;
    if (P2 < kMinPri || P2 > kMaxPri)
        return false;
    const Alignment a1 = alignWith(c, r1, P1), a2 = alignWith(c, r2, P2);
    bool two;
    if (a1.spread < 20 || a2.spread < 20)
        two = a2.spread < a1.spread;
    else if (a1.count != a2.count)
        two = a2.count > a1.count;
    else
        two = std::abs(modP(int64_t(r2) - r1, P1) - 4000) > 80;
    *r = two ? r2 : r1;
    return true;
}

// Step 5: the candidates aligned with reference r at spacing PS make a burst when five or more
// and the last is past the boundary.
void trainAtReference(radarCtx_t& c, int32_t r, int32_t PS)
{
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < c.nCand; i++)
        if (aligned(c.cand[i], r, PS))
            idx.push_back(i);
    if (idx.size() < 5 || c.cand[idx.back()].time < c.boundary)
        return;
    c.tries++;
    if (c.debug & 0x0002)
        deLog2Printf(L(), 9, "DFS1 Nr=%d CF=%d a%d cnt=%d:%d PS=%d", static_cast<int>(c.dwell ? c.dwell->Nr : 0),
                     static_cast<int>(c.dwell ? c.dwell->CF : 0), c.dwell ? c.dwell->Antenna : 0,
                     static_cast<int>(idx.size()), static_cast<int>(c.nCand - static_cast<int32_t>(idx.size())), PS);
    makeBurst(c, idx.data(), static_cast<int32_t>(idx.size()), PS, false);
}

// One try at a train on the chosen cluster's pairs (steps 2 to 6). Returns true when pairs
// used in trains should be dropped and the interval search repeated.
bool trainOnCluster(radarCtx_t& c, std::vector<radarPair_t>& chain)
{
    const int32_t before = c.tries;
    chainSpacings(c, chain);
    for (;;) {
        // 3. Spacing cluster.
        std::vector<radarPair_t> m = chain;
        std::sort(m.begin(), m.end(), [](const radarPair_t& a, const radarPair_t& b) { return a.spacing > b.spacing; });
        std::vector<int32_t> D(m.size());
        for (size_t i = 0; i < m.size(); i++)
            D[i] = m[i].spacing;
        const Cluster cl = D.size() >= 2 ? walk(D.data(), static_cast<int32_t>(D.size()), 2, false) : Cluster{};
        bool tryTrain = cl.b >= 0;
        if (tryTrain) {
            std::vector<radarPair_t> mem(m.begin() + cl.b, m.begin() + cl.l + 1);
            for (const radarPair_t& p : mem)
                c.cand[p.cand].mark = 1;
            int32_t r = 0;
            tryTrain = trainReference(c, mem, &r);
            const int32_t s = static_cast<int32_t>(mem.size());
            if (tryTrain)
                trainAtReference(c, r, mem[static_cast<size_t>(s - 1 - (s - 1) / 2)].spacing);
        }
        // 6. Drop the members tried; with three or more left, try again.
        chain.erase(std::remove_if(chain.begin(), chain.end(), [&](const radarPair_t& p) { return c.cand[p.cand].mark != 0; }),
                    chain.end());
        if ((!tryTrain && cl.b < 0) || chain.size() < 3)
            return c.tries != before;
    }
}

// A cluster whose chain made no train: its own interval as the train's (a staggered radar's
// pulses line up at the length of its interval pattern, not at any one interval of it).
void trainAtInterval(radarCtx_t& c, const std::vector<int32_t>& chainCands, int32_t Q)
{
    if (Q < kMinPri || Q > kMaxPri)
        return;
    for (size_t k = 0; k < chainCands.size() && k < 3; k++) {
        const int32_t r = c.cand[chainCands[k]].time;
        std::vector<int32_t> idx;
        for (int32_t i = 0; i < c.nCand; i++)
            if (aligned(c.cand[i], r, Q))
                idx.push_back(i);
        if (idx.size() >= 5 && c.cand[idx.back()].time >= c.boundary) {
            c.tries++;
            makeBurst(c, idx.data(), static_cast<int32_t>(idx.size()), Q, false);
            return;
        }
    }
}

// The train analysis on a pair list.
void analyse(radarCtx_t& c, std::vector<radarPair_t>& pairs)
{
    while (pairs.size() >= 3) {
        // 1. Interval cluster.
        std::sort(pairs.begin(), pairs.end(), [](const radarPair_t& a, const radarPair_t& b) { return a.diff > b.diff; });
        std::vector<int32_t> D(pairs.size());
        for (size_t i = 0; i < pairs.size(); i++)
            D[i] = pairs[i].diff;
        const Cluster cl = walk(D.data(), static_cast<int32_t>(D.size()), 3, true);
        if (cl.b < 0)
            return;
        std::vector<radarPair_t> chain(pairs.begin() + cl.b, pairs.begin() + cl.l + 1);
        for (int32_t i = 0; i < c.nCand; i++)
            c.cand[i].mark = 0;
        std::vector<int32_t> chainCands;
        for (const radarPair_t& p : chain)
            chainCands.push_back(p.cand);
        std::sort(chainCands.begin(), chainCands.end());
        if (!trainOnCluster(c, chain))
            trainAtInterval(c, chainCands, D[static_cast<size_t>((cl.b + cl.l) / 2)]);
        // Drop every pair whose candidate is used in a train.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [&](const radarPair_t& p) { return (c.cand[p.cand].flags & RADAR_CAND_TRAIN) != 0; }),
                    pairs.end());
    }
}

// One train search over the candidates; with clearing, an array wholly examined is emptied.
void trainSearch(radarCtx_t& c, bool clearing)
{
    c.searches++;
    std::vector<radarPair_t> pairs;
    int32_t examined = 0;
    bool full = false;
    for (int32_t i = 0; i < c.nCand && !full; i++) {
        examined = i + 1;
        if (c.cand[i].flags & RADAR_CAND_TRAIN)
            continue;
        int found = 0;
        for (int32_t j = i + 1; j < c.nCand && found < 3; j++) {
            if (c.cand[j].flags & RADAR_CAND_TRAIN)
                continue;
            const int32_t diff = c.cand[j].time - c.cand[i].time;
            if (diff > kMaxPri)
                break;
            if (!rssiClose(c.cand[i].pls, c.cand[j].pls))
                continue;
            if (pairs.size() >= RADAR_NPAIR) {
                full = true;
                break;
            }
            pairs.push_back({static_cast<int16_t>(i), diff, 0});
            found++;
        }
    }
    if (pairs.size() >= 3)
        analyse(c, pairs);
    if (examined >= c.nCand && clearing) {
        c.nCand = 0;
        return;
    }
    // Keep the last 16 examined candidates and every unexamined one.
    const int32_t from = std::max(0, examined - 16);
    std::memmove(c.cand, c.cand + from, sizeof(radarCand_t) * static_cast<size_t>(c.nCand - from));
    c.nCand -= from;
}

// Ticks a pulse of `width` samples lasts in the dwell.
int32_t pulseTicks(const smc0dwell_t* d, int32_t width) { return width * std::max<int32_t>(1, d ? d->DecRate : 1); }

void feed(radarCtx_t& c, smc0dwell_t* d, radarTd_t* recs, int32_t n, int32_t offset)
{
    const bool half = halfRate(d);
    const int32_t longW = half ? 800 : 1600, wTol = half ? 80 : 160;
    for (int32_t k = 0; k < n; k++) {
        radarTd_t* p = &recs[k];
        // A pulse too long for any radar (a co-channel access point's frame) is no candidate:
        // it would take the places of the radar's next pulses in the pair search.
        if (p->State == RADAR_PLS_REJECT || pulseTicks(d, p->Width) > kMaxPulseTicks)
            continue;
        if (c.nCand >= RADAR_NCAND) {
            trainSearch(c, false);
            if (c.nCand >= RADAR_NCAND)
                c.nCand = 0;  // nothing could be dropped: start afresh rather than overrun
        }
        const int32_t t = offset + static_cast<int32_t>(p->Tstmp);
        c.cand[c.nCand++] = radarCand_t{p, t, p->Width, 0, 0};
        if (p->Width < longW)
            continue;
        if (c.lastLong) {
            const int32_t dt = t - c.lastLongTime;
            if (dt >= kLongPairMin && dt <= kLongPairMax && std::abs(int32_t(p->Width) - c.lastLong->Width) <= wTol &&
                std::abs(int32_t(p->Rssi) - c.lastLong->Rssi) <= kRssiTol) {
                c.nLongPairs++;
                c.longPair[0] = c.lastLong;
                c.longPair[1] = p;
                c.longPairPS = dt;
            }
        }
        c.lastLong = p;
        c.lastLongTime = t;
    }
}

void makeBurstOf(radarCtx_t& c, radarTd_t* const* pls, int32_t n, int32_t count, int32_t PS, bool longPair)
{
    void* blk = class_CallAlloc(*c.cls, kBurstPri);
    if (!blk) {
        deLog2Puts(L(), 1, "DFS: no call block for a burst");
        return;
    }
    auto* b = new (blk) pwa_dfs_t{};
    b->owner = &c;
    b->dwell = c.dwell;
    b->count = static_cast<int16_t>(count);
    b->PS = PS;
    b->longPair = longPair ? 1 : 0;
    const bool half = halfRate(c.dwell);
    for (int32_t i = 0; i < n && b->nPls < RADAR_BURST_PLS; i++) {
        radarTd_t* p = pls[i];
        if (p->State == RADAR_PLS_NEW)
            p->State = p->Width < (half ? 240 : 320) ? RADAR_PLS_ENV : RADAR_PLS_TRACK;
        b->pls[b->nPls++] = p;
    }
    for (int i = 0; i < b->nPls && c.nInBurst < RADAR_MAX_TD; i++)
        c.inBurst[c.nInBurst++] = b->pls[i];
    smc1sched_DwellAddRef(c.dwell);
    b->next = c.bursts;
    c.bursts = b;
    c.nBursts++;
}

// Whether pulses of this width at this interval can be a radar's.
bool radarLike(const smc0dwell_t* d, int32_t width, int32_t PS)
{
    const int32_t t = pulseTicks(d, width);
    return t <= kMaxPulseTicks && int64_t(t) * 100 <= int64_t(PS) * kMaxDutyPercent;
}

void makeBurst(radarCtx_t& c, const int32_t* idx, int32_t n, int32_t PS, bool)
{
    for (int32_t i = 0; i < n; i++)
        c.cand[idx[i]].flags |= RADAR_CAND_CONSUMED;
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < n; i++)
        widths.push_back(c.cand[idx[i]].width);
    std::nth_element(widths.begin(), widths.begin() + n / 2, widths.end());
    if (n > 0 && !radarLike(c.dwell, widths[static_cast<size_t>(n / 2)], PS)) {
        if (c.debug & 0x0002)
            deLog2Printf(L(), 9, "DFS1 Nr=%d width=%d PS=%d: no radar's", static_cast<int>(c.dwell ? c.dwell->Nr : 0),
                         static_cast<int>(widths[static_cast<size_t>(n / 2)]), PS);
        return;
    }
    radarTd_t* pls[RADAR_BURST_PLS];
    const int32_t first = std::max(0, n - RADAR_BURST_PLS);
    int32_t m = 0;
    for (int32_t i = first; i < n; i++)
        pls[m++] = c.cand[idx[i]].pls;
    makeBurstOf(c, pls, m, n, PS, false);
}

// Pulses no train of the dwell took that stand at one interval from each other: the part of a
// train the dwell holds when it holds fewer than a train needs. Tests the few such sets most
// worth it: two or more pulses at the interval of a train its band showed before, else the
// largest set of three or more; their verdicts join the band's held trains (radarDecide).
// Returns the bursts made.
int32_t partialTrains(radarCtx_t& c, smc0dwell_t* d, radarTd_t* recs, int32_t n)
{
    std::vector<radarTd_t*> left;
    for (int32_t k = 0; k < n; k++) {
        radarTd_t* p = &recs[k];
        if (p->State == RADAR_PLS_REJECT || p->State == RADAR_PLS_BUSY || pulseTicks(d, p->Width) > kMaxPulseTicks ||
            std::find(c.inBurst, c.inBurst + c.nInBurst, p) != c.inBurst + c.nInBurst)
            continue;
        left.push_back(p);
    }
    if (left.size() < 2 || left.size() > size_t(kPartialPulses))
        return 0;
    // Each pulse with the next one at a level close to its own, by interval (a pulse further on
    // would make a multiple of a faster train's interval look like a train of its own).
    struct Pair {
        int32_t D;
        radarTd_t *a, *b;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < left.size(); i++)
        for (size_t j = i + 1; j < left.size(); j++) {
            const int64_t D = int64_t(left[j]->Tstmp) - left[i]->Tstmp;
            if (D > kMaxPri)
                break;
            if (!rssiClose(left[i], left[j]))
                continue;
            if (D >= kMinPri)
                pairs.push_back({static_cast<int32_t>(D), left[i], left[j]});
            break;
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.D < y.D; });
    // Intervals within 20 ticks of a group's first are one interval; a group's pulses are the
    // pulses of its pairs.
    struct Group {
        int32_t D;
        std::vector<radarTd_t*> pls;
        bool taken = false;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < pairs.size();) {
        size_t j = i;
        Group g{pairs[i].D, {}};
        for (; j < pairs.size() && pairs[j].D - pairs[i].D <= 20; j++) {
            g.pls.push_back(pairs[j].a);
            g.pls.push_back(pairs[j].b);
        }
        std::sort(g.pls.begin(), g.pls.end(), [](const radarTd_t* x, const radarTd_t* y) { return x->Tstmp < y->Tstmp; });
        g.pls.erase(std::unique(g.pls.begin(), g.pls.end()), g.pls.end());
        g.D = pairs[(i + j - 1) / 2].D;
        groups.push_back(std::move(g));
        i = j;
    }
    int32_t made = 0;
    auto test = [&](Group& g, size_t least) {
        if (g.taken || made >= kPartialMax || g.pls.size() < least)
            return;
        g.taken = true;
        std::vector<int32_t> widths;
        for (const radarTd_t* p : g.pls)
            widths.push_back(p->Width);
        std::nth_element(widths.begin(), widths.begin() + long(widths.size() / 2), widths.end());
        if (!radarLike(d, widths[widths.size() / 2], g.D))
            return;
        const size_t first = g.pls.size() > kPartialPls ? g.pls.size() - kPartialPls : 0;
        const size_t before = c.nBursts;
        makeBurstOf(c, g.pls.data() + first, static_cast<int32_t>(g.pls.size() - first), static_cast<int32_t>(g.pls.size()), g.D,
                    false);
        made += c.nBursts != before;
    };
    const uint64_t fresh = hals0tmr_UsToTicks64(*c.cls->hal, kHeldUs);
    for (int32_t h = 0; h < c.nHeld; h++) {
        const radarHeld_t& e = c.held[h];
        if (!samePosition(e, d) || d->Start > e.at + fresh)
            continue;
        Group* best = nullptr;
        for (Group& g : groups)
            if (std::abs(g.D - e.PS) <= 80 && (!best || g.pls.size() > best->pls.size()))
                best = &g;
        if (best)
            test(*best, 2);
    }
    Group* largest = nullptr;
    for (Group& g : groups)
        if (!g.taken && (!largest || g.pls.size() > largest->pls.size()))
            largest = &g;
    if (largest)
        test(*largest, 3);
    return made;
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------------

radarCtx_t* radarCreate() { return new radarCtx_t{}; }

void radarDestroy(radarCtx_t* ctx) { delete ctx; }

classKind_t radarKind(radarCtx_t* ctx)
{
    classKind_t k{};
    k.self = ctx;
    k.destroy = [](void* self) { radarDestroy(static_cast<radarCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        radarInit(*static_cast<radarCtx_t*>(self), framework, engine);
    };
    k.hwInit = [](void* self) { radarHwInit(*static_cast<radarCtx_t*>(self)); };
    k.dwell = [](void* self, smc0dwell_t* d) { radarDwell(*static_cast<radarCtx_t*>(self), d); };
    k.evtFields = [](void* self, class_inst_t* inst, class_evtFields_t* f, char*, int) { radarEvtFields(*static_cast<const radarCtx_t*>(self), inst, f); };
    return k;
}

void radarInit(radarCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
}

// The chip may start before SMC L2 gives the kind its engine: its first dwell installs them then.
void radarHwInit(radarCtx_t& c)
{
    if (c.engine)
        radarCallsInit(*c.engine->If.dspm);
}

// ---- per dwell ---------------------------------------------------------------------------------

namespace {

// Does the channel map hold a 5 GHz channel the dwell's span reaches? Without one no radar can be
// reported, so the dwell's samples are not searched. Radars that Wi-Fi must detect live in the
// 5 GHz bands; elsewhere a train of short pulses is a swept carrier crossing the dwell, or packets.
bool dwellReachesChannels(const smcEngine_t& engine, const smc0dwell_t* d)
{
    const smc2chan_t& cs = engine.mon.smc2_Chan;
    const int64_t lo = std::max<int64_t>(int64_t(d->CF) - d->BW / 2, kRadarBandLoKhz);
    const int64_t hi = std::min<int64_t>(int64_t(d->CF) + d->BW / 2, kRadarBandHiKhz);
    for (int g = 0; g < cs.nGrp; g++) {
        const smc2chanGrp_t& gr = cs.Grp[g];
        for (int ch = gr.First; ch < gr.First + gr.Cnt && ch < SMC2CHAN_MAX_CHANNELS; ch++)
            if (int64_t(cs.Lo[ch]) < hi && int64_t(cs.Lo[ch]) + gr.Width > lo)
                return true;
    }
    return false;
}

}  // namespace

void radarSearch(radarCtx_t& c, smc0dwell_t* d, radarTd_t* recs, int32_t n)
{
    c.dwell = d;
    c.boundary = 1;
    c.nCand = 0;
    c.lastLong = nullptr;
    c.nLongPairs = 0;
    c.tries = 0;
    c.searches = 0;
    c.nInBurst = 0;
    feed(c, d, recs, n, c.boundary);
    int32_t left = -1;
    while (c.nCand > 4 && c.nCand != left) {
        left = c.nCand;
        trainSearch(c, true);
    }
    if (c.nLongPairs == 1 || c.nLongPairs == 2) {
        if (c.longPair[0]->State == RADAR_PLS_NEW && c.longPair[1]->State == RADAR_PLS_NEW &&
            radarLike(d, c.longPair[1]->Width, c.longPairPS)) {
            c.tries++;
            makeBurstOf(c, c.longPair, 2, 2, c.longPairPS, true);
        }
    }
    const int32_t partial = partialTrains(c, d, recs, n);
    if (c.nLongPairs == 1 || c.nLongPairs == 2 || c.tries > 0 || partial > 0)
        radarProcessBursts(c);
    if (c.debug & 0x0001)
            deLog2Printf(L(), 9, "DFS0 Nr=%d CF=%d TD=%d Try=%d/%d Part=%d", static_cast<int>(d->Nr), static_cast<int>(d->CF),
                     static_cast<int>(n), static_cast<int>(c.tries), static_cast<int>(c.searches), static_cast<int>(partial));
    c.nCand = 0;
    c.dwell = nullptr;
}

void radarDwell(radarCtx_t& c, smc0dwell_t* d)
{
    RADAR_ASSERT(c.cls->pool_L2_CALLS.BlockSize >= sizeof(pwa_dfs_t));
    c.debug = c.engine->cmd.smc_RadarDebug;  // the "smc dfs" flags
    if (!c.engine->If.dspm->dspm_FuncTab[RADAR_PROG_TRACK].pfnHost)
        radarCallsInit(*c.engine->If.dspm);
    const int slot = d->Index & 7;
    c.nTd[slot] = 0;
    if (!dwellReachesChannels(*c.engine, d))
        return;
    const int32_t n = radarTdpd(d, c.td[slot], RADAR_MAX_TD);
    radarWeakSearch(c, d);
    if (n <= 0)
        return;
    c.nTd[slot] = n;
    d->nTDPD = n;
    radarSearch(c, d, c.td[slot], n);
}

// ---- weak pulses -------------------------------------------------------------------------------

namespace {

constexpr int32_t kFrameTicks = 32;          // a weak-pulse frame: 0.8 us
constexpr int32_t kWeakMaxFrames = 32768;    // a whole snapshot (25 ms at most)
constexpr int32_t kWeakMaxPulses = 16384;
constexpr int32_t kWeakChunkFrames = 2048;   // frames read and transformed at a time
// Two trains' intervals agree within 0.2 us: a radar's, fitted over a window, lies within 0.05 us of
// itself; noise's trains that just pass (eight of sixteen) pile up at the shortest interval that
// allows it, and at 2 us two of them agreed about once in 400 held.
constexpr int32_t kWeakPsTol = 8;
constexpr uint32_t kWeakFreqTolKhz = 1900;   // a channel and a half
constexpr int16_t kWeakAlone = 12;           // pulses of a train that decides alone
constexpr int16_t kWeakHeldMin = 8;          // pulses of a train worth holding for a second visit
constexpr int16_t kWeakStrongMin = 9;        // pulses of a train whose values stand high enough to decide alone
constexpr int32_t kWeakStrongExcess = 20 * 16;  // their excess over noise's (1/16 units)
constexpr int16_t kWeakLoudMin = 4;          // pulses of a train of strong ones that decides alone
constexpr int16_t kWeakLookAgain = 32;       // a pulse this many times its channel's noise: never noise's
// Samples the search may read a second: with the reading of the snapshot from the card, about a
// hundredth and a half of a core at 40 Msample/s.
constexpr int64_t kWeakSamplesPerSecond = 3000000;
constexpr uint32_t kSliceKhz = 1250, kSliceFirstKhz = 5150000;

int32_t sliceOf(uint32_t khz)
{
    if (khz < kSliceFirstKhz)
        return -1;
    const uint32_t s = (khz - kSliceFirstKhz) / kSliceKhz;
    return s < uint32_t(RADAR_WEAK_SLICES) ? int32_t(s) : -1;
}

// The frequency range a dwell's search covers (its channels less the outermost), kHz.
void weakRange(const smc0dwell_t* d, int32_t len, uint32_t* lo, uint32_t* hi)
{
    const uint32_t half = uint32_t(len / 2 - len / 16) * kSliceKhz;
    *lo = d->CF > half ? d->CF - half : 0;
    *hi = d->CF + half;
}

// Where weak radars are looked for: the bands where 5 GHz radios must detect radars before they
// transmit (5250-5350 and 5470-5725 MHz).
bool weakBand(uint32_t khz) { return (khz >= 5250000 && khz < 5350000) || (khz >= 5470000 && khz < 5725000); }
constexpr uint32_t kWeakBandSlices = (100000 + 255000) / kSliceKhz;

// Whether a dwell's search is due: it covers one of the slices of those bands searched longest
// ago (within half a round of the oldest, `round` being the time a round of the bands takes at the
// budget; never searched is oldest), and the slices it covers (of those bands, and beside them any
// an earlier search covered) have waited half a round on average since their last search (at most
// a round counted each): a position mostly covered by a neighbour's recent search waits, so the
// searches tile the bands.
bool weakDue(const radarCtx_t& c, uint32_t lo, uint32_t hi, uint64_t now, uint64_t round)
{
    // Ages in ticks, a slice never searched the oldest of all.
    auto age = [&](int32_t s) { return c.weakSliceAt[s] == 0 ? UINT64_MAX : now > c.weakSliceAt[s] ? now - c.weakSliceAt[s] : 0; };
    uint64_t oldest = 0, mine = 0;
    bool any = false;
    for (int32_t s = 0; s < RADAR_WEAK_SLICES; s++) {
        const uint32_t f = kSliceFirstKhz + uint32_t(s) * kSliceKhz;
        if (!weakBand(f))
            continue;
        oldest = std::max(oldest, age(s));
        if (f >= lo && f + kSliceKhz <= hi) {
            mine = std::max(mine, age(s));
            any = true;
        }
    }
    if (!any || (oldest == UINT64_MAX ? mine != UINT64_MAX : mine + round / 2 < oldest))
        return false;
    uint64_t waited = 0, slices = 0;
    for (uint32_t f = lo; f + kSliceKhz <= hi; f += kSliceKhz) {
        const int32_t s = sliceOf(f);
        if (s < 0)
            continue;
        const uint64_t at = c.weakSliceAt[s];
        if (!weakBand(f) && at == 0)
            continue;
        slices++;
        waited += at == 0 ? round : now > at ? std::min(round, now - at) : 0;
    }
    return 2 * waited >= slices * round;
}

// A channel's centre in half channels from the dwell's centre.
int32_t weakHalves(int32_t len, int16_t chan, bool half) { return 2 * (chan - len / 2) + (half ? 1 : 0); }

uint32_t weakFreq(const smc0dwell_t* d, int32_t len, int16_t chan, bool half)
{
    return uint32_t(int64_t(d->CF) + int64_t(weakHalves(len, chan, half)) * kSliceKhz / 2);
}

void weakReport(radarCtx_t& c, smc0dwell_t* d, const radarWeakTrain_t& t, bool half, int32_t len, int32_t count, int32_t PS)
{
    // The channel's frequency bounds, its width in samples, its level from the receiver's floor
    // (the noise of the whole span) raised by its share of the channel's rise.
    radarTd_t rec{};
    rec.State = RADAR_PLS_ENVOK;
    rec.Width = static_cast<int16_t>(len);
    const int32_t centre = weakHalves(len, t.chan, half);
    rec.FreqLo = static_cast<int16_t>(std::max(-32768, (centre - 1) * 32768 / len));
    rec.FreqHi = static_cast<int16_t>(std::min(32767, (centre + 1) * 32768 / len));
    rec.Rssi = -32768;
    int32_t floor = INT32_MAX;
    for (int32_t k = 0; d->Rer.Events && k < d->Rer.nEvents; k++)
        if (d->Rer.Events[k].Flags & hals1rer_flag_RxValid_A)
            floor = std::min<int32_t>(floor, d->Rer.Events[k].A);
    if (floor != INT32_MAX && t.level > 16) {
        rec.Rssi = static_cast<int16_t>(std::clamp<double>(floor + 1280 * std::log10((t.level / 16.0 - 1) / len), -32768, 32767));
        rec.RssiValid = 1;
    }
    pwa_dfs_t b{};
    b.owner = &c;
    b.dwell = d;
    b.pls[0] = &rec;
    b.nPls = 1;
    b.count = static_cast<int16_t>(count);
    b.PS = PS;
    c.nRadar++;
    report(&b, false);
}

}  // namespace

bool radarWeakAlone(const radarWeakTrain_t& t)
{
    // A train's excess: its pulses' values over what noise's would be (a noise value over the
    // pulse level of 5 is 6 on average, a radar's pulse stands higher).
    const int32_t excess = t.score - 6 * 16 * t.count;
    return (t.count >= kWeakAlone && 5 * t.count >= 3 * t.slots) ||
           (t.count >= kWeakStrongMin && 2 * t.count >= t.slots && excess >= kWeakStrongExcess) ||
           (t.count >= kWeakLoudMin && 2 * t.count >= t.slots && t.weakest >= RADAR_WEAK_STRONG * 16);
}

bool radarWeakBetter(const radarWeakTrain_t& a, const radarWeakTrain_t& b)
{
    const bool aloneA = radarWeakAlone(a), aloneB = radarWeakAlone(b);
    if (aloneA != aloneB)
        return aloneA;
    return a.count != b.count ? a.count > b.count : a.score > b.score;
}

bool radarWeakJoin(radarCtx_t& c, smc0dwell_t* d, const radarWeakTrain_t& t, bool half)
{
    const int32_t len = static_cast<int32_t>(d->BW / kSliceKhz);
    const int32_t PS = static_cast<int32_t>((int64_t(t.period) * kFrameTicks + 8) / 16);
    const uint32_t freq = weakFreq(d, len, t.chan, half);
    if (c.debug & 0x0002)
        deLog2Printf(L(), 9, "DFS1 Nr=%d CF=%d weak chan=%d%s cnt=%d/%d PS=%d low=%d", static_cast<int>(d->Nr), static_cast<int>(d->CF),
                     t.chan, half ? "+" : "", t.count, t.slots, PS, t.weakest / 16);
    if (radarWeakAlone(t)) {
        weakReport(c, d, t, half, len, t.count, PS);
        return true;
    }
    if (t.count < kWeakHeldMin || 2 * t.count < t.slots)
        return false;
    const uint64_t fresh = hals0tmr_UsToTicks64(*c.cls->hal, kHeldUs);
    keepFresh(c.weakHeld, c.nWeakHeld, d->Start, fresh);
    for (int32_t h = 0; h < c.nWeakHeld; h++) {
        const radarWeakHeld_t& e = c.weakHeld[h];
        if (e.dwellNr == d->Nr || std::abs(int64_t(e.freqKhz) - int64_t(freq)) > kWeakFreqTolKhz || std::abs(e.PS - PS) > kWeakPsTol)
            continue;
        if (c.debug & 0x0002)
            deLog2Printf(L(), 9, "DFS1 Nr=%d CF=%d weak PS=%d joined %d+%d from Nr=%d", static_cast<int>(d->Nr),
                         static_cast<int>(d->CF), PS, e.count, t.count, static_cast<int>(e.dwellNr));
        const int32_t count = e.count + t.count;
        c.weakHeld[h] = c.weakHeld[--c.nWeakHeld];
        weakReport(c, d, t, half, len, count, PS);
        return true;
    }
    c.weakHeld[newSlot(c.weakHeld, c.nWeakHeld)] = radarWeakHeld_t{freq, t.count, PS, d->Nr, d->Start, false, half};
    return false;
}

bool radarWeakSearch(radarCtx_t& c, smc0dwell_t* d)
{
    const int32_t len = static_cast<int32_t>(d->BW / kSliceKhz);  // channels of 1.25 MHz, frames of 0.8 us
    if ((len != 16 && len != 32) || int64_t(len) * kSliceKhz != d->BW)
        return false;
    const int32_t frames = std::min(radarHeldSamples(d) / len, kWeakMaxFrames);
    const int32_t minFrames = kMinPri / kFrameTicks, maxFrames = kMaxPri / kFrameTicks;
    uint32_t lo = 0, hi = 0;
    weakRange(d, len, &lo, &hi);
    bool covers = false;
    for (uint32_t f = lo; f + kSliceKhz <= hi && !covers; f += kSliceKhz)
        covers = weakBand(f);
    if (frames < 2 * minFrames || !covers)
        return false;
    // The budget: samples a second, at most four snapshots' worth saved up.
    const halCtx_t& hal = *c.cls->hal;
    const uint64_t second = hals0tmr_UsToTicks64(hal, 1000000);
    const int64_t values = int64_t(frames) * len;
    const int64_t cap = 4 * values;
    if (c.weakBudgetAt == 0 || d->Start < c.weakBudgetAt) {
        c.weakBudget = cap;
        c.weakBudgetAt = std::max<uint64_t>(d->Start, 1);
    } else if (d->Start > c.weakBudgetAt) {
        const uint64_t gained = (d->Start - c.weakBudgetAt) * uint64_t(kWeakSamplesPerSecond) / second;
        c.weakBudget = std::min<int64_t>(cap, c.weakBudget + int64_t(std::min<uint64_t>(gained, uint64_t(cap))));
        c.weakBudgetAt = d->Start;
    }
    // A train seen once is looked at again at the next chance (once); otherwise a dwell whose
    // slices have waited long enough, the budget saved up meanwhile.
    bool held = false, heldHalf = false;
    for (int32_t h = 0; h < c.nWeakHeld; h++) {
        const radarWeakHeld_t& e = c.weakHeld[h];
        if (e.lookedAgain || e.dwellNr == d->Nr || e.freqKhz < lo || e.freqKhz >= hi ||
            d->Start > e.at + hals0tmr_UsToTicks64(hal, kHeldUs))
            continue;
        held = true;
        heldHalf = e.half;
    }
    const uint64_t round = second * uint64_t(kWeakBandSlices) * uint64_t(values) /
                           (uint64_t(std::max<uint32_t>(1, (hi - lo) / kSliceKhz)) * uint64_t(kWeakSamplesPerSecond));
    if (!(held && c.weakBudget >= -values) && !(c.weakBudget >= 0 && weakDue(c, lo, hi, d->Start, std::max<uint64_t>(round, 1))))
        return false;
    // A pulse between two channels, or split between two frames, stands lower by up to 4 dB each
    // way. The frames are searched from the window's start and from half a frame later (a radar's
    // interval may keep its pulses at one place in the frames for the whole window); the channels
    // lie half a channel up or not by turns, the other way from the last search of the place (its
    // centre's slice; a place never searched either way, as it comes), or as they lay for the
    // train seen once that this search looks at again.
    const int32_t mid = sliceOf(d->CF);
    const bool turn = held ? heldHalf : mid < 0 ? false : c.weakSliceAt[mid] ? !c.weakSliceHalf[mid] : (d->Start >> 12 & 1) != 0;
    // The samples a stretch at a time (and half a frame beyond it), each transformed at once into
    // frames from its start and from half a frame later: only the channels' power is kept.
    const int32_t samples = static_cast<int32_t>(std::min<int64_t>(radarHeldSamples(d), values + len / 2));
    const int32_t lateFrames = std::min(frames, (samples - len / 2) / len);
    radarWeakWork_t& w = c.weak;
    w.iq.resize(size_t(kWeakChunkFrames) * size_t(len) + size_t(len / 2));
    w.power.resize(2 * size_t(values));  // from the start, then from half a frame later
    w.pulses.resize(kWeakMaxPulses);
    for (int32_t f = 0; f < frames; f += kWeakChunkFrames) {
        const int32_t k = std::min(kWeakChunkFrames, frames - f);
        const int32_t n = std::min(k * len + len / 2, samples - f * len);
        if (!radarReadSamples(c, d, f * len, n, w.iq.data()))
            return false;
        radarWeakSpectra(w.iq.data(), k, len, turn, w.power.data() + size_t(f) * size_t(len));
        if (const int32_t late = std::min(k, lateFrames - f); late > 0)
            radarWeakSpectra(w.iq.data() + len / 2, late, len, turn, w.power.data() + size_t(values) + size_t(f) * size_t(len));
    }
    c.weakBudget -= values;
    for (int32_t h = 0; h < c.nWeakHeld; h++)
        if (c.weakHeld[h].dwellNr != d->Nr && c.weakHeld[h].freqKhz >= lo && c.weakHeld[h].freqKhz < hi)
            c.weakHeld[h].lookedAgain = true;
    for (uint32_t f = lo; f + kSliceKhz <= hi; f += kSliceKhz)
        if (const int32_t s = sliceOf(f); s >= 0) {
            c.weakSliceAt[s] = std::max<uint64_t>(d->Start, 1);
            c.weakSliceHalf[s] = turn;
        }
    c.nWeak++;
    radarWeakTrain_t best{};
    bool got = false;
    radarWeakPulse_t loudest{0, 0, 0};
    for (const int32_t shift : {0, len / 2}) {
        const int32_t n = shift ? lateFrames : frames;
        const int32_t pulses = radarWeakPulses(w.power.data() + (shift ? values : 0), n, len, turn, w.pulses.data(), kWeakMaxPulses);
        for (int32_t k = 0; k < pulses; k++)
            if (w.pulses[size_t(k)].level > loudest.level)
                loudest = w.pulses[size_t(k)];
        radarWeakTrain_t t{}, loud{};
        const bool found = pulses >= 3 && radarWeakTrain(w.pulses.data(), pulses, n, minFrames, maxFrames, w, &t);
        // A radar whose interval is long against the window shows few pulses in it: its strong
        // ones are searched on their own as well.
        const bool foundLoud = pulses >= 3 && radarWeakStrongTrain(w.pulses.data(), pulses, n, minFrames, maxFrames, w, &loud);
        if (c.debug & 0x0001)
            deLog2Printf(L(), 9, "DFS0 Nr=%d CF=%d weak%s%s frames=%d pulses=%d cnt=%d/%d strong=%d/%d", static_cast<int>(d->Nr),
                         static_cast<int>(d->CF), turn ? "+" : "", shift ? ">" : "", static_cast<int>(n), static_cast<int>(pulses),
                         found ? t.count : 0, found ? t.slots : 0, foundLoud ? loud.count : 0, foundLoud ? loud.slots : 0);
        for (const radarWeakTrain_t* train : {found ? &t : nullptr, foundLoud ? &loud : nullptr})
            if (train && (!got || radarWeakBetter(*train, best))) {
                best = *train;
                got = true;
            }
    }
    if (got && radarWeakJoin(c, d, best, turn))
        return true;
    // A pulse far over anything noise gives, with no train: a radar whose pulses something hid
    // in this snapshot (an access point whose frames come at nearly the radar's interval covers
    // it for tens of milliseconds at a time). Its place is looked at again at the next chance.
    // Once in the time a held train is kept: a sender of lone loud pulses takes no more.
    if (loudest.level >= kWeakLookAgain * 16) {
        keepFresh(c.weakHeld, c.nWeakHeld, d->Start, hals0tmr_UsToTicks64(hal, kHeldUs));
        const uint32_t freq = weakFreq(d, len, loudest.chan, turn);
        bool again = false;
        for (int32_t h = 0; h < c.nWeakHeld && !again; h++)
            again = c.weakHeld[h].count == 0 && std::abs(int64_t(c.weakHeld[h].freqKhz) - int64_t(freq)) <= kWeakFreqTolKhz;
        if (!again)
            c.weakHeld[newSlot(c.weakHeld, c.nWeakHeld)] = radarWeakHeld_t{freq, 0, 0, d->Nr, d->Start, false, turn};
    }
    return false;
}

// ---- bursts ------------------------------------------------------------------------------------

namespace {

void finish(pwa_dfs_t* b, bool decided, bool radar)
{
    const radarCtx_t& c = *b->owner;
    if (c.debug & 0x0004) {
        int n5 = 0, n67 = 0, n3 = 0;
        for (int i = 0; i < b->nPls; i++) {
            n5 += b->pls[i]->State == RADAR_PLS_CHIRP;
            n67 += b->pls[i]->State == RADAR_PLS_STEADY || b->pls[i]->State == RADAR_PLS_ENVOK;
            n3 += b->pls[i]->State == RADAR_PLS_REJECT;
        }
        deLog2Printf(L(), 9, "DFS2 Nr=%d CF=%d B2B=%d PS=%d Pass=%d:%d:%d%s%s", static_cast<int>(b->dwell->Nr),
                     static_cast<int>(b->dwell->CF), static_cast<int>(b->dwell->Nr - c.prevDetNr), b->PS, n5, n67, n3,
                     b->longPair ? " Bin5" : "", decided ? (radar ? " RADAR" : "") : " ABORT");
    }
    smc1sched_DwellFree(b->dwell);
    class_CallFree(*c.cls, reinterpret_cast<dspm_call_t*>(b));
}

}  // namespace

void radarProcessBursts(radarCtx_t& c)
{
    if (c.processing) {
        c.again = true;
        return;
    }
    c.processing = true;
    do {
        c.again = false;
        pwa_dfs_t** pp = &c.bursts;
        while (*pp) {
            pwa_dfs_t* b = *pp;
            int n1 = 0, n2 = 0, n4 = 0;
            for (int i = 0; i < b->nPls; i++) {
                n1 += b->pls[i]->State == RADAR_PLS_TRACK;
                n2 += b->pls[i]->State == RADAR_PLS_ENV;
                n4 += b->pls[i]->State == RADAR_PLS_BUSY;
            }
            if (n4 > 0 || b->pending > 0) {
                pp = &b->next;
                continue;
            }
            *pp = b->next;
            b->next = nullptr;
            if (b->abort) {
                finish(b, false, false);
                continue;
            }
            if (n1 > 0) {
                if (radarSubmitTrack(b) > 0)
                    continue;  // its last completion brings it back
                finish(b, false, false);
                continue;
            }
            if (!b->longPair && n2 > 0) {
                if (radarSubmitEnv(b) > 0)
                    continue;
                if (b->abort) {
                    finish(b, false, false);
                    continue;
                }
            }
            const bool radar = radarDecide(b);
            finish(b, true, radar);
        }
    } while (c.again);
    c.processing = false;
}

// A burst's test calls are all back: it goes on the list again.
void radarBurstBack(pwa_dfs_t* b)
{
    radarCtx_t& c = *b->owner;
    b->next = c.bursts;
    c.bursts = b;
    radarProcessBursts(c);
}

bool radarDfsBand(uint32_t lo, uint32_t hi)
{
    return (lo <= 5351000u && hi >= 5249000u) || (lo > 5351000u && lo <= 5826000u && hi >= 5469000u);
}

namespace {

void report(pwa_dfs_t* b, bool longPulse)
{
    radarCtx_t& c = *b->owner;
    smc0dwell_t* d = b->dwell;
    int32_t lo = INT32_MAX, hi = INT32_MIN, width = INT32_MAX;
    int16_t rssi = -32768;
    for (int i = 0; i < b->nPls; i++) {
        const radarTd_t* p = b->pls[i];
        const bool counts = longPulse ? p->State == RADAR_PLS_CHIRP
                                      : (p->State == RADAR_PLS_STEADY || p->State == RADAR_PLS_ENVOK);
        if (!counts)
            continue;
        lo = std::min<int32_t>(lo, p->FreqLo);
        hi = std::max<int32_t>(hi, p->FreqHi);
        width = std::min<int32_t>(width, p->Width);
        rssi = std::max(rssi, p->Rssi);
    }
    if (lo == INT32_MAX) {
        lo = -26214;
        hi = 26214;
    }
    auto freqOf = [&](int32_t bound) {
        const int64_t v = int64_t(d->BW) * bound;
        return static_cast<uint32_t>(int64_t(d->CF) + (v >= 0 ? (v + 32768) / 65536 : -((-v + 32768) / 65536)));
    };
    const uint32_t fLo = freqOf(lo), fHi = freqOf(hi);
    const uint8_t dfs = radarDfsBand(fLo, fHi) ? 1 : 0;
    // The channels of the map the range reaches.
    const smc2chan_t& cs = c.engine->mon.smc2_Chan;
    bool marked[SMC2CHAN_MAX_CHANNELS] = {};
    int nMarked = 0;
    for (int g = 0; g < cs.nGrp; g++) {
        const smc2chanGrp_t& gr = cs.Grp[g];
        for (int ch = gr.First; ch < gr.First + gr.Cnt && ch < SMC2CHAN_MAX_CHANNELS; ch++)
            if (int64_t(cs.Lo[ch]) <= int64_t(fHi) && int64_t(cs.Lo[ch]) + gr.Width >= int64_t(fLo)) {
                marked[ch] = true;
                nMarked++;
            }
    }
    deLog2Printf(L(), 2, "DFS radar Nr=%d CF=%d range=%u:%u chan=%d %s", static_cast<int>(d->Nr), static_cast<int>(d->CF), fLo,
                 fHi, nMarked, longPulse ? "long" : "short");
    if (nMarked == 0)
        return;
    // One device per radar: the instance that saw radar on a channel this report names is the
    // same radar's; radars on channels of their own are devices of their own.
    class_inst_t* inst = nullptr;
    for (class_inst_t* i = pmac_InstFirst(*c.cls); i && !inst; i = i->next) {
        if (i->Template != CLASS_TMPL_DFS || i->State == class_inst_Leaving || !i->class_xmit.Group ||
            (i->class_xmit.Group->Flags & 0x01) != dfs)
            continue;
        const radarInstData_t* seen = class_InstData<radarInstData_t>(i);
        for (int ch = 0; ch < SMC2CHAN_MAX_CHANNELS && !inst; ch++)
            if (marked[ch] && seen->lastDet[ch] != 0)
                inst = i;
    }
    if (!inst) {
        inst = pmac_XmitCreate(*c.cls, nullptr, CLASS_TMPL_DFS, "DFS", static_cast<uint8_t>(0xA0 | dfs));
        if (!inst) {
            deLog2Puts(L(), 1, "DFS: no instance or group for a radar");
            return;
        }
        smc2plist_SetInstId(*c.engine, &inst->class_xmit);
        inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = d->Start;
        inst->minFreq = fLo;
        inst->maxFreq = fHi;
        inst->CF = (fLo + fHi) / 2;
        inst->BW = fHi - fLo;
        inst->class_xmit.ChanCnt = 500;  // the channel bitmap is always reported
    }
    radarInstData_t* data = class_InstData<radarInstData_t>(inst);
    bool update = false;
    for (int ch = 0; ch < SMC2CHAN_MAX_CHANNELS; ch++) {
        if (!marked[ch])
            continue;
        if (d->Start >= data->lastDet[ch])
            data->lastDet[ch] = std::max<uint64_t>(d->Start, 1);  // 0: never
        class_chanAcc_t& acc = inst->class_xmit.ChanStat.Chan[ch];
        if (acc.Samples == 0) {
            acc.Samples = 2;
            update = true;
        }
    }
    inst->HiF = fHi;
    inst->LoF = fLo;
    inst->Pwr = rssi;
    inst->Aux0 = width == INT32_MAX ? 0 : static_cast<uint32_t>(width);
    inst->Mod = longPulse ? 10 : 1;
    inst->pllLast = static_cast<uint32_t>(b->PS);
    if (d->Start > inst->class_xmit.LastSeen)
        inst->class_xmit.LastSeen = d->Start;
    inst->class_xmit.Cnt++;
    inst->nPls += static_cast<uint32_t>(b->count);
    c.prevDetNr = d->Nr;
    if (inst->State != class_inst_Up) {
        smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_up);
        inst->State = class_inst_Up;
    } else if (update) {
        smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_update);
    }
}

// A train too short to decide in its dwell joins what earlier visits of its band held at the
// same interval and level; true when together they make a train. A burst counts only when most
// of its pulses passed (the pulses of a radar pass; a few of other transmitters' may).
bool joinHeld(pwa_dfs_t* b, int n5, int n67)
{
    radarCtx_t& c = *b->owner;
    const bool chirp = n5 > n67;
    const int passes = std::max(n5, n67);
    if (passes < 2 || 3 * passes < 2 * b->nPls)
        return false;
    const smc0dwell_t* d = b->dwell;
    int16_t rssi = -32768;
    for (int i = 0; i < b->nPls; i++)
        if (b->pls[i]->State == (chirp ? RADAR_PLS_CHIRP : RADAR_PLS_STEADY) || (!chirp && b->pls[i]->State == RADAR_PLS_ENVOK))
            rssi = std::max(rssi, b->pls[i]->Rssi);
    // Out-of-date entries go first.
    const uint64_t fresh = hals0tmr_UsToTicks64(*c.cls->hal, kHeldUs);
    keepFresh(c.held, c.nHeld, d->Start, fresh);
    for (int32_t h = 0; h < c.nHeld; h++) {
        radarHeld_t& e = c.held[h];
        if (!samePosition(e, d) || e.chirp != (chirp ? 1 : 0) || e.dwellNr == d->Nr ||
            std::abs(e.PS - b->PS) > 80 || std::abs(int32_t(e.rssi) - rssi) > kRssiTol)
            continue;
        if (e.passes + passes >= 5) {
            if (c.debug & 0x0002)
                deLog2Printf(L(), 9, "DFS1 Nr=%d CF=%d PS=%d joined %d+%d from Nr=%d", static_cast<int>(d->Nr), static_cast<int>(d->CF),
                             b->PS, e.passes, passes, static_cast<int>(e.dwellNr));
            c.held[h] = c.held[--c.nHeld];
            return true;
        }
        e.passes = static_cast<int16_t>(e.passes + passes);
        e.rssi = std::max(e.rssi, rssi);
        e.PS = b->PS;
        e.dwellNr = d->Nr;
        e.at = d->Start;
        return false;
    }
    // A new entry; with none free, the oldest makes room.
    c.held[newSlot(c.held, c.nHeld)] = radarHeld_t{d->CF, d->BW, d->DecRate, static_cast<uint8_t>(chirp ? 1 : 0),
                                                   static_cast<int16_t>(passes), rssi, b->PS, d->Nr, d->Start};
    return false;
}

}  // namespace

bool radarChirpInBand(const radarTd_t* p) { return p->FreqLo < kChirpEdge && p->FreqHi > -kChirpEdge; }

bool radarSteadyCounts(const smc0dwell_t* d, const radarTd_t* p)
{
    if (p->State != RADAR_PLS_STEADY && p->State != RADAR_PLS_ENVOK)
        return false;
    const bool moving = d && d->sch && d->sch->CF2_Cnt > 1;
    return !moving || radarChirpInBand(p);
}

bool radarDecide(pwa_dfs_t* b)
{
    int n5 = 0, n67 = 0;
    for (int i = 0; i < b->nPls; i++) {
        // In a train, a chirp lying wholly in the edge zone of the dwell's band is a carrier
        // sweeping past the receiver's band edge, cut by its filter, not a pulse its sender keyed:
        // each pass of a swept carrier makes one, at the sweep's period. A chirp radar's pulse
        // reaches into the band (a wide one wraps past its edge), or lies whole in a neighbouring
        // position's.
        // So is one that runs across the whole band, from one edge zone to the other: a carrier
        // swept wider than the dwell, each of its passes timed like a pulse (a radar's chirps are
        // 20 MHz at most and short pulses at the sweep's interval make no radar's duty cycle,
        // but every second or third pass of it does).
        const radarTd_t* p = b->pls[i];
        const bool across = p->FreqLo <= -kChirpEdge && p->FreqHi >= kChirpEdge;
        n5 += p->State == RADAR_PLS_CHIRP && (b->longPair || (radarChirpInBand(p) && !across));
        // Likewise a steady track in the edge zone, where a monitor moves its positions by fine
        // offsets from sweep to sweep: it is a slice of a wider sender (an 802.11 frame's training
        // tone beside the filter's edge), and a radar there lies inside the band at other sweeps.
        // A monitor whose positions stay put may see a radar only there.
        n67 += radarSteadyCounts(b->dwell, b->pls[i]);
    }
    const bool radar = n67 >= 5 || n5 >= 5 || (b->longPair && n5 >= 2) || (!b->longPair && joinHeld(b, n5, n67));
    if (radar) {
        b->owner->nRadar++;
        report(b, n5 >= n67);
    }
    return radar;
}

// ---- event fields ------------------------------------------------------------------------------

void radarEvtFields(const radarCtx_t& c, class_inst_t* inst, class_evtFields_t* f) { radarEvtFieldsAt(c, inst, f, hals0tmr_Now(*c.cls->hal)); }

void radarEvtFieldsAt(const radarCtx_t& c, class_inst_t* inst, class_evtFields_t* f, uint64_t now)
{
    class_xmit_t* x = &inst->class_xmit;
    const smc2chan_t& cs = c.engine->mon.smc2_Chan;
    if (x->ChanCnt != 0 && cs.nChan > 0) {
        const uint64_t hold = hals0tmr_UsToTicks64(*c.cls->hal, kChannelHoldUs);
        const uint64_t cutoff = now > hold ? now - hold : 0;
        const radarInstData_t* data = class_InstData<radarInstData_t>(inst);
        uint32_t lo = 0xFFFFFFFFu, hi = 0;
        int live = 0;
        for (int g = 0; g < cs.nGrp; g++) {
            const smc2chanGrp_t& gr = cs.Grp[g];
            for (int ch = gr.First; ch < gr.First + gr.Cnt && ch < SMC2CHAN_MAX_CHANNELS; ch++) {
                class_chanAcc_t& acc = x->ChanStat.Chan[ch];
                if (data->lastDet[ch] > cutoff) {
                    acc.Samples = 2;
                    lo = std::min(lo, cs.Lo[ch]);
                    hi = std::max(hi, cs.Lo[ch] + gr.Width);
                    live++;
                } else if (x->evtState != 0) {
                    acc.Samples = static_cast<uint16_t>(acc.Samples / 2);
                }
            }
        }
        if (live > 0) {
            inst->minFreq = lo;
            inst->maxFreq = hi;
            // The reported range.
            x->WinLo = x->WinLo2 = static_cast<int32_t>(lo);
            x->WinHi = x->WinHi2 = static_cast<int32_t>(hi);
            for (int i = 0; i < 3; i++)
                x->OldLo[i] = x->OldHi[i] = 0;
        } else if (x->evtState != 0) {
            x->evtState |= class_evt_need_down;
            inst->State = class_inst_Leaving;
        }
    }
    f->Present = class_evt_Pmac;
    f->PmacLen = 2;
    f->Pmac[0] = 0x10;
    f->Pmac[1] = static_cast<uint8_t>(x->Group ? (x->Group->Flags & 0x01) : 0);
}
