/*
 * Recognises analogue video by its line period: a pulse's samples become frequency levels, which
 * are searched for a sync repeating at the NTSC or PAL line length. gcVideoCall queues a window of
 * the pulse, gcVideoPre sizes the work, gcVideoHost writes the levels and their extremes per
 * block, and gcVideoDone runs the line test and updates the instance. They share the
 * gcVideoParams_t held inside the call, so gcVideoPre must have run before gcVideoHost or
 * gcVideoFill reads it. Three matching tests, with no three misses in a row between them, turn the
 * instance into VIDEO.
 */
#include "sensor/pwa/gc/src/gc_video.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

// gcVideoParams lays the structure directly over the call's Param words, so both its alignment and
// its size must suit that array.
static_assert(offsetof(dspm_call_t, Param) % alignof(gcVideoParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(gcVideoParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

namespace {

constexpr double kPi = 3.14159265358979323846;

deLog2Module_t* L() { return class_Log(); }

// The common 16-tap video decimation filter: a Hann-weighted sinc cut at the decimated rate's
// Nyquist frequency, unit gain at DC (by decimation 4 and 8).
struct VideoTables {
    int16_t t4[16] = {}, t8[16] = {};
    static void design(int16_t* h, double cut)
    {
        double v[16], sum = 0;
        for (int k = 0; k < 16; k++) {
            // With 16 taps the centre falls between two of them, so x is never zero and the
            // division below needs no special case.
            const double x = k - 7.5;
            const double s = std::sin(2 * kPi * cut * x) / (kPi * x);
            // Dividing by 17 with k + 1 keeps both end taps above zero, so all 16 taps contribute.
            const double w = 0.5 - 0.5 * std::cos(2 * kPi * (k + 1) / 17.0);
            v[k] = s * w;
            sum += v[k];
        }
        // Dividing by the sum makes the taps add up to about 32767, which gcVideoHost scales back
        // to a gain of about one.
        for (int k = 0; k < 16; k++)
            h[k] = static_cast<int16_t>(std::lround(v[k] / sum * 32767));
    }
    VideoTables()
    {
        design(t4, 0.5 / 4);
        design(t8, 0.5 / 8);
    }
};

// The tables are built once, on the first call. Any decimation but 4 gets the table for 8, which
// relies on gcVideoPre refusing the others.
const int16_t* videoTable(uint32_t dec)
{
    static const VideoTables t;
    return dec == 4 ? t.t4 : t.t8;
}

// Rounds first and clamps afterwards, so a level beyond full scale saturates instead of wrapping
// to the other sign.
int16_t clip16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// Phase step per sample that brings offset o to zero at rate r (same unit), with 32768 as one full
// turn. It rounds half away from zero, so opposite offsets give exactly opposite steps. Example:
// 5000 at 40000 gives -4096, an eighth of a turn backwards.
int16_t nco(int32_t o, uint32_t r)
{
    const int64_t num = int64_t(o) * 32768;
    const int64_t q = (o >= 0 ? num + r / 2 : num - int64_t(r / 2)) / int64_t(r);
    return static_cast<int16_t>(-q);
}

}  // namespace

// Product scaled by 2^-31 and rounded to nearest. With a Q16 line length as a, b = 0x50000 yields
// ten lines in whole samples and 0x140000 yields forty; the users halve these to five and twenty.
int32_t gcMulQ31(int64_t a, int64_t b) { return static_cast<int32_t>((a * b + (int64_t(1) << 30)) >> 31); }

gcVideoParams_t* gcVideoParams(dspm_call_t* call) { return reinterpret_cast<gcVideoParams_t*>(call->Param); }

// Registers the host, preparation and fill routines under the number that gcVideoCall puts into
// Func.
void gcVideoInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, GC_PROG_VIDEO, gcVideoHost, gcVideoPre, gcVideoFill);
}

// ---- program 4 --------------------------------------------------------------------------------

int gcVideoPre(dspm_call_t* call)
{
    gcVideoParams_t* p = gcVideoParams(call);
    const int64_t r = p->rate;
    // The rate in kHz is also samples per millisecond, so this is ten milliseconds less one filter
    // length: 399984 at 40000.
    const int32_t limit = static_cast<int32_t>(10 * r) - 16;  // 10 ms
    if (call->slot[0].count > limit)
        call->slot[0].count = limit;
    p->inCount = call->slot[0].count;
    uint32_t dec;
    if (r > 20000 && r <= 40000)
        dec = 8;
    else if (r >= 16000 && r <= 20000)
        dec = 4;
    else if (r >= 12000)
        dec = 3;
    else if (r >= 8000)
        dec = 2;
    else
        dec = 1;
    p->dec = dec;
    p->taps = dec == 1 ? 0 : 16;
    // Both 40000 / 8 and 20000 / 4 give 5000 kHz. Levels come at half of that, 2500 a millisecond,
    // which is why H serves as the level rate below.
    p->a = static_cast<uint32_t>(r / dec);
    const uint32_t H = (p->a + 1) / 2;
    // Line lengths in level samples, Q16. For H = 2500 these are about 158.92 and 159.99; the
    // fraction is kept because rounding to 159 would drift by more than a sample over twenty
    // lines.
    p->ntscQ16 = H * 4166;
    p->palQ16 = H * 4194;
    p->ntscLen = static_cast<int32_t>((p->ntscQ16 + 0x8000) >> 16);
    p->palLen = static_cast<int32_t>((p->palQ16 + 0x8000) >> 16);
    p->ntsc5 = gcMulQ31(p->ntscQ16, 0x50000);
    p->ntsc20 = gcMulQ31(p->ntscQ16, 0x140000);
    p->pal5 = gcMulQ31(p->palQ16, 0x50000);
    p->pal20 = gcMulQ31(p->palQ16, 0x140000);
    // Level samples available: decimated outputs less a margin of eight, halved. The margin leaves
    // gcVideoHost its extra filter outputs at the end.
    p->m = ((p->inCount - static_cast<int32_t>(p->taps)) / static_cast<int32_t>(dec) - 8) / 2;
    // A block spans five NTSC lines, so each one should contain sync tips and its extremes can
    // serve as the offset.
    p->lineLen = p->ntsc5 / 2;
    p->lines = p->lineLen > 0 && p->m > 0 ? p->m / p->lineLen : 0;
    // Threshold shift for videoLineSearch: a = 5000 gives 5 - 3 = 2, a quarter of the full-scale
    // sum.
    p->k = 5 - (p->a > 16000 ? 1 : p->a > 8000 ? 2 : p->a > 4000 ? 3 : 4);
    if (3 * (int64_t(std::max(p->m, 0)) + std::max(p->ntscLen, p->palLen)) > 0x7F000)
        return -1;
    const int32_t count = p->lines * p->lineLen;
    call->slot[2].count = count;
    call->slot[1].count = p->lines;
    if (!call->slot[0].data || !(call->slot[1].flags & dspm_slot_OUT) || !(call->slot[2].flags & dspm_slot_OUT) || count <= 0)
        return -16;
    // Filter tables exist only for these two decimations, and the half-decimation stride in
    // gcVideoHost needs an even one.
    if (dec != 4 && dec != 8)
        return -17;
    if (count > 32768)
        return -16;
    // Until videoLineTest has run, the result reads as no line period found.
    p->result = -1;
    return 0;
}

// Writes the program's 28 parameter words, so w must have room for them, and two work bytes. The
// block length and block count go in less one (793 and 30 in the 10 ms example); gcVideoPre has
// already refused zero blocks, which would wrap to 65535.
int gcVideoFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const gcVideoParams_t* p = reinterpret_cast<const gcVideoParams_t*>(call->Param);
    const uint32_t T = p->taps, D = p->dec;
    const uint16_t L = static_cast<uint16_t>(p->ntsc5 / 2);
    const uint16_t words[] = {0x8010,
                              static_cast<uint16_t>(nco(p->offset, p->rate)),
                              15,
                              static_cast<uint16_t>(2 * T + 6),
                              static_cast<uint16_t>(D - 2),
                              static_cast<uint16_t>(T / 2 - 3),
                              16,
                              8702,
                              16575,
                              24639,
                              3454,
                              3470,
                              static_cast<uint16_t>(T + 3),
                              11,
                              static_cast<uint16_t>(2 * D + 512 * T + 2048),
                              15873,
                              16130,
                              static_cast<uint16_t>(L - 1),
                              static_cast<uint16_t>(L - 1),
                              15,
                              5,
                              16638,
                              static_cast<uint16_t>(p->lines - 1),
                              1,
                              0,
                              0,
                              0,
                              0};
    std::memcpy(w, words, sizeof words);
    work[0] = 0;
    work[1] = static_cast<uint8_t>(2 * T + 12);
    return static_cast<int>(sizeof words / sizeof words[0]);
}

void gcVideoHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const gcVideoParams_t* p = gcVideoParams(call);
    if (!in || !out2 || !out1 || p->lines <= 0 || p->taps != 16)
        return;
    const int32_t D = static_cast<int32_t>(p->dec), n = p->inCount, ns = p->lines * p->lineLen;
    const int16_t* h = videoTable(p->dec);
    // Mix the pulse to zero, filter, and take the filter's output every D/2 input samples, twice
    // the decimated rate: z[k] from input samples k*D/2 .. k*D/2 + 15. At that rate the carrier's
    // phase steps tell frequencies up to twice the decimated rate's reach apart, so a sender
    // swinging past the filter's edge (wider than the decimated rate) reads as beyond the edge,
    // weakened by the filter but not aliased to the other side.
    const int32_t K = (n - 16) / D + 1;
    // The last filter output starts at input sample 2 * ns * D and reads 16 samples; this bound
    // keeps that read inside the input.
    if (K < 2 * ns + 2)
        return;
    // One output more than four per level: level j uses the steps from z[4j] to z[4j + 4], and
    // that last output also starts level j + 1.
    const int32_t half = D / 2, nz = 4 * ns + 1;
    const double step = 2 * kPi * nco(p->offset, p->rate) / 32768.0;
    const std::complex<double> turn = std::polar(1.0, step);
    std::vector<std::complex<double>> z(static_cast<size_t>(nz));
    std::complex<double> rot0 = 1;
    // The oscillator advances by the stride between outputs, so its phase runs on unbroken and
    // adds no step of its own to the discriminator.
    const std::complex<double> turnHalf = std::polar(1.0, step * half);
    for (int32_t k = 0; k < nz; k++) {
        std::complex<double> acc = 0, rot = rot0;
        const uint32_t* x = in + k * half;
        for (int t = 0; t < 16; t++) {
            const std::complex<double> v(static_cast<int16_t>(x[t] & 0xFFFF), static_cast<int16_t>(x[t] >> 16));
            acc += v * rot * (h[t] / 32768.0);
            rot *= turn;
        }
        z[static_cast<size_t>(k)] = acc;
        rot0 *= turnHalf;
        // Repeated multiplication lets the rotor's length drift; pulling it back to one every 256
        // outputs keeps the amplitude steady.
        if ((k & 255) == 255)
            rot0 /= std::abs(rot0);
    }
    // FM discriminator: four phase steps summed into each level sample (half the decimated rate),
    // the decimated rate's half as full scale. Further out the filter leaves the carrier too weak
    // to read (an FM carrier's level is steady while it is in the passband): a level sample 10 dB
    // under the upper quartile holds at the end of the scale the carrier left by.
    std::vector<double> power(z.size());
    for (size_t k = 0; k < z.size(); k++)
        power[k] = std::norm(z[k]);
    // Selecting the quartile reorders its input, so it works on a copy; power must stay in time
    // order for the level loop.
    std::vector<double> sorted(power);
    const size_t quartile = 3 * (sorted.size() - 1) / 4;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(quartile), sorted.end());
    const double weak = 0.1 * sorted[quartile];
    auto* lv = reinterpret_cast<int16_t*>(out2);
    int side = 0;
    for (int32_t j = 0; j < ns; j++) {
        double sum = 0, pw = 0;
        for (int32_t k = 4 * j; k < 4 * j + 4; k++) {
            sum += std::arg(z[static_cast<size_t>(k + 1)] * std::conj(z[static_cast<size_t>(k)]));
            pw += power[static_cast<size_t>(k + 1)];
        }
        // Compares the sum of four powers with four times the threshold, that is, their mean.
        // Before any readable level side is 0, so a weak start gives 0 rather than a guessed end
        // of the scale.
        if (pw < 4 * weak) {
            lv[j] = static_cast<int16_t>(side < 0 ? -32767 : side > 0 ? 32767 : 0);
            continue;
        }
        // A whole turn over the four steps is full scale. At a decimated rate of 5000 kHz that is
        // 2500 kHz off centre, and 1250 kHz reads about 16384.
        lv[j] = clip16(sum / (2 * kPi) * 32767);
        side = lv[j] < 0 ? -1 : 1;
    }
    // Per capture line: its lowest level (the direct test's offset) and its highest (the inverted).
    auto* off = reinterpret_cast<int16_t*>(out1);
    for (int32_t i = 0; i < p->lines; i++) {
        int16_t lo = 32767, hi = -32768;
        for (int32_t j = i * p->lineLen; j < (i + 1) * p->lineLen; j++) {
            lo = std::min(lo, lv[j]);
            hi = std::max(hi, lv[j]);
        }
        off[2 * i] = lo;
        off[2 * i + 1] = hi;
    }
}

