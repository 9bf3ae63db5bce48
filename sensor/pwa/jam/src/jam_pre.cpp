#include "sensor/pwa/jam/src/jam_pre.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/smc/smc0_dwell.h"

namespace {

deLog2Module_t* L() { return class_Log(); }

// Rounding Q31 multiply: a x b / 2^31.
int64_t q31(int64_t a, int64_t b)
{
    const int64_t p = a * b;
    return p >= 0 ? (p + (int64_t(1) << 30)) >> 31 : -((-p + (int64_t(1) << 30)) >> 31);
}

int16_t levelOf(const jamRecs_t& r, int32_t k) { return r.all[r.rssi[k]].level; }
int32_t indexOf(const jamRecs_t& r, int32_t k) { return r.all[r.rssi[k]].idx; }

}  // namespace

bool jamRecords(const smc0dwell_t* d, jamCtx_t& c)
{
    c.nAll = c.nRssi = 0;
    c.recsOf = d;
    c.recsNr = d->Nr;
    const halsRerEvent_t* ev = d->Rer.Events;
    const int32_t n = d->Rer.nEvents;
    if (!ev || n <= 0)
        return false;
    const int32_t T = std::max(ev[n - 1].countA, 0);
    int32_t e = 0;
    int16_t level = ev[0].A;
    bool full = false;
    for (int32_t g = 0; g <= T && !full; g += JAM_RSSI_EVERY) {
        // The level events up to this RSSI record, then the record itself.
        for (; e < n && ev[e].countA <= g; e++) {
            if (!(ev[e].Flags & hals1rer_flag_RxValid_A))
                continue;
            level = ev[e].A;
            if (c.nAll < 2 * JAM_MAX_RSSI)
                c.all[c.nAll++] = jamRec_t{ev[e].countA, level, 0};
        }
        if (c.nRssi >= JAM_MAX_RSSI || c.nAll >= 2 * JAM_MAX_RSSI) {
            deLog2Puts(L(), 8, "JAM: Err! No. of RERRSSI >= MAX_NUM_RSSI");
            full = true;
            break;
        }
        c.rssiIdx[c.nRssi++] = c.nAll;
        c.all[c.nAll++] = jamRec_t{g, level, 1};
    }
    return c.nRssi > 0;
}

jamRecs_t jamRecsOf(const smc0dwell_t* d, const jamCtx_t& c)
{
    jamRecs_t r{};
    r.all = c.all;
    r.nAll = c.nAll;
    r.rssi = c.rssiIdx;
    r.nRssi = c.nRssi;
    r.T = c.nAll ? c.all[c.nAll - 1].idx : 0;
    if (d->Rer.Events && d->Rer.nEvents > 0)
        r.T = std::max(r.T, d->Rer.Events[d->Rer.nEvents - 1].countA);
    r.u = std::max<int32_t>(1, static_cast<int32_t>(d->BW / 1000));  // samples per microsecond
    r.decimation = std::max<int32_t>(1, d->DecRate);
    // Busy wideband: the detector's flag, or (as it rates receiver events) more than 50 rises of
    // the level above -80 dBm.
    int32_t rises = 0, top = INT16_MIN;
    for (int32_t k = 1; k < r.nRssi; k++) {
        rises += levelOf(r, k) > levelOf(r, k - 1) + 128;
        top = std::max<int32_t>(top, levelOf(r, k));
    }
    r.busy = (d->pdWideBusy & 1) || (rises > 50 && top > -80 * 128);
    return r;
}

