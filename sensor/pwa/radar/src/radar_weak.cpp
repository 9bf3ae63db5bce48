#include "sensor/pwa/radar/src/radar_weak.h"
#include "sensor/pwa/radar/src/radar_weak_pulses.h"
#include "sensor/pwa/radar/src/radar_weak_spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>


namespace {

constexpr float kLow = 5.0f;         // a pulse's value over its channel's noise
constexpr float kAnchor = 9.0f;      // a pulse a train is searched from
constexpr float kPartner = 6.0f;     // a pulse that proposes the interval to an anchor
constexpr int kMaxAnchors = 64;      // the strongest pulses tried as anchors
constexpr int kNoiseBlocks = 256;    // blocks the noise estimate looks at, spread over the window
constexpr int kBlock = 16;           // frames per block of the noise estimate
// The quarter-lowest mean of 16 frames of noise lies at about 0.83 of the noise's mean.
constexpr float kQuarterOfMean = 0.83f;

// The k-th lowest of n values (0 the lowest; n at most 2 * kNoiseBlocks): their bits as
// numbers in the same order, chosen a byte at a time from the top (a value that is no number has
// no order: then the values are partly sorted as they always were). The values may be reordered.
float kthLowest(float* v, int32_t n, int32_t k)
{
    uint32_t keys[2 * kNoiseBlocks], kept[2 * kNoiseBlocks];
    for (int32_t i = 0; i < n; i++) {
        if (std::isnan(v[i]) || n > 2 * kNoiseBlocks) {
            std::nth_element(v, v + k, v + n);
            return v[k];
        }
        uint32_t bits;
        std::memcpy(&bits, &v[i], sizeof bits);
        keys[i] = bits ^ (bits >> 31 ? ~uint32_t(0) : uint32_t(1) << 31);  // negatives reversed, below the rest
    }
    // The bits all of them share above the highest that differs are passed over.
    uint32_t low = ~uint32_t(0), high = 0;
    for (int32_t i = 0; i < n; i++) {
        low = std::min(low, keys[i]);
        high = std::max(high, keys[i]);
    }
    const int differ = low == high ? 0 : 32 - __builtin_clz(low ^ high);
    uint32_t* from = keys;
    uint32_t* to = kept;
    for (int shift = std::max(0, differ - 8);; shift = std::max(0, shift - 8)) {
        int32_t count[256] = {};
        for (int32_t i = 0; i < n; i++)
            count[from[i] >> shift & 255]++;
        int32_t digit = 0;
        while (k >= count[digit])
            k -= count[digit++];
        int32_t m = 0;
        for (int32_t i = 0; i < n; i++) {
            to[m] = from[i];
            m += int32_t(from[i] >> shift & 255) == digit;
        }
        // One left, or all of them alike to the last byte.
        if (m == 1 || shift == 0) {
            const uint32_t key = to[0];
            const uint32_t bits = key ^ (key >> 31 ? uint32_t(1) << 31 : ~uint32_t(0));
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        std::swap(from, to);
        n = m;
    }
}

// Each channel's noise: the quarter-lowest of its block means (frames of a busy access point or a
// carrier's bursts lie in the upper ones), over blocks spread across the window.
void channelNoise(const float* power, int32_t frames, int32_t len, float* noise)
{
    const int32_t blocks = frames / kBlock;
    const int32_t stride = std::max<int32_t>(1, blocks / kNoiseBlocks);
    const int32_t used = (blocks + stride - 1) / stride;
    std::vector<float> means(static_cast<size_t>(used) * size_t(len));  // channel by channel
    for (int32_t u = 0; u < used; u++) {
        float sum[64] = {};
        const int32_t b = u * stride;
        for (int32_t f = b * kBlock; f < (b + 1) * kBlock; f++) {
            const float* row = power + size_t(f) * size_t(len);
            for (int32_t c = 0; c < len; c++)
                sum[c] += row[c];
        }
        for (int32_t c = 0; c < len; c++)
            means[size_t(c) * size_t(used) + size_t(u)] = sum[c];
    }
    for (int32_t c = 0; c < len; c++) {
        float* m = means.data() + size_t(c) * size_t(used);
        noise[c] = std::max(kthLowest(m, used, used / 4) / (kBlock * kQuarterOfMean), 1e-3f);
    }
}

#ifdef RADAR_WEAK_X86
// The processor has AVX2 and FMA (the builds of radar_weak_avx2.cpp may use both).
bool haveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2;
}
#endif

}  // namespace