// ---- the line-period test ---------------------------------------------------------------------

int videoLineSearch(int32_t H, const int16_t* s, int32_t ns, uint32_t lineQ16, int32_t k, int32_t* comb)
{
    // For H = 2500, u is 5 samples; the widths and distances around the sync are multiples of it.
    const int32_t u = 2 * H / 1000;
    // Twenty lines of samples shifted right by 5 sum to at most about 20 * 1024 = 20480. With k =
    // 2 the reference is 5120, making T 640, flat 1024 and stepMax 255.
    const int32_t Lv = k == 0 ? 20480 : 20480 >> k;
    const int32_t N = static_cast<int32_t>((int64_t(lineQ16) + 0x8000) >> 16);
    const int32_t W = gcMulQ31(lineQ16, 0x140000) / 2;
    if (N <= 0 || W <= 0)
        return 0;
    const int32_t T = Lv / 8;
    const int32_t flat = static_cast<int32_t>((int64_t(Lv) * 0x3334) >> 16);
    const int32_t stepMax = static_cast<int32_t>((int64_t(Lv) * 0xCCC) >> 16);
    // Windows do not overlap, and a remainder of W samples or fewer is left out, so an input no
    // longer than W finds nothing.
    for (int32_t st = 0; st < ns - W; st += W) {
        // 1. The comb: each phase of the line summed over the window's lines.
        int32_t m = 0;
        for (int32_t j = 0; j < N; j++) {
            int32_t sum = 0;
            // The position advances in Q16 and is rounded only for the lookup, so the phase stays
            // aligned across all lines of the window.
            for (int64_t pos = int64_t(j) << 16;; pos += lineQ16) {
                const int32_t x = static_cast<int32_t>((pos + 0x8000) >> 16);
                if (x >= W)
                    break;
                sum += s[st + x] >> 5;
            }
            comb[j] = sum;
            if (sum < comb[m])
                m = j;
        }
        const int32_t lowest = comb[m];
        // Subtracting the lowest sum makes the tests independent of the carrier's offset. Three
        // copies in a row let the searches start in the middle one and run past a line's end
        // without wrapping.
        for (int32_t j = 0; j < N; j++) {
            comb[j] -= lowest;
            comb[j + N] = comb[2 * N + j] = comb[j];
        }
        // 2. The sync's edges around the lowest phase.
        int32_t left = -1, right = -1;
        for (int32_t i = m + N; i >= 0; i--)
            if (comb[i] > T) {
                left = i;
                break;
            }
        for (int32_t i = m + N; i < 3 * N; i++)
            if (comb[i] > T) {
                right = i;
                break;
            }
        // Both edges are missing when no phase rises above T: the window shows no line structure.
        if (left < 0 || right < 0)
            continue;
        // 3. A flat sync tip.
        const int32_t c = (left + right + 1) / 2;
        bool ok = true;
        int32_t worst = 0;
        // With u = 5 this checks the five phases c - 2 to c + 2: each must be at most flat, and
        // neighbouring halved sums may differ by at most stepMax.
        for (int32_t i = c - u / 2; i <= c + u / 2 && ok; i++) {
            if (i < 0 || i >= 3 * N || comb[i] > flat)
                ok = false;
            else if (i > c - u / 2)
                worst = std::max(worst, std::abs((comb[i] >> 1) - (comb[i - 1] >> 1)));
        }
        if (!ok || worst > stepMax)
            continue;
        // 4. The line's picture above the sync from 5.25 to 27.5 us after its centre.
        const int32_t from = c + (21 * u + 2) / 4, to = c + 55 * u / 2;
        for (int32_t i = from; i <= to; i++) {
            if (i >= 3 * N || comb[i] < flat) {
                ok = false;
                break;
            }
        }
        if (ok)
            return 1;
    }
    return 0;
}