int jamHist(const int32_t* v, int32_t n, int32_t* edges, int32_t* counts, int32_t* bins, int32_t step, int32_t lo32, int32_t hi32,
            int32_t maxBins)
{
    *bins = 0;
    if (n <= 0)
        return -1;
    const int64_t lo = lo32 == INT32_MIN ? v[0] : std::min(lo32, v[0]), hi = hi32 == INT32_MIN ? v[n - 1] : std::max(hi32, v[n - 1]);
    int s = 8;
    for (int64_t m = hi; m > 0x3FFFFF; m >>= 1)
        s--;
    int64_t w = s >= 0 ? q31((hi - lo) << s, step) : q31((hi - lo) >> -s, step);
    if (w == 0) {
        deLog2Puts(L(), 0, "JAM: Hist step2==0!");
        return -1;
    }
    int32_t b = std::clamp(maxBins, 1, 101);
    const int sh = std::max(s, 0);
    while ((w >> sh) == 0 && b > 1) {
        w *= 2;
        b /= 2;
    }
    for (int32_t i = 0; i < b; i++) {
        counts[i] = 0;
        edges[i] = i + 1 < b ? static_cast<int32_t>(((lo << sh) + (i + 1) * w + (sh ? int64_t(1) << (sh - 1) : 0)) >> sh)
                             : static_cast<int32_t>(hi + 1);
    }
    int32_t bin = 0;
    for (int32_t k = 0; k < n; k++) {
        while (bin < b - 1 && v[k] >= edges[bin])
            bin++;
        counts[bin]++;
    }
    *bins = b;
    return 1;
}

namespace {

// The mean level of the middle half of the records, from a power of two of them spread evenly.
int16_t middleMeanLevel(const jamRecs_t& r, int32_t n)
{
    int k = 1, s = 0;
    if (n >= 256) {
        k = 64;
        s = 6;
    } else if (n >= 128) {
        k = 32;
        s = 5;
    } else if (n >= 64) {
        k = 16;
        s = 4;
    } else if (n >= 32) {
        k = 8;
        s = 3;
    }
    const int32_t stepK = std::max((n / 2) >> s, 1);
    int32_t sum = 0;
    for (int i = 0; i < k; i++)
        sum += levelOf(r, std::min(n / 4 + i * stepK, n - 1));
    return static_cast<int16_t>(sum >> s);
}

// Rises: a level above its predecessor's after a step that did not rise.
std::vector<int32_t> risesOf(const jamRecs_t& r, int32_t n)
{
    std::vector<int32_t> rise;
    bool rose = false;
    for (int32_t i = 1; i < n; i++) {
        const bool up = int16_t(levelOf(r, i) - levelOf(r, i - 1)) > 0;
        if (up && !rose)
            rise.push_back(i);
        rose = up;
    }
    return rise;
}

// T4: rises spread evenly over all the records. With fewer than two rises a bin on average,
// rises spaced exactly alike fill the bins unevenly (one or two, none or one) and the spread
// alone fails the test: the bins are as many as half the rises, up to 101.
bool risesSpreadEvenly(const std::vector<int32_t>& rise, int32_t n)
{
    const int32_t m = static_cast<int32_t>(rise.size());
    int32_t edges[101], counts[101], bins = 0;
    const int32_t B = std::clamp(m / 2, 2, 101);
    if (jamHist(rise.data(), m, edges, counts, &bins, static_cast<int32_t>(((int64_t(1) << 31) + B / 2) / B), 0, n - 1, B) <= 0)
        return false;
    // Large counts scale down by 2^(k+1), k the halvings that bring the largest to 8191.
    int32_t top = *std::max_element(counts, counts + bins);
    int k = -1;
    if (top > 4095)
        for (k = 0; (top >> k) > 8191;)
            k++;
    int64_t S2 = 0;
    for (int32_t i = 0; i < bins; i++) {
        const int64_t c = k < 0 ? counts[i] : (counts[i] + (int64_t(1) << k)) >> (k + 1);
        S2 += c * c;
    }
    const int64_t mm = int64_t(m) * m, Lq = q31(m, 0x26660000);
    return (mm >= bins * S2 && Lq != 0) || bins * S2 - mm < Lq * Lq;
}

// T5: intervals between rises bunch at one length (with FAST when the longest is under 1 ms).
uint16_t intervalBits(const jamRecs_t& r, const std::vector<int32_t>& rise)
{
    const int32_t m = static_cast<int32_t>(rise.size());
    const uint16_t found = JAM_T5;
    std::vector<int32_t> iv;
    for (int32_t i = 1; i < m; i++)
        iv.push_back(indexOf(r, rise[static_cast<size_t>(i)]) - indexOf(r, rise[static_cast<size_t>(i - 1)]));
    std::sort(iv.begin(), iv.end());
    const int32_t longest = iv.back();
    const uint16_t fast = longest < 1000 * r.u ? JAM_FAST : 0;
    // Intervals all alike make one full bin (the histogram of them has no width).
    if (m > 2 && iv.front() == iv.back())
        return static_cast<uint16_t>(found | fast);
    int32_t edges[101], counts[101], bins = 0;
    if (jamHist(iv.data(), m - 1, edges, counts, &bins, 21262214) <= 0)
        return 0;
    int32_t peak = 0;
    for (int32_t i = 1; i < bins; i++)
        if (counts[i] > counts[peak])
            peak = i;
    const int32_t spanEdges = std::max(1, edges[bins - 1] - edges[0]);
    const int32_t h = (bins * 50 + spanEdges / 2) / spanEdges;
    int32_t M = 0;
    for (int32_t i = std::max(0, peak - h); i <= std::min(bins - 1, peak + h); i++)
        M += counts[i];
    if (M > q31(m - 1, 0x2CCD0000))
        return static_cast<uint16_t>(found | fast);
    deLog2Printf(L(), 9, "T5: M=%d T=%d TH=%d", static_cast<int>(M), static_cast<int>(m - 1),
                 static_cast<int>(q31(m - 1, 0x2CCD0000)));
    return 0;
}

}  // namespace