void radarWeakSpectra(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power)
{
    if (frames <= 0)
        return;
#ifdef RADAR_WEAK_X86
    if (haveAvx2()) {
        radarWeakSpectraAvx2(iq, frames, len, half, power);
        return;
    }
#endif
    spectraOfLen(iq, frames, len, half, power);
}

int32_t radarWeakPulses(const float* power, int32_t frames, int32_t len, bool half, radarWeakPulse_t* out, int32_t max)
{
    if (len < 8 || len > 64 || frames < 4 * kBlock)
        return 0;
    float noise[64], inv[64], low[64];
    channelNoise(power, frames, len, noise);
    for (int32_t c = 0; c < len; c++) {
        inv[c] = 1.0f / noise[c];
        low[c] = kLow * noise[c];
    }
    // The centre channel holds the receiver's own offset, not the air: never searched (a signal
    // there lies off centre in the neighbouring positions of a sweep).
    low[len / 2] = INFINITY;
    if (half)
        low[len / 2 - 1] = INFINITY;
    const int32_t edge = len / 16;  // the outermost channels: never searched
    for (int32_t c = 0; c < len; c++)
        if (c < edge || c >= len - edge)
            low[c] = INFINITY;
#ifdef RADAR_WEAK_X86
    if (haveAvx2())
        return radarWeakPulsesAvx2(power, frames, len, noise, inv, low, out, max);
#endif
    return pulsesOfAnyLen(power, frames, len, noise, inv, low, out, max);
}

namespace {

// The window's pulses as bits, channel by channel: a position of an interval is tested with a few
// bit reads instead of a search of the list. The bits live in the work buffers, which are kept
// clear between searches (only the bits set are cleared again): a window's worth of fresh memory
// each search would cost more than the search.
struct PulseBits {
    int32_t frames = 0, words = 0;
    uint64_t* own = nullptr;     // each pulse's own frame and channel
    uint64_t* around = nullptr;  // the same spread a frame and a channel each way
};

// Sets (or clears again) the bits of the pulses: its own, and a frame and a channel each way
// around it (three frames of three channels: two words of each row at most).
template <bool on>
void markPulses(const PulseBits& b, const radarWeakPulse_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        if (p[i].chan < 0 || p[i].chan >= 64 || p[i].frame < 0 || p[i].frame >= b.frames)
            continue;
        const int32_t f = p[i].frame, lo = std::max(0, f - 1), hi = std::min(b.frames - 1, f + 1);
        const int32_t w0 = lo / 64, w1 = hi / 64;
        const int32_t c0 = std::max(0, p[i].chan - 1), c1 = std::min(63, p[i].chan + 1);
        uint64_t& own = b.own[size_t(p[i].chan) * size_t(b.words) + size_t(f / 64)];
        if (on) {
            const unsigned __int128 span = static_cast<unsigned __int128>((uint64_t(1) << (hi - lo + 1)) - 1) << (lo % 64);
            const uint64_t m0 = uint64_t(span), m1 = w1 != w0 ? uint64_t(span >> 64) : 0;
            own |= uint64_t(1) << (f % 64);
            for (int32_t c = c0; c <= c1; c++) {
                uint64_t* row = b.around + size_t(c) * size_t(b.words);
                row[w0] |= m0;
                row[w1] |= m1;
            }
        } else {
            own = 0;
            for (int32_t c = c0; c <= c1; c++) {
                uint64_t* row = b.around + size_t(c) * size_t(b.words);
                row[w0] = 0;
                row[w1] = 0;
            }
        }
    }
}

PulseBits pulseBits(radarWeakWork_t& work, int32_t frames)
{
    PulseBits b;
    b.frames = frames;
    b.words = (frames + 63) / 64;
    const size_t size = size_t(64) * size_t(b.words);
    if (work.own.size() < size) {
        work.own.assign(size, 0);
        work.around.assign(size, 0);
    }
    b.own = work.own.data();
    b.around = work.around.data();
    return b;
}