// Tests the levels as they are and then inverted, since the sync may sit at either end of the
// frequency swing. Returns 1 for the NTSC length, 2 for PAL and -1 for neither; NTSC is tried
// first and wins if both would pass. s is overwritten, and copy must hold ns values.
int videoLinePeriod(const gcVideoParams_t* p, int16_t* s, int32_t ns, const int16_t* off, int16_t* copy, int32_t* comb)
{
    const int32_t H = static_cast<int32_t>((p->a + 1) / 2);
    std::memcpy(copy, s, sizeof(int16_t) * static_cast<size_t>(ns));
    auto offsetLines = [&](int which, bool negate) {
        for (int32_t i = 0; i < p->lines; i++) {
            int32_t o = off[2 * i + which];
            if (negate)
                o = -o;
            if (which == 0 && o == 0)
                continue;
            if (which == 1 && off[2 * i + 1] == 0)
                continue;
            const int32_t end = std::min(ns, (i + 1) * p->lineLen);
            // Halving both terms before subtracting keeps the difference within 16 bits. With a
            // lowest level of -8000, a sample of -8000 becomes 0 and one of 12000 becomes 10000.
            for (int32_t j = i * p->lineLen; j < end; j++)
                s[j] = static_cast<int16_t>((s[j] >> 1) - (o >> 1));
        }
    };
    offsetLines(0, false);
    if (videoLineSearch(H, s, ns, p->ntscQ16, p->k, comb))
        return 1;
    if (videoLineSearch(H, s, ns, p->palQ16, p->k, comb))
        return 2;
    // Starts again from the untouched copy, as the first pass has shifted s. The clamp matters for
    // -32768, whose negation does not fit 16 bits.
    for (int32_t j = 0; j < ns; j++)
        s[j] = static_cast<int16_t>(std::clamp(-int32_t(copy[j]), -32768, 32767));
    // The highest level negated is the lowest of the inverted signal, so this again brings each
    // block's sync end to zero.
    offsetLines(1, true);
    if (videoLineSearch(H, s, ns, p->ntscQ16, p->k, comb))
        return 1;
    if (videoLineSearch(H, s, ns, p->palQ16, p->k, comb))
        return 2;
    return -1;
}

