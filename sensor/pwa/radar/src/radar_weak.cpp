#include "sensor/pwa/radar/src/radar_weak.h"
#include "sensor/pwa/radar/src/radar_weak_spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kLow = 5.0f;         // a pulse's value over its channel's noise
constexpr float kAnchor = 9.0f;      // a pulse a train is searched from
constexpr float kPartner = 6.0f;     // a pulse that proposes the interval to an anchor
constexpr int kMaxAnchors = 64;      // the strongest pulses tried as anchors
constexpr int kNoiseBlocks = 256;    // blocks the noise estimate looks at, spread over the window
constexpr int kMaxRun = 8;           // frames a pulse lasts at most
constexpr int kQuiet = 16;           // frames each side of a pulse that must be quiet
constexpr float kQuietMax = 2.0f;    // their mean value over the channel's noise at most
constexpr int kMaxRising = 3;        // channels rising in a frame that holds a pulse
constexpr int kBlock = 16;           // frames per block of the noise estimate
// The quarter-lowest mean of 16 frames of noise lies at about 0.83 of the noise's mean.
constexpr float kQuarterOfMean = 0.83f;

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
        std::nth_element(m, m + used / 4, m + used);
        noise[c] = std::max(m[used / 4] / (kBlock * kQuarterOfMean), 1e-3f);
    }
}

// Whether channel c's mean over kQuiet frames from `from` is at most kQuietMax times its noise
// (frames beyond the window are not known: quiet).
bool quiet(const float* power, int32_t frames, int32_t len, int32_t from, int32_t c, float noise)
{
    if (from < 0 || from + kQuiet > frames)
        return true;
    float sum = 0;
    for (int32_t f = from; f < from + kQuiet; f++)
        sum += power[size_t(f) * size_t(len) + size_t(c)];
    return sum <= kQuietMax * kQuiet * noise;
}

}  // namespace