// std::lround of a position, without the library's call (a position lies well inside 2^52).
int32_t nearest(double at)
{
    const int64_t t = static_cast<int64_t>(at);  // towards zero
    const double d = at - double(t);             // exact
    return static_cast<int32_t>(d >= 0.5 ? t + 1 : d <= -0.5 ? t - 1 : t);
}

// The frame of a pulse within `slack` frames of `at`, in channel c or beside it, the nearest
// first; -1: none.
int32_t pulseNear(const PulseBits& b, double at, int32_t c, double slack = 1.5)
{
    const int32_t mid = nearest(at);
    // Most positions hold none: one bit says so.
    if (mid >= 0 && mid < b.frames && c >= 0 && c < 64 && !(b.around[size_t(c) * size_t(b.words) + size_t(mid / 64)] >> (mid % 64) & 1))
        return -1;
    for (const int32_t f : {mid, mid - 1, mid + 1}) {
        if (f < 0 || f >= b.frames || std::abs(f - at) > slack)
            continue;
        for (int32_t k = std::max(0, c - 1); k <= std::min(63, c + 1); k++)
            if (b.own[size_t(k) * size_t(b.words) + size_t(f / 64)] >> (f % 64) & 1)
                return f;
    }
    return -1;
}

struct Walk {
    int16_t count = 0, slots = 0;
    int32_t first = 0;
    double period = 0;
    double origin = 0;  // frame of position 0 on the fitted line
};

// The frame of a pulse within a frame and a half of `twice / 2`, in channel c or beside it, the
// nearest first; -1: none. pulseNear for a position known to half a frame, in whole numbers.
int32_t pulseNearTwice(const PulseBits& b, int64_t twice, int32_t c)
{
    const int64_t mid = twice >= 0 ? (twice + 1) >> 1 : -((1 - twice) >> 1);  // a half away from zero
    if (mid >= 0 && mid < b.frames && c >= 0 && c < 64 && !(b.around[size_t(c) * size_t(b.words) + size_t(mid / 64)] >> (mid % 64) & 1))
        return -1;
    for (const int64_t f : {mid, mid - 1, mid + 1}) {
        if (f < 0 || f >= b.frames || std::abs(2 * f - twice) > 3)
            continue;
        for (int32_t k = std::max(0, c - 1); k <= std::min(63, c + 1); k++)
            if (b.own[size_t(k) * size_t(b.words) + size_t(f / 64)] >> (f % 64) & 1)
                return static_cast<int32_t>(f);
    }
    return -1;
}

// The interval's positions in the window, walked from the anchor both ways, each foreseen from the
// last one that held a pulse (a pulse's frame is known to one); the interval refitted to them.
// The interval P is `step` / 2 frames: every position lies on a half frame.
Walk walk(const PulseBits& bits, int32_t frames, int32_t at, int32_t chan, int64_t step)
{
    Walk w;
    w.count = 1;
    w.slots = 1;
    w.first = at;
    double sk = 0, st = at, skk = 0, skt = 0;
    for (int dir = -1; dir <= 1; dir += 2) {
        int64_t last = 2 * int64_t(at);  // twice the frame
        int32_t lastK = 0;
        for (int32_t k = dir;; k += dir) {
            const int64_t pos = last + (k - lastK) * step;
            if (pos < -1 || pos > 2 * int64_t(frames) - 1)
                break;
            w.slots++;
            const int32_t hit = pulseNearTwice(bits, pos, chan);
            if (hit < 0)
                continue;
            w.count++;
            last = 2 * int64_t(hit);
            lastK = k;
            w.first = std::min(w.first, hit);
            sk += k;
            st += hit;
            skk += double(k) * k;
            skt += double(k) * hit;
        }
    }
    const double den = w.count * skk - sk * sk;
    w.period = den > 0 ? (w.count * skt - sk * st) / den : double(step) / 2;
    w.origin = (st - w.period * sk) / w.count;
    return w;
}