// Returns 0 when the test ran, with the verdict in p->result, and -1 when scratch is too small.
// The caller must tell the two apart: a test that could not run is no evidence against video.
int videoLineTest(gcVideoParams_t* p, int16_t* s, int32_t ns, const int16_t* off, std::vector<int16_t>& scratch)
{
    p->result = -1;
    const int32_t longest = std::max(p->ntscLen, p->palLen);
    if (int64_t(scratch.size()) / 2 < 3 * int64_t(longest) + ns)
        return -1;
    // The copy in the first half, the comb (3 lines of 32-bit sums) in the second.
    int16_t* copy = scratch.data();
    auto* comb = reinterpret_cast<int32_t*>(scratch.data() + scratch.size() / 2);
    if (int64_t(scratch.size()) / 4 < 3 * int64_t(longest) + 3)
        return -1;
    p->result = videoLinePeriod(p, s, ns, off, copy, comb);
    return 0;
}

// ---- the GC classifier's video calls ----------------------------------------------------------

bool gcVideoCall(smc2plistHdr_t* list, smc2plistEnt_t* ent, class_inst_t* inst, int pri)
{
    gcCtx_t& c = gcOf(list);
    pdPulse_t* pd = ent->Pulse;
    smc0dwell_t* d = pd->Dwell;
    if (!d || !d->Sb[0] || !d->Bps)
        return false;
    // Without a radio, code / 4 is the number of samples per microsecond: a BW of 40000 gives 160,
    // hence 40.
    const int32_t code = d->radio ? d->radio->SampleRate : static_cast<int32_t>(d->BW / 250);
    halsRerSamples_t req{};
    const int64_t t0 = int64_t(pd->Tstmp) - int64_t(d->Rer.BaseTime);
    req.start = static_cast<int32_t>(t0 + int64_t(code) * c.vidStart / 4);
    req.end = static_cast<int32_t>(t0 + pd->Dur);
    req.length = code * c.vidLength / 4;
    req.maximum = req.length;
    // A pulse that fills the dwell may start a few ticks before the RER's base time; its window
    // starts well after that.
    int32_t n = req.start >= 0 && req.end > req.start ? hals1rer_FindSamples(&d->Rer, &req) : -1;
    // Never past what the snapshot actually holds.
    const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * d->Bps);
    if (n > 0)
        n = static_cast<int32_t>(std::min<int64_t>(n, held - req.countA));
    if (n <= 0 || req.countA < 0)
        return false;
    const uint32_t rate = d->BW;
    // These two rates are the ones for which gcVideoPre picks decimation 4 or 8.
    if (rate != 40000 && rate != 20000)
        peFatalError("class2_gc", __LINE__, 0, "(pwaVideoParams->sampFreqKHz == 40000) || (pwaVideoParams->sampFreqKHz == 20000)");
    dspm_call_t* call = class_CallAlloc(*c.cls, pri);
    if (!call)
        return false;
    // Counted before the request, because a refused call has already gone through its completion,
    // where gcVideoDone takes the count down again.
    c.nVideoCalls++;
    // The call keeps a pointer to this descriptor, so it lives in the context rather than on the
    // stack. Dwells whose Index agrees in the low three bits share an entry.
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    const smc0blk_t* sb = d->Sb[0];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    gcVideoParams_t* vp = gcVideoParams(call);
    // The pulse's centre relative to the dwell's; nco turns it into the mixing step that moves the
    // pulse to zero.
    vp->offset = pd->CF - static_cast<int32_t>(d->CF);
    vp->rate = rate;
    vp->level = (int32_t(d->Rer.Gain) + pd->PwrAvg + req.level) / 128;
    call->Func = GC_PROG_VIDEO;
    call->Flags = 0;
    call->Pri = static_cast<uint8_t>(pri);
    call->entry = ent;
    call->List = list;
    call->Pulse = pd;
    call->TmplId = static_cast<uint32_t>(inst->Template);
    call->InstId = inst->class_xmit.InstID;
    call->Callback = gcVideoDone;
    call->slot[0] = dspm_slot_t{&blk, nullptr, req.countA, n, d->Bps, dspm_slot_IN, 0, 0};
    // The outputs start without a block or a count; gcVideoPre fills in the counts once the sizes
    // are known.
    call->slot[1] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    // After a refusal the call must not be touched here, since its completion has freed it.
    if (!dspm_Req(*list->Engine->If.dspm, call))
        return false;  // refused: completed as aborted already
    auto* tag = smc2plist_NewTag(*list->Engine);
    if (!tag) {
        // No link to the instance: the result will not count.
        call->InstId = 0;
        return true;
    }
    tag->Key = GC_TAG_VIDEO;
    gcTag(tag)->Call = call;
    gcTag(tag)->Inst = inst;
    smc2plist_TagAdd(*c.engine, pd, tag);
    // gcVideoDone finds and removes the tag through this pointer, so it must not have run before
    // this line.
    call->Tag = tag;
    return true;
}

