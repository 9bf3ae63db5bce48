#include "sensor/pwa/radar/src/radar_weak.h"
#include "sensor/pwa/radar/src/radar_weak_spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kLow = 5.0f;         // a pulse's value over its channel's noise
constexpr float kAnchor = 12.0f;     // a train's strongest pulse
constexpr int kMaxRun = 8;           // frames a pulse lasts at most
constexpr int kMaxRising = 3;        // channels rising in a frame that holds a pulse
constexpr int kBlock = 16;           // frames per block of the noise estimate
// The quarter-lowest mean of 16 frames of noise lies at about 0.83 of the noise's mean.
constexpr float kQuarterOfMean = 0.83f;

}  // namespace

void radarWeakSpectra(const uint32_t* iq, int32_t frames, int32_t len, float* power)
{
    if (frames <= 0)
        return;
#ifdef RADAR_WEAK_X86
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
        radarWeakSpectraAvx2(iq, frames, len, power);
        return;
    }
#endif
    spectraOfLen(iq, frames, len, power);
}

int32_t radarWeakPulses(const float* power, int32_t frames, int32_t len, radarWeakPulse_t* out, int32_t max)
{
    if (len < 8 || len > 64 || frames < 4 * kBlock)
        return 0;
    // Each channel's noise: the quarter-lowest of its block means (frames of a busy access point
    // or a carrier's bursts lie in the upper ones).
    const int32_t blocks = frames / kBlock;
    std::vector<float> means(static_cast<size_t>(blocks) * size_t(len));  // channel by channel
    for (int32_t b = 0; b < blocks; b++) {
        float sum[64] = {};
        for (int32_t f = b * kBlock; f < (b + 1) * kBlock; f++) {
            const float* row = power + size_t(f) * size_t(len);
            for (int32_t c = 0; c < len; c++)
                sum[c] += row[c];
        }
        for (int32_t c = 0; c < len; c++)
            means[size_t(c) * size_t(blocks) + size_t(b)] = sum[c];
    }
    float noise[64], inv[64], low[64];
    for (int32_t c = 0; c < len; c++) {
        float* m = means.data() + size_t(c) * size_t(blocks);
        std::nth_element(m, m + blocks / 4, m + blocks);
        noise[c] = std::max(m[blocks / 4] / (kBlock * kQuarterOfMean), 1e-3f);
        inv[c] = 1.0f / noise[c];
        low[c] = kLow * noise[c];
    }
    const int32_t edge = len / 16, lo = edge, hi = len - edge;  // searched channels [lo, hi)
    struct Run {
        int32_t start, last, peakFrame;
        int16_t chan, peakChan;
        float peak;
    };
    std::vector<Run> open, still;
    int32_t n = 0;
    bool over = false;
    auto close = [&](const Run& r) {
        if (r.last - r.start + 1 > kMaxRun)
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
        int rising = 0;
        for (int32_t c = lo; c < hi; c++)
            rising += row[c] >= low[c];
        if (rising == 0 && open.empty())
            continue;  // most frames: nothing rises and nothing runs on
        for (int32_t c = 0; c < len; c++)
            ratio[c] = row[c] * inv[c];
        still.clear();
        if (rising <= kMaxRising) {
            for (int32_t c = lo; c < hi; c++) {
                if (ratio[c] < kLow || (c > 0 && ratio[c - 1] > ratio[c]) || (c + 1 < len && ratio[c + 1] > ratio[c]))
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

bool radarWeakTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                    radarWeakTrain_t* out)
{
    bool found = false;
    radarWeakTrain_t best{};
    const int16_t anchorLevel = static_cast<int16_t>(kAnchor * 16);
    // The strongest pulse within a frame and a half of `at` in channel c or beside it; -1: none.
    auto near = [&](double at, int16_t c) {
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (p[mid].frame < at - 1.5)
                lo = mid + 1;
            else
                hi = mid;
        }
        int32_t hit = -1;
        for (int32_t i = lo; i < n && p[i].frame <= at + 1.5; i++)
            if (std::abs(p[i].chan - c) <= 1 && (hit < 0 || p[i].level > p[hit].level))
                hit = i;
        return hit;
    };
    std::vector<int32_t> byChan[64];
    for (int32_t i = 0; i < n; i++)
        if (p[i].chan >= 0 && p[i].chan < 64)
            byChan[p[i].chan].push_back(i);
    std::vector<int32_t> partners;
    for (int32_t a = 0; a < n; a++) {
        if (p[a].level < anchorLevel)
            continue;
        partners.clear();
        for (int c = std::max(0, p[a].chan - 1); c <= std::min(63, p[a].chan + 1); c++)
            partners.insert(partners.end(), byChan[c].begin(), byChan[c].end());
        // Each pulse of its channel one or two intervals away proposes the interval.
        for (const int32_t w : partners) {
            const int32_t gap = std::abs(p[w].frame - p[a].frame);
            if (w == a || gap < minFrames || gap > 2 * maxFrames)
                continue;
            for (int m = 1; m <= 2; m++) {
                double P = double(gap) / m;
                if (P < minFrames || P > maxFrames)
                    continue;
                // The interval's positions in the window, walked from the anchor both ways, each
                // foreseen from the last one that held a pulse (a pulse's frame is known to one).
                int16_t count = 1, slots = 1;
                int32_t score = p[a].level, first = p[a].frame;
                double sk = 0, st = p[a].frame, skk = 0, skt = 0;
                for (int dir = -1; dir <= 1; dir += 2) {
                    double last = p[a].frame;
                    int32_t lastK = 0;
                    for (int32_t k = dir;; k += dir) {
                        const double at = last + (k - lastK) * P;
                        if (at < -0.5 || at > frames - 0.5)
                            break;
                        slots++;
                        const int32_t hit = near(at, p[a].chan);
                        if (hit < 0)
                            continue;
                        count++;
                        score += p[hit].level;
                        last = p[hit].frame;
                        lastK = k;
                        first = std::min(first, p[hit].frame);
                        sk += k;
                        st += p[hit].frame;
                        skk += double(k) * k;
                        skt += double(k) * p[hit].frame;
                    }
                }
                if (count < 3 || 3 * count < 2 * slots || (found && score <= best.score))
                    continue;
                // Pulses half-way between as well: a train twice as fast (too fast for a radar
                // when its half is under the shortest interval).
                int halves = 0;
                for (int32_t k = -(p[a].frame / static_cast<int32_t>(P)) - 1; k * P < frames; k++)
                    halves += near(p[a].frame + (k + 0.5) * P, p[a].chan) >= 0;
                if (2 * halves >= count)
                    continue;
                // The interval the positions fit best.
                const double den = count * skk - sk * sk;
                P = den > 0 ? (count * skt - sk * st) / den : P;
                found = true;
                best = radarWeakTrain_t{p[a].chan, count, slots, first, static_cast<int32_t>(std::lround(P * 16)), p[a].level, score};
            }
        }
    }
    if (found)
        *out = best;
    return found;
}