uint16_t jamPreTests(const jamRecs_t& r, int16_t* meanLevel)
{
    const int32_t n = std::min(r.nRssi, JAM_MAX_RSSI);
    *meanLevel = 0;
    if (n <= 0)
        return 0;
    *meanLevel = middleMeanLevel(r, n);
    if (!r.busy)
        return 0;
    uint16_t bits = 0;
    // T1: records through the dwell.
    if (n < q31(r.T, 0x001D0000)) {
        deLog2Printf(L(), 9, "T1: %d %d %d", static_cast<int>(n), static_cast<int>(r.T), static_cast<int>(q31(r.T, 0x001D0000)));
        return bits;
    }
    bits |= JAM_T1;
    // T2: from the start; T3: to the end.
    if (indexOf(r, 0) >= 33 * r.u)
        return bits;
    bits |= JAM_T2;
    const int32_t tail = std::max(0, r.T - indexOf(r, n - 1));
    if (n != JAM_MAX_RSSI && tail >= 33 * r.u) {
        deLog2Printf(L(), 9, "T3: SB=%d n=%d d=%d !< T=%d N=%d", static_cast<int>(indexOf(r, n - 1)), static_cast<int>(n),
                     static_cast<int>(tail), static_cast<int>(33 * r.u), static_cast<int>(r.T));
        return bits;
    }
    bits |= JAM_T3;
    const std::vector<int32_t> rise = risesOf(r, n);
    if (rise.size() < 2)
        return bits;
    if (risesSpreadEvenly(rise, n))
        bits |= JAM_T4;
    return static_cast<uint16_t>(bits | intervalBits(r, rise));
}

