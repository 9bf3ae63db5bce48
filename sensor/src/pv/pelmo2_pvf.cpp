// PvF post-processing: the samples of one dwell become the part of the spectrum trace the dwell
// covers (dither, window, FFT, centre-bin repair, image suppression, magnitudes, placement); the
// last dwell of a sweep completes the trace, which is averaged, smoothed at the radio's spurs,
// tested against the trigger and sent.

#include "sensor/src/pv/pelmo2.h"
#include "sensor/src/pv/pelmo2Bfp.h"

#include "sensor/src/dsp/dsplbasic.h"
#include "sensor/src/dsp/dsplfir.h"
#include "sensor/src/dsp/dsplops.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns the dwells of a sweep into one frequency trace, with the state between them held in
// pelmo2Inst_t. PvfPost unpacks a call for pelmo2PvfProcess, where pelmo2PvfPlace chooses the
// bins, pelmo2PvfViduvuda leaves their magnitudes in the scratch memory and pelmo2PvfAssemble
// appends them to rec. The filled counter links the dwells: placement starts from it and assembly
// advances it, so dwells must come in frequency order after a first one that resets it. The last
// dwell passes rec to pelmo2PvfVideo only if the dwell count and the records check out. The
// pelmo2Sid functions change a stream's settings by its id.
int32_t sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The three arrays share the scratch memory: the first 0x4000 bytes hold 4096 32-bit values, and
// the 0x2000 bytes between re and im hold 4096 16-bit ones. With more than 4096 bins they would
// overlap.
int32_t* powerArray(pelmo2Inst_t* inst) { return reinterpret_cast<int32_t*>(inst->scratch); }
int16_t* reArray(pelmo2Inst_t* inst) { return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(inst->scratch) + 0x4000); }
int16_t* imArray(pelmo2Inst_t* inst) { return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(inst->scratch) + 0x6000); }

int32_t power(int16_t i, int16_t q) { return sat32(2 * (int64_t(i) * i + int64_t(q) * q)); }

// v × gain², the gain being the window's block-floating value.
int32_t scaleByGain2(int32_t v, int16_t g, int16_t e)
{
    // The squared mantissa is rounded back to Q15 and the exponent doubles. A gain of 2 is held as
    // 0.5 with exponent 2: 0x4000 squares to 0x2000, a quarter, and the shift by 4 makes it v × 4.
    const int32_t g2 = (int32_t(g) * g * 2 + 0x8000) >> 16;
    const int64_t p = dspl_MultFrac32(v, g2 << 16);
    const int s = 2 * e;
    return sat32(s >= 0 ? p * (int64_t(1) << s) : p >> -s);
}

bool rectangular(const pelmo2Inst_t* inst) { return inst->windowKind == 0 || inst->windowKind > 4; }

// Centre-bin repairs of one component array.
void repairBelow(int16_t* x, int i)
{
    if (i < 2)
        return;
    // The weights 0x6666, 0x6666 and 0x3334 (0.4, 0.4, 0.2) add up to exactly 65536, so a flat
    // stretch is unchanged. A bin of 1000 beside two of 100 becomes 280.
    x[i] = sat16(((int64_t(x[i - 1]) + x[i - 2]) * 0x6666 + int64_t(x[i]) * 0x3334 + 0x8000) >> 16);
}

void repairAbove(int16_t* x, int i, int F)
{
    if (i > F - 3)
        return;
    x[i] = sat16(((int64_t(x[i + 1]) + x[i + 2]) * 0x6666 + int64_t(x[i]) * 0x3334 + 0x8000) >> 16);
}