// The positions of a fitted train, each within a frame of the line (a radar's interval is
// constant; a walk that followed noise from pulse to pulse does not stay on one line).
Walk onLine(const PulseBits& bits, int32_t frames, double origin, double P, int32_t chan)
{
    Walk w;
    w.period = P;
    w.origin = origin;
    w.first = -1;
    for (int32_t k = static_cast<int32_t>(std::ceil((-0.5 - origin) / P));; k++) {
        const double pos = origin + k * P;
        if (pos > frames - 0.5)
            break;
        w.slots++;
        const int32_t hit = pulseNear(bits, pos, chan, 1.0);
        if (hit < 0)
            continue;
        w.count++;
        if (w.first < 0)
            w.first = hit;
    }
    return w;
}

// Half the positions of the six nearest the anchor at frame fa that lie in the window (two at
// least, the partner's among them) hold a pulse, or the interval (step / 2 frames) is not worth a
// walk. `around`: the anchor's channel's row of the bits around the pulses.
bool worthAWalk(const uint64_t* around, int32_t fa, int64_t step, int32_t frames)
{
    int inside = 0, near = 0;
    for (const int k : {-3, -2, -1, 1, 2, 3}) {
        const uint64_t t = uint64_t(2 * int64_t(fa) + k * step + 1);  // twice the position, and a half
        inside += t <= 2 * uint64_t(frames);
        const bool read = t < 2 * uint64_t(frames);  // its nearest frame in the window
        const uint64_t f = read ? t >> 1 : 0;
        near += read & (around[f / 64] >> (f % 64) & 1);
    }
    return near >= std::max(2, (inside + 1) / 2);
}

// Pulses half-way between the train's as well: a train twice as fast (too fast for a radar when
// its half is under the shortest interval).
bool twiceAsFast(const PulseBits& bits, int32_t frames, const Walk& t, int32_t chan)
{
    int halves = 0;
    for (int32_t k = -static_cast<int32_t>(t.origin / t.period) - 1; t.origin + k * t.period < frames; k++)
        halves += pulseNear(bits, t.origin + (k + 0.5) * t.period, chan, 1.0) >= 0;
    return 2 * halves >= t.count;
}

// A train's score: the values of the pulses on its line (pulses in frame order), and the lowest
// of them.
int32_t trainScore(const PulseBits& bits, const radarWeakPulse_t* p, int32_t n, int32_t frames, double origin, double P,
                   int16_t chan, int16_t* weakest)
{
    int32_t score = 0;
    *weakest = INT16_MAX;
    for (int32_t k = static_cast<int32_t>(std::ceil((-0.5 - origin) / P)); origin + k * P <= frames - 0.5; k++) {
        const int32_t f = pulseNear(bits, origin + k * P, chan, 1.0);
        if (f < 0)
            continue;
        int16_t level = 0;
        const radarWeakPulse_t* i = std::lower_bound(p, p + n, f, [](const radarWeakPulse_t& q, int32_t v) { return q.frame < v; });
        for (; i < p + n && i->frame == f; i++)
            if (std::abs(i->chan - chan) <= 1)
                level = std::max(level, i->level);
        score += level;
        *weakest = std::min(*weakest, level);
    }
    if (*weakest == INT16_MAX)
        *weakest = 0;
    return score;
}

}  // namespace