namespace {

// A burst's record indices relative to the window's origin.
struct BurstSpan {
    int32_t start, end;
};

// Bursts over the level threshold on the RSSI records from the 31st, up to 3 x maxBursts; sets
// the window's origin (60 indices before the first burst's rise).
std::vector<BurstSpan> scanBursts(const jamRecs_t& r, int32_t n, int32_t thr, int maxBursts, int32_t* originOut)
{
    std::vector<BurstSpan> found;
    enum { Waiting, In, Between } state = Waiting;
    int32_t origin = 0, cur = 0;
    const int32_t lastIdx = indexOf(r, n - 1);
    int16_t prev = levelOf(r, 30);
    for (int32_t k = 31; k < n; k++) {
        const int16_t lv = levelOf(r, k);
        const int32_t idx = indexOf(r, k);
        if (state == Waiting || (state == Between && found.empty())) {
            if (lv > prev && lv > thr) {
                origin = std::max(idx - 60, 0);
                cur = idx - origin;
                state = In;
            }
        } else if (state == In) {
            if (lv < prev) {
                const int32_t end = std::min(lastIdx, idx + 60) - origin;
                if ((end - cur) * r.decimation < 2000) {
                    found.push_back({cur, end});
                    if (static_cast<int>(found.size()) >= 3 * maxBursts)
                        break;
                }
                state = Between;
            } else if (lv - prev > 768) {
                if (found.empty()) {
                    origin = std::max(idx - 60, 0);
                    cur = idx - origin;
                } else {
                    cur = idx - origin;
                }
            }
        } else if (lv > prev && lv > thr) {
            cur = std::max(idx - origin - 60, found.back().end + 1);
            state = In;
        }
        prev = lv;
    }
    *originOut = origin;
    return found;
}

// Refines each burst on every record: from the first level step over its floor to the step back
// down.
void refineOnEveryRecord(const jamRecs_t& r, std::vector<BurstSpan>& found, int32_t origin, int16_t floor)
{
    for (BurstSpan& f : found) {
        const int32_t from = origin + f.start, to = origin + f.end;
        int16_t before = floor;
        int32_t k = 0;
        while (k < r.nAll && r.all[k].idx < from) {
            before = r.all[k].level;
            k++;
        }
        int32_t s = -1, e = -1;
        for (; k < r.nAll && r.all[k].idx <= to; k++) {
            if (s < 0 && r.all[k].level > before + 256)
                s = r.all[k].idx;
            else if (s >= 0 && r.all[k].level <= before + 384) {
                e = r.all[k].idx;
                break;
            }
        }
        if (s >= 0) {
            f.start = s - origin;
            f.end = (e >= 0 ? e : to) - origin;
        }
    }
}

}  // namespace

jamBursts_t jamBursts(const jamRecs_t& r, int maxBursts)
{
    jamBursts_t out;
    const int32_t n = std::min(r.nRssi, JAM_MAX_RSSI);
    if (n <= 31 || maxBursts <= 0)
        return out;
    int16_t floor = INT16_MAX;
    for (int32_t k = 0; k < n; k++)
        floor = std::min(floor, levelOf(r, k));
    const int32_t thr = floor + 640;  // 5 dB over the floor
    const int32_t lastIdx = indexOf(r, n - 1);
    int32_t origin = 0;
    std::vector<BurstSpan> found = scanBursts(r, n, thr, maxBursts, &origin);
    if (found.empty())
        return out;
    refineOnEveryRecord(r, found, origin, floor);
    int32_t D = 0;
    for (const BurstSpan& f : found)
        D = std::max(D, f.end - f.start);
    // Bursts at least D apart, the longer of two closer ones.
    out.start[0] = found[0].start;
    out.length[0] = found[0].end - found[0].start;
    out.n = 1;
    for (size_t i = 1; i < found.size() && out.n < maxBursts; i++) {
        if (found[i].start > out.start[out.n - 1] + D) {
            out.start[out.n] = found[i].start;
            out.length[out.n] = found[i].end - found[i].start;
            out.n++;
        } else if (found[i].end - found[i].start > found[i - 1].end - found[i - 1].start) {
            out.start[out.n - 1] = found[i].start;
            out.length[out.n - 1] = found[i].end - found[i].start;
        }
    }
    out.maxLength = D;
    out.windowStart = origin;
    out.windowLength = out.start[out.n - 1] + D + (D < 64 ? 64 - D : 0);
    if (int64_t(out.windowStart) + out.windowLength > lastIdx)
        return jamBursts_t{};
    return out;
}