void centreRepair(pelmo2Inst_t* inst, int16_t* re, int16_t* im)
{
    const int F = inst->fftSize, c = F / 2;
    if (F < 8)
        return;
    int32_t peak = 0;
    auto scan = [&](int a, int b) {
        for (int k = std::max(a, 0); k <= std::min(b, F - 1); ++k)
            peak = std::max(peak, power(re[k], im[k]));
    };
    scan(F / 16, c - 5);
    scan(c + 4, 15 * F / 16 - 1);
    if (!rectangular(inst))
        peak = scaleByGain2(peak, inst->winGainMant, inst->winGainExp);
    for (int16_t* x : {re, im}) {
        if (peak < 214749 || rectangular(inst)) {
            x[c] = static_cast<int16_t>(((x[c - 1] + 1) >> 1) + ((x[c + 1] + 1) >> 1));
            continue;
        }
        // Repairs go from the outside in, since each reads the two bins beyond it: c - 2 must be
        // settled before c - 1 uses it, and the centre comes last as the mean of the four around
        // it.
        if (inst->windowKind == 4) {
            repairBelow(x, c - 2);
            repairAbove(x, c + 2, F);
        }
        repairBelow(x, c - 1);
        repairAbove(x, c + 1, F);
        x[c] = sat16(((x[c - 1] + 2) >> 2) + ((x[c + 1] + 2) >> 2) + ((x[c - 2] + 2) >> 2) + ((x[c + 2] + 2) >> 2));
    }
}

bool isNarrow(const int32_t* pw, int F, int m, int h)
{
    auto sum = [&](int a, int b) {
        int64_t s = 0;
        for (int k = std::max(a, 0); k <= std::min(b, F - 1); ++k)
            s += pw[k];
        return s >> 7;
    };
    const int64_t near = sum(m - 1, m + 1), wide = sum(m - h / 2, m + h / 2);
    // 0x6CCD0000 / 2^31 is 0.85: the three bins around m must hold more than 85 % of the power in
    // the whole width.
    return near > ((wide * 0x6CCD0000LL) >> 31);
}

}  // namespace

void pelmo2SetWindow(pelmo2Inst_t* inst, int32_t kind)
{
    const int N = inst->fftSize;
    inst->windowKind = kind;
    float sum = 0;
    const float stepN1 = static_cast<float>(2 * M_PI / (N > 1 ? N - 1 : 1));
    const float stepHann = static_cast<float>(2 * M_PI / (N + 1));
    for (int j = 0; j < N; ++j) {
        double w;
        switch (kind) {
        case 1: w = j < N / 2 ? double(2 * j + 1) / N : 2.0 * (N - j) / N; break;
        case 2: w = 0.54 - 0.46 * std::cos(double(stepN1) * j); break;
        case 3: w = 0.5 * (1 - std::cos(double(stepHann) * (j + 1))); break;
        case 4: w = 0.42 - 0.5 * std::cos(double(stepN1) * j) + 0.08 * std::cos(2.0 * double(stepN1) * j); break;
        default: w = 1.0; break;
        }
        inst->window[j] = (kind >= 1 && kind <= 4) ? dspl_ToQ15(w) : int16_t{0x7FFF};
        sum += static_cast<float>(w);
    }
    // Gain N / sum as a block-floating value: halve until below 1.
    float g = (kind >= 1 && kind <= 4 && sum > 0) ? static_cast<float>(N) / sum : 1.0f;
    // For kind 4, N / sum is near 2.38, and two halvings give 0.595 with exponent 2. Even a gain
    // of 1 is halved once, as the Q15 mantissa has to be below 1.
    int16_t e = 0;
    while (g >= 1.0f) {
        g /= 2;
        ++e;
    }
    inst->winGainMant = dspl_ToQ15(g);
    inst->winGainExp = e;
}