bool radarWeakTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                    radarWeakWork_t& work, radarWeakTrain_t* out)
{
    if (n < 3 || frames <= 0 || minFrames <= 0 || maxFrames < minFrames)
        return false;
    // The anchors, then the partners channel by channel (each channel's in the order of the list).
    std::vector<int32_t>& anchors = work.anchors;
    anchors.clear();
    int32_t from[65] = {};
    for (int32_t i = 0; i < n; i++) {
        if (p[i].chan < 0 || p[i].chan >= 64)
            continue;
        if (p[i].level >= kAnchor * 16)
            anchors.push_back(i);
        if (p[i].level >= kPartner * 16)
            from[p[i].chan + 1]++;
    }
    if (anchors.empty())
        return false;
    if (anchors.size() > size_t(kMaxAnchors)) {
        std::nth_element(anchors.begin(), anchors.begin() + kMaxAnchors, anchors.end(),
                         [&](int32_t a, int32_t b) { return p[a].level > p[b].level; });
        anchors.resize(kMaxAnchors);
    }
    for (int32_t c = 0; c < 64; c++)
        from[c + 1] += from[c];
    work.partners.resize(size_t(from[64]));
    {
        int32_t at[64];
        std::copy(from, from + 64, at);
        for (int32_t i = 0; i < n; i++)
            if (p[i].chan >= 0 && p[i].chan < 64 && p[i].level >= kPartner * 16)
                work.partners[size_t(at[p[i].chan]++)] = i;
    }
    const PulseBits bits = pulseBits(work, frames);
    markPulses<true>(bits, p, n);
    struct Clear {
        const PulseBits& b;
        const radarWeakPulse_t* p;
        int32_t n;
        ~Clear() { markPulses<false>(b, p, n); }
    } clear{bits, p, n};
    // Pulses come in frame order (a list that does not is searched through).
    bool ordered = true;
    for (int32_t i = 1; i < n && ordered; i++)
        ordered = p[i - 1].frame <= p[i].frame;
    bool found = false;
    radarWeakTrain_t best{};
    double bestOrigin = 0, bestP = 0;
    for (const int32_t a : anchors) {
        const int32_t fa = p[a].frame, ca = p[a].chan;
        const uint64_t* around = bits.around + size_t(ca) * size_t(bits.words);
        for (int32_t c = std::max(0, ca - 1); c <= std::min(63, ca + 1); c++) {
            const int32_t* list = work.partners.data() + from[c];
            const int32_t* end = work.partners.data() + from[c + 1];
            // In frame order, those within reach lie together from 2 maxFrames before it.
            const int64_t reach = 2 * int64_t(maxFrames);
            const int32_t* it = ordered ? std::lower_bound(list, end, fa - reach, [&](int32_t i, int64_t f) { return p[i].frame < f; })
                                        : list;
            for (; it < end && !(ordered && p[*it].frame > fa + reach); it++) {
                const int32_t w = *it;
                const int32_t gap = std::abs(p[w].frame - fa);
                if (w == a || gap < minFrames || gap > 2 * maxFrames)
                    continue;
                for (int m = 1; m <= 2; m++) {
                    if (gap < m * int64_t(minFrames) || gap > m * int64_t(maxFrames))
                        continue;
                    // The positions to half a frame: twice them are whole.
                    const int64_t step = m == 1 ? 2 * int64_t(gap) : gap;
                    if (!worthAWalk(around, fa, step, frames))
                        continue;
                    const Walk walked = walk(bits, frames, fa, ca, step);
                    if (walked.count < 3 || 2 * walked.count < walked.slots)
                        continue;
                    const Walk t = onLine(bits, frames, walked.origin, walked.period, ca);
                    if (t.count < 3 || 2 * t.count < t.slots || (found && t.count <= best.count))
                        continue;
                    if (twiceAsFast(bits, frames, t, ca))
                        continue;
                    found = true;
                    best = radarWeakTrain_t{p[a].chan, t.count, t.slots, t.first, static_cast<int32_t>(std::lround(t.period * 16)), p[a].level, 0, 0};
                    bestOrigin = t.origin;
                    bestP = t.period;
                }
            }
        }
    }
    if (!found)
        return false;
    best.score = trainScore(bits, p, n, frames, bestOrigin, bestP, best.chan, &best.weakest);
    *out = best;
    return true;
}

bool radarWeakStrongTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                          radarWeakWork_t& work, radarWeakTrain_t* out)
{
    // A long pulse's strongest frame lies anywhere along it: the middle of its run times it.
    work.strong.clear();
    for (int32_t i = 0; i < n; i++)
        if (p[i].level >= RADAR_WEAK_STRONG * 16) {
            radarWeakPulse_t q = p[i];
            q.frame += (q.toMiddle2 - (q.toMiddle2 < 0)) / 2;
            work.strong.push_back(q);
        }
    std::sort(work.strong.begin(), work.strong.end(), [](const radarWeakPulse_t& a, const radarWeakPulse_t& b) { return a.frame < b.frame; });
    return radarWeakTrain(work.strong.data(), int32_t(work.strong.size()), frames, minFrames, maxFrames, work, out);
}