void radarWeakSpectra(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power)
{
    if (frames <= 0)
        return;
#ifdef RADAR_WEAK_X86
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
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
    const int32_t edge = len / 16, lo = edge, hi = len - edge;  // searched channels [lo, hi)
    for (int32_t c = 0; c < len; c++)
        if (c < lo || c >= hi)
            low[c] = INFINITY;
    struct Run {
        int32_t start, last, peakFrame;
        int16_t chan, peakChan;
        float peak;
    };
    std::vector<Run> open, still;
    int32_t n = 0;
    bool over = false;
    // A pulse stands alone: its channel is quiet before and after it (a packet whose edge alone
    // rises in the channel, or whose level there wavers about the threshold, is not).
    auto close = [&](const Run& r) {
        if (r.last - r.start + 1 > kMaxRun || !quiet(power, frames, len, r.start - 1 - kQuiet, r.peakChan, noise[r.peakChan]) ||
            !quiet(power, frames, len, r.last + 2, r.peakChan, noise[r.peakChan]))
            return;
        if (n >= max) {
            over = true;
            return;
        }
        out[n++] = radarWeakPulse_t{r.peakFrame, r.peakChan, static_cast<int16_t>(std::min(r.peak * 16.0f, 32767.0f))};
    };
    float ratio[64];
    for (int32_t f = 0; f < frames && !over; f++) {
        const float* row = power + size_t(f) * size_t(len);
        // Eight channels a step (len is a multiple of eight): most frames go no further.
        using v8 = float __attribute__((vector_size(32)));
        using m8 = int32_t __attribute__((vector_size(32)));
        m8 up = {};
        for (int32_t c = 0; c < len; c += 8) {
            v8 r, l;
            std::memcpy(&r, row + c, sizeof r);
            std::memcpy(&l, low + c, sizeof l);
            up += r >= l;  // -1 where it rises
        }
        const int rising = -(up[0] + up[1] + up[2] + up[3] + up[4] + up[5] + up[6] + up[7]);
        if (rising == 0 && open.empty())
            continue;  // most frames: nothing rises and nothing runs on
        for (int32_t c = 0; c < len; c++)
            ratio[c] = row[c] * inv[c];
        still.clear();
        if (rising <= kMaxRising) {
            for (int32_t c = lo; c < hi; c++) {
                if (row[c] < low[c] || (c > 0 && ratio[c - 1] > ratio[c]) || (c + 1 < len && ratio[c + 1] > ratio[c]))
                    continue;
                // It goes on a run of the frame before in this or a neighbouring channel.
                Run* on = nullptr;
                for (Run& r : open)
                    if (r.last >= 0 && std::abs(r.chan - c) <= 1) {
                        on = &r;
                        break;
                    }
                Run r = on ? *on : Run{f, f, f, static_cast<int16_t>(c), static_cast<int16_t>(c), 0.0f};
                if (on)
                    on->last = -1;  // taken on
                r.last = f;
                r.chan = static_cast<int16_t>(c);
                if (ratio[c] > r.peak) {
                    r.peak = ratio[c];
                    r.peakFrame = f;
                    r.peakChan = static_cast<int16_t>(c);
                }
                still.push_back(r);
            }
        }
        // A wide rise (an 802.11 frame): whatever runs into it is part of it, not a pulse.
        for (const Run& r : open)
            if (r.last >= 0 && rising <= kMaxRising)
                close(r);
        open.swap(still);
    }
    for (const Run& r : open)
        if (!over)
            close(r);
    if (over)
        return -1;
    std::sort(out, out + n, [](const radarWeakPulse_t& a, const radarWeakPulse_t& b) { return a.frame < b.frame; });
    return n;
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

void setBit(const PulseBits& b, uint64_t* v, int32_t f, int32_t c, bool on)
{
    uint64_t& w = v[size_t(c) * size_t(b.words) + size_t(f / 64)];
    w = on ? w | uint64_t(1) << (f % 64) : 0;
}

// Sets (or clears again) the bits of the pulses.
void markPulses(const PulseBits& b, const radarWeakPulse_t* p, int32_t n, bool on)
{
    for (int32_t i = 0; i < n; i++) {
        if (p[i].chan < 0 || p[i].chan >= 64 || p[i].frame < 0 || p[i].frame >= b.frames)
            continue;
        setBit(b, b.own, p[i].frame, p[i].chan, on);
        for (int32_t c = std::max(0, p[i].chan - 1); c <= std::min(63, p[i].chan + 1); c++)
            for (int32_t f = std::max(0, p[i].frame - 1); f <= std::min(b.frames - 1, p[i].frame + 1); f++)
                setBit(b, b.around, f, c, on);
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

// A pulse within a frame of the frame nearest `at`, in channel c or beside it: one bit read.
bool pulseAround(const PulseBits& b, double at, int32_t c)
{
    const int32_t f = static_cast<int32_t>(at + 0.5);
    return at >= -0.5 && f < b.frames && c >= 0 && c < 64 && (b.around[size_t(c) * size_t(b.words) + size_t(f / 64)] >> (f % 64) & 1);
}

// The frame of a pulse within `slack` frames of `at`, in channel c or beside it, the nearest
// first; -1: none.
int32_t pulseNear(const PulseBits& b, double at, int32_t c, double slack = 1.5)
{
    const int32_t mid = static_cast<int32_t>(std::lround(at));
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

// The interval's positions in the window, walked from the anchor both ways, each foreseen from the
// last one that held a pulse (a pulse's frame is known to one); the interval refitted to them.
Walk walk(const PulseBits& bits, int32_t frames, int32_t at, int32_t chan, double P)
{
    Walk w;
    w.count = 1;
    w.slots = 1;
    w.first = at;
    double sk = 0, st = at, skk = 0, skt = 0;
    for (int dir = -1; dir <= 1; dir += 2) {
        double last = at;
        int32_t lastK = 0;
        for (int32_t k = dir;; k += dir) {
            const double pos = last + (k - lastK) * P;
            if (pos < -0.5 || pos > frames - 0.5)
                break;
            w.slots++;
            const int32_t hit = pulseNear(bits, pos, chan);
            if (hit < 0)
                continue;
            w.count++;
            last = hit;
            lastK = k;
            w.first = std::min(w.first, hit);
            sk += k;
            st += hit;
            skk += double(k) * k;
            skt += double(k) * hit;
        }
    }
    const double den = w.count * skk - sk * sk;
    w.period = den > 0 ? (w.count * skt - sk * st) / den : P;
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

}  // namespace

bool radarWeakTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                    radarWeakWork_t& work, radarWeakTrain_t* out)
{
    if (n < 3 || frames <= 0 || minFrames <= 0 || maxFrames < minFrames)
        return false;
    const PulseBits bits = pulseBits(work, frames);
    markPulses(bits, p, n, true);
    struct Clear {
        const PulseBits& b;
        const radarWeakPulse_t* p;
        int32_t n;
        ~Clear() { markPulses(b, p, n, false); }
    } clear{bits, p, n};
    std::vector<int32_t> byChan[64];
    for (int32_t i = 0; i < n; i++)
        if (p[i].chan >= 0 && p[i].chan < 64 && p[i].level >= kPartner * 16)
            byChan[p[i].chan].push_back(i);
    std::vector<int32_t> anchors;
    for (int32_t i = 0; i < n; i++)
        if (p[i].level >= kAnchor * 16 && p[i].chan >= 0 && p[i].chan < 64)
            anchors.push_back(i);
    if (anchors.size() > size_t(kMaxAnchors)) {
        std::nth_element(anchors.begin(), anchors.begin() + kMaxAnchors, anchors.end(),
                         [&](int32_t a, int32_t b) { return p[a].level > p[b].level; });
        anchors.resize(kMaxAnchors);
    }
    bool found = false;
    radarWeakTrain_t best{};
    double bestOrigin = 0, bestP = 0;
    for (const int32_t a : anchors) {
        const int32_t fa = p[a].frame, ca = p[a].chan;
        for (int32_t c = std::max(0, ca - 1); c <= std::min(63, ca + 1); c++)
            for (const int32_t w : byChan[c]) {
                const int32_t gap = std::abs(p[w].frame - fa);
                if (w == a || gap < minFrames || gap > 2 * maxFrames)
                    continue;
                for (int m = 1; m <= 2; m++) {
                    const double P = double(gap) / m;
                    if (P < minFrames || P > maxFrames)
                        continue;
                    // Half the positions of the six nearest the anchor that lie in the window
                    // (two at least, the partner's among them) hold a pulse, or the interval is
                    // not worth a walk.
                    int inside = 0;
                    for (const int k : {-3, -2, -1, 1, 2, 3}) {
                        const double at = fa + k * P;
                        inside += at >= -0.5 && at <= frames - 0.5;
                    }
                    const int need = std::max(2, (inside + 1) / 2);
                    int near = 0, left = 6;
                    for (const int k : {-1, 1, -2, 2, -3, 3}) {
                        near += pulseAround(bits, fa + k * P, ca);
                        if (near >= need || near + --left < need)
                            break;
                    }
                    if (near < need)
                        continue;
                    const Walk walked = walk(bits, frames, fa, ca, P);
                    if (walked.count < 3 || 2 * walked.count < walked.slots)
                        continue;
                    const Walk t = onLine(bits, frames, walked.origin, walked.period, ca);
                    if (t.count < 3 || 2 * t.count < t.slots || (found && t.count <= best.count))
                        continue;
                    // Pulses half-way between as well: a train twice as fast (too fast for a radar
                    // when its half is under the shortest interval).
                    int halves = 0;
                    for (int32_t k = -static_cast<int32_t>(t.origin / t.period) - 1; t.origin + k * t.period < frames; k++)
                        halves += pulseNear(bits, t.origin + (k + 0.5) * t.period, ca, 1.0) >= 0;
                    if (2 * halves >= t.count)
                        continue;
                    found = true;
                    best = radarWeakTrain_t{p[a].chan, t.count, t.slots, t.first, static_cast<int32_t>(std::lround(t.period * 16)), p[a].level, 0};
                    bestOrigin = t.origin;
                    bestP = t.period;
                }
            }
    }
    if (!found)
        return false;
    // Its score: the values of the pulses it holds.
    std::vector<int32_t> hits;
    for (int32_t k = static_cast<int32_t>(std::ceil((-0.5 - bestOrigin) / bestP)); bestOrigin + k * bestP <= frames - 0.5; k++)
        if (const int32_t f = pulseNear(bits, bestOrigin + k * bestP, best.chan, 1.0); f >= 0)
            hits.push_back(f);
    for (const int32_t f : hits) {
        int16_t level = 0;
        const radarWeakPulse_t* i = std::lower_bound(p, p + n, f, [](const radarWeakPulse_t& q, int32_t v) { return q.frame < v; });
        for (; i < p + n && i->frame == f; i++)
            if (std::abs(i->chan - best.chan) <= 1)
                level = std::max(level, i->level);
        best.score += level;
    }
    *out = best;
    return true;
}