// Maps the next free trace point to bin k of the dwell's spectrum, whose centre is F / 2, and
// tells how many bins to take from there. For firstHz = 100 MHz, 30 kHz bins, F = 1024 and cf =
// 105000, x is 5 MHz, or 167 bins when rounded, so k = 345.
void pelmo2PvfPlace(uint32_t cf, pelmo2Inst_t* inst, int* first, int* count, int32_t* offsetHz, bool firstDwell,
                    bool lastDwell)
{
    const int64_t F = inst->fftSize, d = std::max<uint32_t>(inst->rbwHz, 1), N = inst->points, filled = inst->filled;
    *first = 0;
    *count = 0;
    *offsetHz = 0;
    if (filled >= N)
        return;
    const int64_t c = int64_t(cf) * 1000;
    const int64_t x = firstDwell ? c - inst->firstHz : c - filled * d - inst->firstHz;
    // Rounding to the nearest bin leaves the dwell's centre off the trace's grid by at most half a
    // bin, which offsetHz reports: in the example 167 × 30 kHz - 5 MHz = 10 kHz.
    const int64_t k = F / 2 - (x >= 0 ? x + d / 2 : x - d / 2) / d;
    *offsetHz = static_cast<int32_t>((filled - k + F / 2) * d - c + inst->firstHz);
    int64_t n;
    if (lastDwell) {
        n = N - filled;
    } else if (!firstDwell) {
        n = inst->stepBins;
    } else {
        // The first dwell runs up to half a step above its centre, where the next one takes over.
        // With k = 345 and a step of 400 bins that is 512 + 200 - 345 = 367 bins. A start beyond
        // that edge may still use the received width.
        const int64_t step = inst->stepBins, rx = inst->rxBins;
        if (k <= F / 2 + step / 2)
            n = F / 2 + step / 2 - k;
        else if (k <= F / 2 + rx / 2)
            n = F / 2 + rx / 2 - k;
        else
            n = 0;
    }
    // Bins the dwell does not have are not taken: the trace stays incomplete instead.
    if (k < 0 || k >= F)
        n = 0;
    n = std::min(n, F - k);
    n = std::min(n, N - filled);
    *first = static_cast<int>(std::clamp<int64_t>(k, 0, F));
    *count = static_cast<int>(std::max<int64_t>(n, 0));
}

void pelmo2PvfViduvuda(pelmo2Inst_t* inst, int16_t* iq)
{
    const int F = inst->fftSize;
    pelmo2Dither(inst, iq, static_cast<uint32_t>(F));
    const bool win = inst->windowKind != 0;
    int16_t* re = reArray(inst);
    int16_t* im = imArray(inst);
    for (int j = 0; j < F; ++j) {
        int16_t i = iq[2 * j], q = iq[2 * j + 1];
        if (win) {
            i = static_cast<int16_t>((int32_t(i) * inst->window[j] * 2 + 0x8000) >> 16);
            q = static_cast<int16_t>((int32_t(q) * inst->window[j] * 2 + 0x8000) >> 16);
        }
        re[j] = i;
        im[j] = q;
    }
    dspl_Fft(re, im, F, &inst->fft);
    // Moves 0 Hz from bin 0 to F / 2, so that bins rise in frequency and F - i mirrors i. The
    // centre repair, the image suppression and the placement all count on this order.
    for (int j = 0; j < F / 2; ++j) {
        std::swap(re[j], re[j + F / 2]);
        std::swap(im[j], im[j + F / 2]);
    }
    if (inst->dcRemoval)
        centreRepair(inst, re, im);
    if (inst->imageFix)
        pelmo2ImageSuppress(inst, re, im);
    int32_t* pw = powerArray(inst);
    for (int j = 0; j < F; ++j) {
        int32_t p = power(re[j], im[j]);
        if (win && !rectangular(inst))
            p = scaleByGain2(p, inst->winGainMant, inst->winGainExp);
        pw[j] = dspl_Sqrt32(p);
    }
}