// Completion for finished and aborted calls alike. An aborted call, a missing output or a scratch
// buffer that is too small leaves the instance's counters alone, but the call is still uncounted
// and freed.
void gcVideoDone(dspm_call_t* call)
{
    gcCtx_t& c = gcOf(static_cast<const smc2plistHdr_t*>(call->List));
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    if (auto* tag = static_cast<smc2plistTag_t*>(call->Tag)) {
        call->Tag = nullptr;
        // The tag is deleted only while it still refers to this call.
        if (gcTag(tag)->Call == call) {
            gcTag(tag)->Call = nullptr;
            smc2plist_TagDel(*c.engine, tag);
        }
    }
    int r = 0;
    bool result = false;
    gcVideoParams_t* p = gcVideoParams(call);
    if (!(call->Flags & dspm_call_ABORT) && call->slot[2].data && call->slot[1].data) {
        auto* s = reinterpret_cast<int16_t*>(reinterpret_cast<uint32_t*>(call->slot[2].data->Addr) + call->slot[2].offset);
        const auto* off = reinterpret_cast<const int16_t*>(reinterpret_cast<uint32_t*>(call->slot[1].data->Addr) + call->slot[1].offset);
        const int32_t ns = std::min(call->slot[2].count, p->lines * p->lineLen);
        if (videoLineTest(p, s, ns, off, c.videoScratch) == 0) {
            r = p->result;
            result = true;
            deLog2Printf(L(), 3, "$$$$ modType: type = %d", r);
        }
    }
    class_inst_t* inst = nullptr;
    // The instance is looked up again by its ID, as it may have gone or changed its template while
    // the call was running.
    if (call->InstId != 0)
        for (class_inst_t* i = pmac_InstFirst(*c.cls); i; i = i->next)
            if (i->class_xmit.InstID == call->InstId && (i->Template == GC_TMPL_WFORM || i->Template == GC_TMPL_VIDEO)) {
                inst = i;
                break;
            }
    if (inst && result) {
        gcInstData_t* g = class_InstData<gcInstData_t>(inst);
        if (r <= 0) {
            g->noModRun++;
            deLog2Printf(L(), 3, "$$$$ modType: Id = %d numNoMod = %d", static_cast<int>(inst->class_xmit.InstID), g->noModRun);
            // The third miss in a row clears the hits; one or two do not. Hit, miss, miss, hit,
            // hit still reaches three.
            if (g->noModRun > 2)
                g->modCount = 0;
        } else {
            g->noModRun = 0;
            // Hits are counted only until a modulation is set. NTSC and PAL count alike, and both
            // end as Mod 2.
            if (inst->ModValid == 0 || inst->Mod == 0) {
                g->modCount++;
                deLog2Printf(L(), 3, "$$$$ modType: Id = %d numMod = %d", static_cast<int>(inst->class_xmit.InstID), g->modCount);
                if (g->modCount >= 3) {
                    inst->ModValid = 1;
                    inst->Mod = 2;
                    inst->Template = GC_TMPL_VIDEO;
                    // The group takes the new template and name along with its instance, before
                    // the update event goes out.
                    if (class_xgrp_t* grp = inst->class_xmit.Group) {
                        grp->Template = GC_TMPL_VIDEO;
                        grp->Name = "VIDEO";
                    }
                    // An instance that is not up changes silently; no update is sent for it.
                    if (inst->State == class_inst_Up)
                        smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_update);
                }
            }
        }
        g->lastTest = pd ? pd->Tstmp : g->lastTest;
    }
    // Reached on every path, which balances the increment in gcVideoCall.
    c.nVideoCalls--;
    dspm_Free(call);
}
