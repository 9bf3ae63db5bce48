/*
 * Measures bursts and searches for linear sweeps on a dwell's packed samples, as two programs run
 * through the call manager's table. A pre hook vets a call and sets its output size in slot 2, and
 * the host routine then reads slot 0's samples and writes four-word records to output 2. The
 * detect hooks share the call's Param words: the evaluated count the pre hook stores there is what
 * the fill hook encodes and the host loops over. The sweep host needs only the sample count and
 * keeps one shared detector.
 */
#include "sensor/pwa/jam/src/jam_calls.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

#include "sensor/pwa/jam/src/SweepDetector.h"
#include "sensor/src/dspm/dspm_prog.h"

// Param is reinterpreted in place as these structs, so both size and alignment must hold; the pre
// hooks count output in 32-bit words and rely on 16-byte records.
static_assert(sizeof(jamDetectParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(offsetof(dspm_call_t, Param) % alignof(jamDetectParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(jamBlock_t) == 16, "a block record is four words");
static_assert(sizeof(jamSweepParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(offsetof(dspm_call_t, Param) % alignof(jamSweepParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(jamSweepOut_t) == 16, "the sweep record is four words");

namespace {

constexpr double kPi = 3.14159265358979323846;

std::complex<double> sampleOf(uint32_t w) { return {double(int16_t(w & 0xFFFF)), double(int16_t(w >> 16))}; }

}  // namespace

jamDetectParams_t* jamDetectParams(dspm_call_t* call) { return reinterpret_cast<jamDetectParams_t*>(call->Param); }

void jamCallsInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, JAM_PROG_DETECT, jamDetectHost, jamDetectPre, jamDetectFill);
    dspm_ProgInstall(m, JAM_PROG_SWEEP, jamSweepHost, jamSweepPre, nullptr);
}

int jamDetectPre(dspm_call_t* call)
{
    jamDetectParams_t* p = jamDetectParams(call);
    // Passes 5 to JAM_MAX_BURSTS bursts of at least 3 blocks; the upper bound keeps start[]
    // indexing in range.
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT) || p->bursts <= 4 || p->meanBlocks <= 2 ||
        p->bursts > JAM_MAX_BURSTS)
        return -1;
    p->evaluated = static_cast<int16_t>(p->bursts - 1);
    // In words: 6 bursts of 5 blocks give 6 x 5 x 4 = 120. The host's record layout must match
    // this.
    call->slot[2].count = (p->meanBlocks + 1) * (p->bursts - 1) * 4;
    return 0;
}

int jamDetectFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const jamDetectParams_t* p = reinterpret_cast<const jamDetectParams_t*>(call->Param);
    const int32_t s = p->blockSize;
    // Counts go in less one. A block size of 8 packs as 16 | 10 << 9 = 5136.
    const uint16_t words[] = {8448,
                              16576,
                              16574,
                              16511,
                              static_cast<uint16_t>(2 * s | (s + 2) << 9),
                              32896,
                              1026,
                              6152,
                              static_cast<uint16_t>(p->meanBlocks - 1),
                              static_cast<uint16_t>(s - 1),
                              static_cast<uint16_t>(p->blockShift),
                              static_cast<uint16_t>(p->evaluated - 1),
                              63};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

void jamDetectHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const jamDetectParams_t* p = jamDetectParams(call);
    if (!in || !out2)
        return;
    const int32_t n = call->slot[0].count, bs = p->blockSize, per = p->meanBlocks + 1;
    auto* o = reinterpret_cast<jamBlock_t*>(out2);
    // The moments are scaled so that the completion's shifts give the mean and the variance of
    // the phase turn (in quarters of the frequency unit) over a burst.
    const double s1 = 4.0 * std::ldexp(1.0, bs - 3) / bs, s2 = 16.0 * std::ldexp(1.0, bs - 7) / bs;
    for (int32_t b = 0; b < p->evaluated; b++)
        for (int32_t k = 0; k < per; k++) {
            jamBlock_t& r = o[b * per + k];
            r = jamBlock_t{};
            const int32_t first = p->start[b] + k * bs;
            // Each product takes the next sample too, so the block reads in[first + bs], which
            // must lie below n. Blocks outside the input keep their zeroed record.
            if (first < 0 || first + bs >= n)
                continue;
            std::complex<double> acc = 0;
            double pw = 0, m1 = 0, m2 = 0;
            for (int32_t j = first; j < first + bs; j++) {
                const std::complex<double> x = sampleOf(in[j]), z = sampleOf(in[j + 1]) * std::conj(x);
                acc += z;
                pw += std::norm(x);
                // Half a turn is 32768. Squaring quarters bounds m2 at 8 x 8192² x 4 = 2^31 for
                // blocks of 8, within 32 bits.
                const double t = std::arg(z) / kPi * 32768;
                m1 += t;
                m2 += (t / 4) * (t / 4);
            }
            // The angle of the summed products weights strong samples more, whereas m1 and m2
            // count each turn alike.
            r.freq = static_cast<int32_t>(std::lround(std::arg(acc) / kPi * 32767));
            r.power = static_cast<uint32_t>(std::min(pw / 256, 4294967295.0));
            // Blocks of 8 give s1 = 16 and s2 = 4; blocks of 4 give 2 and 0.5.
            r.m1 = static_cast<int32_t>(std::lround(m1 * s1));
            r.m2 = static_cast<uint32_t>(std::min(m2 * s2, 4294967295.0));
        }
}

jamSweepParams_t* jamSweepParams(dspm_call_t* call) { return reinterpret_cast<jamSweepParams_t*>(call->Param); }

int jamSweepPre(dspm_call_t* call)
{
    if (!call->slot[0].data || call->slot[0].count < SweepDetector::kPoints || !(call->slot[2].flags & dspm_slot_OUT))
        return -1;
    call->slot[2].count = 4;
    return 0;
}

void jamSweepHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    if (!in || !out2)
        return;
    // Built once, read only: calls may run on any thread.
    static const SweepDetector detector;
    // Stretch after stretch until one holds a sweep (else the strongest line's).
    const int32_t n = call->slot[0].count;
    SweepDetector::Finding f;
    // The last stretch may be short, but holds at least kPoints samples.
    for (int32_t at = 0; at + SweepDetector::kPoints <= n && !f.swept; at += SweepDetector::kSamples) {
        const SweepDetector::Finding g = detector.find(in + at, std::min(n - at, SweepDetector::kSamples));
        // A sweep replaces a stronger unswept line, and ends the loop.
        if (g.swept || g.level > f.level)
            f = g;
    }
    auto* o = reinterpret_cast<jamSweepOut_t*>(out2);
    o->swept = f.swept ? 1 : 0;
    // For example, 30 GHz/s at 40 Msample/s is 1.875e-5 cycles per sample², stored as 40265.
    o->rate = static_cast<int32_t>(std::clamp(std::lround(std::ldexp(f.rate, 31)), -2147483647L, 2147483647L));
    // A ratio of 100 (20 dB) gives 2560. INT32_MIN marks no positive level, where the logarithm
    // has no finite value.
    o->level = f.level > 0 ? static_cast<int32_t>(std::lround(std::min(1280 * std::log10(f.level), 1e6))) : INT32_MIN;
    o->spare = 0;
}