// Weakens mirror images. An image in bin i is taken as a small factor times the conjugate of its
// mirror X[F - i]; the factor is estimated over nearby candidates, and that share of the mirror is
// then taken off.
void pelmo2ImageSuppress(pelmo2Inst_t* inst, int16_t* re, int16_t* im)
{
    const int F = inst->fftSize, h = std::max(inst->imageWidth, 1), half = h / 2;
    const int excl = inst->windowKind == 4 ? 2 : (inst->windowKind >= 1 && inst->windowKind <= 3) ? 1 : 0;
    std::vector<int32_t> pw(F);
    for (int k = 0; k < F; ++k)
        pw[k] = power(re[k], im[k]);
    // 1. Candidates: far weaker than their mirror.
    std::vector<int> cand;
    // These limits keep both the bin and its mirror at least half bins inside the array: for F =
    // 1024 and half = 8, i and F - i both stay within 9 to 1015.
    for (int i = half + 1; i <= F - half - 1; ++i) {
        if (std::abs(i - F / 2) <= excl)
            continue;
        const int m = F - i;
        if (m < 0 || m >= F)
            continue;
        // 0x00680000 / 2^31 is about 0.0032, or -25 dB: beside a mirror of 1000000 a bin must be
        // below 3173.
        if (int64_t(pw[i]) < ((int64_t(pw[m]) * 0x00680000LL) >> 31))
            cand.push_back(i);
    }
    if (cand.empty())
        return;
    // 2. Corrections go to a copy; estimates read the bins as they were.
    std::vector<int16_t> cre(re, re + F), cim(im, im + F);
    auto cluster = [&](int c) {
        std::vector<int> out;
        for (int i : cand)
            if (i >= c - half && i <= c + half)
                out.push_back(i);
        return out;
    };
    std::vector<char> corrected(F, 0);
    for (int c : cand) {
        const std::vector<int> members = cluster(c);
        if (members.size() <= 2)
            continue;
        // k is the base-2 logarithm of the member count, rounded up, so the sums stay near the
        // size of one term: five members give k = 3 and each term is divided by 8.
        int k = 0;
        while ((size_t(1) << k) < members.size())
            ++k;
        auto scaled = [k](int64_t v) { return (v + (int64_t(1) << k >> 1)) >> k; };
        int64_t sre = 0, sim = 0, en = 0;
        for (int i : members) {
            const int m = F - i;
            // The product has no conjugate on purpose: if X[i] = b × conj(X[m]), it equals b ×
            // |X[m]|², so the members' own phases drop out and the sum divided by the energy comes
            // close to b.
            sre += scaled(2 * (int64_t(re[i]) * re[m] - int64_t(im[i]) * im[m]));
            sim += scaled(2 * (int64_t(re[m]) * im[i] + int64_t(re[i]) * im[m]));
            en += scaled(2 * (int64_t(re[i]) * re[i] + int64_t(im[i]) * im[i])) +
                  scaled(2 * (int64_t(re[m]) * re[m] + int64_t(im[m]) * im[m]));
        }
        if (en <= 0)
            continue;
        // The sums may pass 32 bits: bring them in together (the ratio is what counts).
        int sh = 0;
        while (std::max<int64_t>({std::llabs(sre), std::llabs(sim), en}) >> sh > INT32_MAX)
            ++sh;
        const pelmo2Bfp Sre = pelmo2Bfp::fromQ31(static_cast<int32_t>(sre >> sh));
        const pelmo2Bfp Sim = pelmo2Bfp::fromQ31(static_cast<int32_t>(sim >> sh));
        const pelmo2Bfp E = pelmo2Bfp::fromQ31(static_cast<int32_t>(en >> sh));
        const pelmo2Bfp D = -(pelmo2Bfp::one() / E);
        const pelmo2Bfp A = Sre * D, B = Sim * D;
        // |X[i] × X[m]| is at most half of |X[i]|² + |X[m]|², so A² + B² stays at about 1/4 or
        // less and the divisor keeps clear of zero.
        const pelmo2Bfp K = pelmo2Bfp::one() / (pelmo2Bfp::one() - (A * A + B * B));
        const pelmo2Bfp P = (pelmo2Bfp::one() - A) * K, Q = B * K;
        const int m = F - c;
        const pelmo2Bfp xr = pelmo2Bfp::fromQ15(re[c]), xi = pelmo2Bfp::fromQ15(im[c]);
        const pelmo2Bfp mr = pelmo2Bfp::fromQ15(re[m]), mi = pelmo2Bfp::fromQ15(im[m]);
        // Y = X[c] + (A + jB) × conj(X[m]); c' = (P + jQ) × Y.
        const pelmo2Bfp yr = xr + (A * mr + B * mi), yi = xi + (B * mr - A * mi);
        cre[c] = (P * yr - Q * yi).toQ15();
        cim[c] = (P * yi + Q * yr).toQ15();
        corrected[c] = 1;
    }
    // 4. A narrow mirror whose image the correction could not cancel: the neighbours' mean.
    for (int c : cand) {
        if (!corrected[c])
            continue;
        int others = 0;
        for (int i : cand)
            if (i != c && std::abs(i - c) >= 2 && std::abs(i - c) <= half - 1)
                ++others;
        if (others > 1 || !isNarrow(pw.data(), F, F - c, h))
            continue;
        const int64_t after = 2 * (int64_t(cre[c]) * cre[c] + int64_t(cim[c]) * cim[c]);
        const int64_t before = (int64_t(pw[c]) + 4) >> 3;
        if (after >= before || c < 2 || c + 2 >= F)
            continue;
        cre[c] = static_cast<int16_t>((int32_t(cre[c - 2]) + cre[c + 2] + 1) >> 1);
        cim[c] = static_cast<int16_t>((int32_t(cim[c - 2]) + cim[c + 2] + 1) >> 1);
    }
    std::copy(cre.begin(), cre.end(), re);
    std::copy(cim.begin(), cim.end(), im);
}

void pelmo2PvfAssemble(pelmo2Inst_t* inst, int first, int count, int16_t gain)
{
    const int F = inst->fftSize, N = inst->points;
    const int n = std::min(count, N - int(inst->filled));
    if (n <= 0)
        return;
    const int32_t* mag = powerArray(inst);
    // The centre bins of a dwell take the previous sweep's records once there is one.
    const bool touches = first <= F / 2 + 1 && first + n - 1 >= F / 2 - 1;
    // Reuse covers only bins F / 2 - 1 to F / 2 + 1 and needs fineOffset and a finished sweep. The
    // copied record brings its own gain and valid flag along.
    const bool reuse = inst->sweeps >= 1 && inst->fineOffset && touches;
    for (int i = 0; i < n; ++i) {
        const int bin = first + i, at = inst->filled + i;
        if (reuse && std::abs(bin - F / 2) < 2)
            inst->rec[at] = inst->recLpf[at];
        else
            inst->rec[at] = pelmo2TraceRec_t{mag[bin], gain, 1, 0};
    }
    inst->filled = static_cast<uint16_t>(inst->filled + n);
}

// A full count is not enough: records copied from recLpf keep their old valid flag, and a single 0
// makes the trace incomplete.
bool pelmo2PvfTraceComplete(const pelmo2Inst_t* inst)
{
    if (inst->filled < inst->points)
        return false;
    for (int i = 0; i < inst->points; ++i)
        if (!inst->rec[i].valid)
            return false;
    return true;
}

void pelmo2SpurSmooth(pelmo2Inst_t* inst)
{
    const smc1reg_t* radio = inst->radio;
    const int N = inst->points;
    if (!radio || !radio->Spurs || N < 1)
        return;
    int16_t* lv = inst->combTrace.get();
    const int64_t d = std::max<uint32_t>(inst->rbwHz, 1);
    for (int s = 0; s < radio->nSpurs; ++s) {
        const int64_t f = int64_t(radio->Spurs[s].Freq) * 1000;
        if (f < inst->firstHz || f > inst->lastHz)
            continue;
        int j = static_cast<int>(pelmo2DivRound(f - inst->firstHz, d));
        j = std::clamp(j, 0, N - 1);
        // With narrow bins the spur may show one point beside its nominal place. The index follows
        // a neighbour only if that is higher than both other points.
        if (inst->rbwKhz < 20 && j > 0 && j < N - 1) {
            if (lv[j - 1] > lv[j] && lv[j - 1] > lv[j + 1])
                --j;
            else if (lv[j + 1] > lv[j] && lv[j + 1] > lv[j - 1])
                ++j;
        }
        if (lv[j] >= -900)
            continue;
        int32_t h2, l1, m2, o1;
        if (j == 0)
            h2 = l1 = -1160;
        else if (j == 1)
            h2 = l1 = lv[0];
        else {
            h2 = lv[j - 2];
            l1 = lv[j - 1];
        }
        if (j <= N - 3) {
            m2 = lv[j + 2];
            o1 = lv[j + 1];
        } else if (j == N - 2) {
            m2 = o1 = lv[j + 1];
        } else {
            m2 = o1 = -1160;
        }
        // The weights 3, 3, 1, 1 over 8 favour the points two away. For -1000 and -950 below the
        // spur and -960 and -1000 above it, r is -7910 >> 3 = -989, and both neighbours become
        // -998.
        const int32_t r = (3 * h2 + 3 * m2 + o1 + l1) >> 3;
        lv[j] = static_cast<int16_t>(r);
        if (j > 0)
            lv[j - 1] = static_cast<int16_t>(h2 < l1 ? (3 * h2 + r) >> 2 : l1);
        if (j <= N - 2)
            lv[j + 1] = static_cast<int16_t>(m2 < o1 ? (3 * m2 + r) >> 2 : o1);
    }
}

namespace {

bool pvfTrigger(pelmo2Inst_t* inst)
{
    if (inst->trigMode == 0)
        return true;
    for (int i = 0; i < inst->points; ++i)
        if (inst->combTrace[i] >= inst->videoTrigLevel)
            return true;
    return false;
}

void videoAvgLin(pelmo2Inst_t* inst)
{
    // The Q15 weights add up to 0x7FFF and are shifted by 16 for the fractional product. With
    // videoAlpha = 0x2000 the result is about a quarter new magnitude and three quarters old
    // average.
    const int32_t a = inst->videoAlpha, b = 0x7FFF - a;
    for (int i = 0; i < inst->points; ++i) {
        pelmo2TraceRec_t& cur = inst->rec[i];
        pelmo2TraceRec_t& avg = inst->recLpf[i];
        const int32_t m = dspl_MultFrac32(avg.mag, b << 16) + dspl_MultFrac32(cur.mag, a << 16);
        cur.mag = avg.mag = m;
        avg.gain = cur.gain;
        avg.valid = cur.valid;
    }
    pelmo2PvfToDbm(inst);
}

}  // namespace

void pelmo2PvfVideo(pelmo2Inst_t* inst)
{
    if (inst->videoAvgMode)
        pelmo2VideoAvgLog(inst);
    else
        videoAvgLin(inst);
    // Smoothing comes before the trigger test, so pvfTrigger sees the smoothed levels.
    pelmo2SpurSmooth(inst);
    pelmo2TrigEval(inst, pvfTrigger);
    pelmo2Settle(inst);
}

void pelmo2PvfProcess(pelmo2Inst_t* inst, int16_t* iq, uint32_t cf, int16_t gain, uint64_t start, uint8_t sweepFlags)
{
    deLog2Printf(pelmo2Log(), PELMO2_LOG_RX_PVF, "PvfPost starts SID=%d", inst->streamId);
    const bool firstDwell = sweepFlags & 1, lastDwell = sweepFlags & 2;
    if (firstDwell) {
        inst->dwellIdx = inst->dwellsRcv = inst->filled = 0;
        std::fill(inst->rec.get(), inst->rec.get() + inst->points, pelmo2TraceRec_t{});
        inst->traceTime = start;
    }
    int first = 0, count = 0;
    int32_t offsetHz = 0;
    pelmo2PvfPlace(cf, inst, &first, &count, &offsetHz, firstDwell, lastDwell);
    // The shift is given in whole kHz, so an offset below 500 Hz leaves the samples as they are.
    const int32_t f = static_cast<int32_t>(pelmo2DivRound(offsetHz, 1000));
    if (f != 0)
        dspl_FreqShift(iq, iq, inst->fftSize, f, static_cast<int32_t>(inst->rate), 0);
    pelmo2PvfViduvuda(inst, iq);
    pelmo2PvfAssemble(inst, first, count, gain);
    if (lastDwell) {
        const uint16_t dps = std::max<uint16_t>(inst->dwellsPerSweep, 1);
        // dwellsRcv is advanced only at the end of this function, hence the + 1 for the current
        // dwell. A sweep whose count differs is logged and not sent.
        if (inst->dwellsRcv + 1 != dps) {
            deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err! At EOS. dwells rcv=%d exp=%d SID=%d", inst->dwellsRcv + 1, dps,
                         inst->streamId);
        } else if (!pelmo2PvfTraceComplete(inst)) {
            deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err! Tr not comp't Total=%d/%d SID=%d", inst->filled, inst->points,
                         inst->streamId);
        } else {
            pelmo2PvfVideo(inst);
            if (inst->ready) {
                // The first completed sweep is not sent; it only feeds the averages and, for
                // videoTrigType 2, sets the trigger state.
                if (inst->sweeps >= 1)
                    pelmo2PvfSend(inst);
                else if (inst->videoTrigType == 2)
                    inst->videoTrigState = 2;
            }
            if (inst->sweeps < 4)
                ++inst->sweeps;
        }
    }
    const uint16_t dps = std::max<uint16_t>(inst->dwellsPerSweep, 1);
    inst->dwellIdx = static_cast<uint16_t>((inst->dwellIdx + 1) % dps);
    inst->dwellsRcv = static_cast<uint16_t>((inst->dwellsRcv + 1) % dps);
}

void PvfPost(dspm_call_t* call, uint32_t* in, uint32_t*, uint32_t*)
{
    const pelmo2CallWords_t w = pelmo2Words(call);
    pelmo2Inst_t* inst = w.inst;
    // A block shorter than one transform is dropped, because the processing reads fftSize pairs
    // without looking at the count again.
    if (!in || call->slot[0].count < int32_t(inst->fftSize))
        return;
    // The samples as I/Q pairs, in place (the call owns its input block).
    auto* iq = reinterpret_cast<int16_t*>(in);
    pelmo2PvfProcess(inst, iq, w.cf, w.gain, w.start, w.sweepFlags);
}

// Rebuilds the window table and its gain for the in-use slot with this id, provided its instance
// has kind 1. Window kinds are clamped to 0 to 4, and -1 means that no slot matched.
int pelmo2SidSetWindow(pelmo2Ctx_t* ctx, int32_t id, int32_t kind)
{
    for (pelmo2Slot_t& s : ctx->slots)
        if (s.inUse && s.id == id && s.inst && s.inst->kind == 1) {
            pelmo2SetWindow(s.inst, std::clamp(kind, 0, 4));
            return 0;
        }
    return -1;
}

// Unlike the window, this flag is accepted for an instance of any kind. pelmo2PvfViduvuda reads it
// anew on each dwell, so nothing has to be rebuilt.
int pelmo2SidSetDcRemoval(pelmo2Ctx_t* ctx, int32_t id, int32_t on)
{
    for (pelmo2Slot_t& s : ctx->slots)
        if (s.inUse && s.id == id && s.inst) {
            s.inst->dcRemoval = on;
            return 0;
        }
    return -1;
}

int pelmo2SidSetImageFix(pelmo2Ctx_t* ctx, int32_t id, int32_t on)
{
    for (pelmo2Slot_t& s : ctx->slots)
        if (s.inUse && s.id == id && s.inst) {
            s.inst->imageFix = on;
            return 0;
        }
    return -1;
}
