#include "sensor/pwa/radar/src/radar_calls.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/radar/src/radar_fill.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(radarCallParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(radarCallParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(sizeof(radarBlock_t) == 12, "a track block is three words");

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCallPri = 6;
constexpr int32_t kDetectDb128 = 10 * 128;    // a pulse stands 10 dB over the floor
constexpr int32_t kHysteresisDb128 = 3 * 128;  // and ends 3 dB under that
constexpr int32_t kTrackLag = 4;                // samples between the products of a block's coherence
constexpr uint64_t kTrackCoherentPercent = 70;  // a carrier's block: coherence at least 70 % of its power
constexpr int32_t kEnvQuiet = 12;      // lead-in samples that measure the quiet floor
constexpr size_t kEnvLagTurns = 4;     // one-sample turns summed to a four-sample turn
constexpr double kEnvCoherence = 0.8;  // a carrier's four-sample turns agree at least this well

deLog2Module_t* L() { return class_Log(); }

int16_t clip16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }
uint32_t clipU32(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

int16_t median3(int16_t a, int16_t b, int16_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Unpacks n samples of w bits per component from a packed buffer (bit-exact with the call
// manager's copies): 16-bit I/Q words, in-phase low.
void unpack(const uint8_t* src, size_t srcBytes, int64_t first, int32_t n, uint8_t w, uint32_t* dst)
{
    const uint32_t mask = (1u << w) - 1;
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t bit = uint64_t(first + k) * 2 * w;
        uint64_t v = 0;
        for (unsigned b = 0; b < 8 && bit / 8 + b < srcBytes; ++b)
            v |= uint64_t(src[bit / 8 + b]) << (8 * b);
        v >>= bit % 8;
        const uint32_t i = uint32_t(v) & mask, q = uint32_t(v >> w) & mask;
        dst[k] = ((i << (16 - w)) & 0xFFFF) | ((q << (16 - w)) << 16);
    }
}

std::complex<double> sampleOf(uint32_t w) { return {double(int16_t(w & 0xFFFF)), double(int16_t(w >> 16))}; }

constexpr int32_t kFreqSamples = 320;  // samples of a short pulse its frequency is taken from, at most

// A converter of `bits` per component truncates: its samples sit half a step low on average. That
// offset is a steady carrier at 0 Hz as strong as a weak pulse's own few steps; re-centring on
// the step removes it.
double halfStep(uint8_t bits) { return bits >= 1 && bits < 16 ? double(1 << (15 - bits)) : 0.0; }
std::complex<double> centred(uint32_t w, double half) { return sampleOf(w) + std::complex<double>(half, half); }

}  // namespace

radarCallParams_t* radarCallParams(dspm_call_t* call) { return reinterpret_cast<radarCallParams_t*>(call->Param); }

void radarCallsInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, RADAR_PROG_TRACK, radarTrackHost, nullptr, radarTrackFill);
    dspm_ProgInstall(m, RADAR_PROG_ENV, radarEnvHost, nullptr, radarEnvFill);
}

// ---- the dwell's samples ----

int32_t radarHeldSamples(const smc0dwell_t* d)
{
    const smc0blk_t* sb = d->Sb[0];
    const uint8_t w = d->Bps;
    // A ring that wrapped holds the dwell's last samples from some place on, not sample k at k.
    if (!sb || w == 0 || w > 16 || (sb->Flags & smc0blk_flag_Wrapped))
        return 0;
    const int64_t valid = std::min<int64_t>(d->Blk.SbValidA, sb->Size);
    return static_cast<int32_t>(std::min<int64_t>(valid * 8 / (2 * w), INT32_MAX));
}

bool radarSamples(const smc0dwell_t* d, int32_t first, int32_t n, uint32_t* out)
{
    const int32_t held = radarHeldSamples(d);
    if (first < 0 || n < 0 || int64_t(first) + n > held)
        return false;
    if (n == 0)
        return true;
    const smc0blk_t* sb = d->Sb[0];
    const uint8_t w = d->Bps;
    if (sb->Kind == smc0blk_kind_Host) {
        unpack(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(sb->Addr)), sb->Size, first, n, w, out);
        return true;
    }
    // Card memory: whole words from the group of eight samples that holds the first one.
    const int32_t group = first & ~7, rel = first - group;
    const uint32_t byteOff = uint32_t(uint64_t(group) * w / 4);
    const uint32_t words = (dspm_Bytes(rel + n, w) + 3) / 4;
    if (uint64_t(byteOff) + uint64_t(words) * 4 > sb->Size)
        return false;
    std::vector<uint32_t> raw(words + 2, 0);
    hals0misc_ReadChipMem(*sb->pool->Owner, raw.data(), sb->Addr + byteOff, static_cast<int32_t>(words));
    unpack(reinterpret_cast<const uint8_t*>(raw.data()), raw.size() * 4, rel, n, w, out);
    return true;
}

// ---- time-domain pulse records ----

int32_t radarTdFromEvents(const halsRerEvent_t* ev, int32_t n, radarTd_t* out, int32_t max)
{
    if (!ev || n <= 0 || max <= 0)
        return 0;
    // The floor: the lowest level receiver A reported.
    int32_t floor = INT32_MAX;
    for (int32_t k = 0; k < n; k++)
        if (ev[k].Flags & hals1rer_flag_RxValid_A)
            floor = std::min<int32_t>(floor, ev[k].A);
    if (floor == INT32_MAX)
        return 0;
    const int32_t on = floor + kDetectDb128, off = floor + kDetectDb128 - kHysteresisDb128;
    int32_t count = 0, prevEnd = -1;
    bool dropped = false;
    for (int32_t k = 0; k < n; k++) {
        const halsRerEvent_t& e = ev[k];
        if (!(e.Flags & hals1rer_flag_RxValid_A) || e.A < on)
            continue;
        // A pulse: from this level step to the first event back under the floor's margin.
        int32_t peak = e.A, j = k + 1;
        for (; j < n; j++) {
            if (!(ev[j].Flags & hals1rer_flag_RxValid_A) || ev[j].A < off)
                break;
            peak = std::max<int32_t>(peak, ev[j].A);
        }
        if (j >= n)
            break;  // still on at the dwell's end: its width is not known
        if (count >= max) {
            dropped = true;
            break;
        }
        const int64_t width = int64_t(ev[j].countA) - e.countA;
        radarTd_t& r = out[count++];
        r = radarTd_t{};
        r.Tstmp = static_cast<uint32_t>(std::max(e.Tstmp, 0));
        r.Rssi = static_cast<int16_t>(peak);
        r.RssiValid = 1;
        r.Width = static_cast<int16_t>(std::clamp<int64_t>(width, 0, 32767));
        const int64_t quiet = prevEnd < 0 ? e.countA : int64_t(e.countA) - prevEnd;
        r.LeadIn = static_cast<uint8_t>(std::clamp<int64_t>(quiet, 0, 255));
        r.Sample = e.countA;
        r.State = RADAR_PLS_NEW;
        prevEnd = ev[j].countA;
        k = j;
    }
    if (dropped)
        deLog2Printf(L(), 1, "DFS: more than %d time-domain pulses, the rest dropped", static_cast<int>(max));
    return count;
}

int32_t radarTdpd(smc0dwell_t* d, radarTd_t* out, int32_t max)
{
    if (!d->Rer.Events || d->Rer.nEvents <= 0 || !d->Sb[0])
        return -1;
    return radarTdFromEvents(d->Rer.Events, d->Rer.nEvents, out, max);
}

// ---- program 17: frequency track ----

void radarTrackHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const radarCallParams_t* p = radarCallParams(call);
    if (!in || !out2)
        return;
    const int32_t B = 16 << p->shift, n = call->slot[0].count;
    // The converter's width: the dwell's (the call manager hands over 16-bit words).
    const double half = halfStep(p->burst && p->burst->dwell ? p->burst->dwell->Bps : call->slot[0].width);
    auto* o = reinterpret_cast<radarBlock_t*>(out2);
    for (int32_t b = 0; b < p->blocks && (b + 1) * B <= n; b++) {
        std::complex<double> r1 = 0, r2 = 0, r4 = 0;
        double pw = 0;
        for (int32_t k = b * B; k < (b + 1) * B; k++) {
            const std::complex<double> x = centred(in[k], half);
            pw += std::norm(x);
            if (k + 1 < (b + 1) * B) {
                const std::complex<double> z = centred(in[k + 1], half) * std::conj(x);
                r1 += z;
                if (k >= b * B + B / 2)
                    r2 += z;
            }
            if (k + kTrackLag < (b + 1) * B)
                r4 += centred(in[k + kTrackLag], half) * std::conj(x);
        }
        radarBlock_t& r = o[b];
        // The phase turn per sample as a fraction of the sample rate (full scale: half of it).
        r.f1 = clip16(std::arg(r1) / kPi * 32768);
        r.f2 = clip16(std::arg(r2) / kPi * 32768);
        r.power = clipU32(pw / 256);
        // Over four samples: a carrier (steady or chirped) keeps its phase course where the
        // samples of a noise-like burst as wide as 802.11 have lost their correlation (over one
        // sample they keep much of it, and its centroid makes a steady track).
        r.coherence = clipU32(std::abs(r4) * B / (B - kTrackLag) / 256);
    }
}

radarTrackResult_t radarTrackEval(const radarBlock_t* blk, int32_t n, int32_t s, bool halfRate)
{
    radarTrackResult_t res{RADAR_PLS_REJECT, 0, 0, 0, 0, 0};
    if (n <= 0)
        return res;
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t b = 0; b < n; b++) {
        const bool steady = uint64_t(blk[b].coherence) * 128 >= uint64_t(blk[b].power) * 102;
        v[static_cast<size_t>(b)] = steady || b + 1 >= n ? blk[b].f1 : blk[b + 1].f2;
    }
    int64_t sd = 0, sd2 = 0, se = 0, se2 = 0;
    int32_t rising = 0, cls = 0, std0 = n - 1, risingAt = 0;
    bool ended = false;
    for (int32_t k = 1; k < n; k++) {
        const int64_t d = std::abs(v[static_cast<size_t>(k)] - v[static_cast<size_t>(k - 1)]);
        const int64_t e = std::abs(v[static_cast<size_t>(k)] - v[0]);
        const int32_t before = rising;
        sd += d;
        sd2 += d * d;
        se += e;
        se2 += e * e;
        rising += v[static_cast<size_t>(k)] > v[static_cast<size_t>(k - 1)] ? 1 : -1;
        if (k < 8)
            continue;
        const int64_t kk = k;
        int32_t now = 3;
        if (kk * se2 - se * se < 739875 * kk * kk)
            now = 6;
        else if (kk * sd2 - sd * sd < 26843 * kk * kk)
            now = 5;
        if (now == 3 || (cls == 5 && now != 5)) {
            std0 = k - 1;
            risingAt = before;
            ended = true;
            break;
        }
        cls = now;
    }
    if (!ended)
        risingAt = rising;
    res.std0 = std0;
    res.rising = risingAt;
    // Incoherent blocks from where the track ended.
    const int32_t allow = 8 >> s;
    if (ended)
        for (int32_t b = std0; b < n; b++)
            res.bad += uint64_t(blk[b].coherence) * 2 < blk[b].power;
    if (res.bad > allow)
        return res;
    if (std0 < 8) {
        res.state = std0 < ((halfRate ? 20 : 40) >> s) ? RADAR_PLS_ENV : RADAR_PLS_REJECT;
        return res;
    }
    if (cls == 6) {
        if (std0 >= ((halfRate ? 37 : 75) >> s) || 5 * std0 < 8 * std::abs(risingAt))
            return res;
    } else if (cls == 5) {
        if (4 * risingAt < 3 * std0)
            return res;
    } else {
        return res;
    }
    int16_t lo = median3(int16_t(v[0]), int16_t(v[1]), int16_t(v[2]));
    int16_t hi = median3(int16_t(v[static_cast<size_t>(std0 - 2)]), int16_t(v[static_cast<size_t>(std0 - 1)]),
                         int16_t(v[static_cast<size_t>(std0)]));
    if (hi < lo) {
        if (cls == 5) {
            if (!(hi < -30720 && lo >= -29695))
                return res;
            hi = 32767;  // the chirp wrapped past the top
        } else {
            std::swap(lo, hi);
        }
    }
    // Values are measured at the full sample rate, so the limits are those of a decimation of 1.
    if (cls == 6 && !(lo >= -27851 && hi < 27852 && hi - lo <= 819))
        return res;
    if (cls == 5 && !(int64_t(std0 + 4) * (hi - lo) >= int64_t(std0) * 3276))
        return res;
    // Most of the track's blocks must be coherent.
    int32_t coherent = 0;
    for (int32_t b = 0; b <= std0 && b < n; b++)
        coherent += uint64_t(blk[b].coherence) * 100 >= uint64_t(blk[b].power) * kTrackCoherentPercent;
    if (4 * coherent < 3 * std::min(std0 + 1, n))
        return res;
    res.state = static_cast<uint8_t>(cls);
    res.lo = lo;
    res.hi = hi;
    return res;
}

// ---- program 16: envelope ----

void radarEnvHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    if (!in || !out2)
        return;
    const int32_t n = call->slot[0].count;
    auto* o = reinterpret_cast<int16_t*>(out2);
    const int32_t values = 2 * call->slot[2].count;
    for (int32_t k = 0; k < n; k++) {
        const double a = std::abs(sampleOf(in[k])), b = k + 1 < n ? std::abs(sampleOf(in[k + 1])) : a;
        for (int j = 0; j < RADAR_ENV_UP && k * RADAR_ENV_UP + j < values; j++)
            o[k * RADAR_ENV_UP + j] = clip16(std::min(32767.0, a + (b - a) * j / RADAR_ENV_UP));
    }
    // Then the phase turn from each sample to the next (pi as full scale).
    for (int32_t k = 0; k + 1 < n && n * RADAR_ENV_UP + k < values; k++)
        o[n * RADAR_ENV_UP + k] = clip16(std::arg(sampleOf(in[k + 1]) * std::conj(sampleOf(in[k]))) / kPi * 32767);
}

int32_t radarEnvWords(int32_t samples) { return (samples * (RADAR_ENV_UP + 1) + 1) / 2; }

radarEnvResult_t radarEnvEval(const int16_t* mag, int32_t count, int32_t k)
{
    radarEnvResult_t r{RADAR_PLS_REJECT, 0, 0, 0, 0, 0.0};
    const int32_t ref = RADAR_ENV_UP * (k + 20), n = RADAR_ENV_LEAD + k;
    if (k < 1 || count < n * (RADAR_ENV_UP + 1) - 1)
        return r;
    const int16_t* turn = mag + n * RADAR_ENV_UP;
    const int32_t f = mag[ref];
    if (f <= 0)
        return r;
    const int32_t g = f <= 6400 ? (f * 32) >> 8 : (f * 20) >> 8, quarter = (f * 64) >> 8;
    // The quiet floor ahead of the pulse: a weak pulse stands only a few steps of the sample
    // quantiser over it, so the rise is taken halfway from that floor to the reference, not at a
    // fixed fraction of the reference that the floor's own steps would already reach.
    int32_t quiet = 0;
    for (int32_t i = 0; i < kEnvQuiet; i++)
        quiet += mag[i * RADAR_ENV_UP];
    quiet /= kEnvQuiet;
    // The pulse's level: the median of its samples (the record places it at the lead-in's end).
    std::vector<int16_t> body;
    for (int32_t i = RADAR_ENV_LEAD + 2; i < n; i++)
        body.push_back(mag[i * RADAR_ENV_UP]);
    std::nth_element(body.begin(), body.begin() + body.size() / 2, body.end());
    const int32_t level = body.empty() ? f : body[body.size() / 2];
    const int32_t riseAt = std::max(quarter, (level + quiet) / 2);
    // Rising edge: the first run of five values at the rise level.
    int32_t R = ref - 4, run = 0;
    for (int32_t i = 0; i < ref; i++) {
        run = mag[i] >= riseAt ? run + 1 : 0;
        if (run == 5) {
            R = i - 4;
            break;
        }
    }
    // Falling edge: backwards from the reference, the first run of five values over g.
    int32_t F = R;
    run = 0;
    for (int32_t i = ref - 1; i >= R; i--) {
        run = mag[i] >= g ? run + 1 : 0;
        if (run == 5) {
            F = i + 5;
            break;
        }
    }
    int32_t longest = 0;
    run = 0;
    for (int32_t i = R; i < F; i++) {
        run = mag[i] >= g ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    r.R = R;
    r.F = F;
    r.W = F - R;
    r.L = longest;
    // A pulse rises out of at least 15 quiet samples and stays on to the reference, with a
    // steady envelope: a radar's carrier keeps its level where a noise-like burst (802.11,
    // say) swings by more than half of it from sample to sample.
    if (!(R >= 15 * RADAR_ENV_UP && r.W >= RADAR_ENV_UP * (k - 6) && 5 * longest >= 4 * r.W))
        return r;
    std::vector<int16_t> on;
    for (int32_t i = R + 2 * RADAR_ENV_UP; i <= ref; i += RADAR_ENV_UP)
        on.push_back(mag[i]);
    if (on.size() < 4)
        return r;
    std::vector<int16_t> sorted = on;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int32_t m = sorted[sorted.size() / 2];
    size_t inside = 0;
    for (int16_t v : on)
        inside += 10 * v >= 6 * m && 10 * v <= 16 * m;
    if (10 * inside < 9 * on.size())
        return r;
    // And a steady carrier: the phase moves alike over every four samples. Four-sample turns
    // (sums of four one-sample turns) keep a carrier's steadiness while the quantiser's error of
    // a weak pulse averages out, and a noise-like burst of 802.11 width has lost its correlation
    // over four samples: the mean of their unit phasors is near 1 for a carrier only.
    std::vector<int32_t> steps;
    for (int32_t i = R / RADAR_ENV_UP + 2; i < ref / RADAR_ENV_UP && i + 1 < n; i++)
        steps.push_back(turn[i]);
    if (steps.size() < 3 + kEnvLagTurns)
        return r;
    double re = 0, im = 0;
    const size_t phasors = steps.size() - (kEnvLagTurns - 1);
    for (size_t i = 0; i < phasors; i++) {
        double a = 0;
        for (size_t j = 0; j < kEnvLagTurns; j++)
            a += steps[i + j] * (kPi / 32767.0);
        re += std::cos(a);
        im += std::sin(a);
    }
    r.coherence = std::hypot(re, im) / double(phasors);
    if (r.coherence < kEnvCoherence)
        return r;
    r.state = RADAR_PLS_ENVOK;
    return r;
}

// ---- the calls ----

namespace {

dspm_blk_t* sbBlock(radarCtx_t& c, smc0dwell_t* d)
{
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    const smc0blk_t* sb = d->Sb[0];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    return &blk;
}

}  // namespace

bool radarReadSamples(radarCtx_t& c, smc0dwell_t* d, int32_t first, int32_t n, uint32_t* out)
{
    if (first < 0 || n <= 0 || int64_t(first) + n > radarHeldSamples(d))
        return false;
    const dspm_slot_t slot{sbBlock(c, d), nullptr, first, n, d->Bps, dspm_slot_IN, 0, 0};
    dspm_ReadSamples(c.engine ? c.engine->If.dspm : nullptr, slot, 0, n, out);  // card memory through the engine's manager
    return true;
}

namespace {

// Submits one call for a pulse of the burst; false when none could be queued.
bool submit(pwa_dfs_t* b, radarTd_t* pls, uint8_t prog, int32_t first, int32_t count, int32_t out2Words, int32_t shift,
            int32_t blocks, int32_t k)
{
    smc0dwell_t* d = b->dwell;
    if (count <= 0 || first < 0 || int64_t(first) + count > radarHeldSamples(d)) {
        pls->State = RADAR_PLS_REJECT;
        return false;
    }
    dspm_call_t* call = class_CallAlloc(*b->owner->cls, kCallPri);
    if (!call) {
        b->abort = 1;
        pls->State = RADAR_PLS_REJECT;
        return false;
    }
    radarCallParams_t* p = radarCallParams(call);
    p->burst = b;
    p->pls = pls;
    p->shift = shift;
    p->blocks = blocks;
    p->k = k;
    call->Func = prog;
    call->Flags = 0;
    call->Pri = kCallPri;
    call->Callback = prog == RADAR_PROG_TRACK ? radarTrackDone : radarEnvDone;
    call->slot[0] = dspm_slot_t{sbBlock(*b->owner, d), nullptr, first, count, d->Bps, dspm_slot_IN, 0, 0};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, out2Words, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    pls->State = RADAR_PLS_BUSY;
    b->pending++;
    return dspm_Req(*b->owner->engine->If.dspm, call) != nullptr;
}

// The completion's common part: the call goes back, the burst returns once all are in.
void done(dspm_call_t* call, pwa_dfs_t* b)
{
    dspm_Free(call);
    if (--b->pending == 0 && !b->submitting)
        radarBurstBack(b);
}

bool aborted(dspm_call_t* call) { return (call->Flags & dspm_call_ABORT) || call->DelMark == 2; }

}  // namespace

int radarSubmitTrack(pwa_dfs_t* b)
{
    smc0dwell_t* d = b->dwell;
    const bool half = d->DecRate >= 2;
    b->submitting = 1;
    for (int i = 0; i < b->nPls; i++) {
        radarTd_t* p = b->pls[i];
        if (p->State != RADAR_PLS_TRACK)
            continue;
        const int32_t s = p->Width < 640 ? 0 : p->Width < 1280 ? 1 : p->Width < 2560 ? 2 : 3;
        const int32_t B = 16 << s, skip = ((half ? 4 : 9) >> s) + 1;
        const int32_t avail = std::min<int32_t>(half ? RADAR_TRACK_MAX / 2 : RADAR_TRACK_MAX, p->Width - 2 - skip * B);
        const int32_t blocks = avail / B;
        if (blocks < 3) {
            p->State = RADAR_PLS_ENV;  // too short to follow: the envelope decides
            continue;
        }
        submit(b, p, RADAR_PROG_TRACK, p->Sample + skip * B, blocks * B, blocks * 3, s, blocks, 0);
    }
    b->submitting = 0;
    return b->pending;
}

int radarSubmitEnv(pwa_dfs_t* b)
{
    b->submitting = 1;
    for (int i = 0; i < b->nPls; i++) {
        radarTd_t* p = b->pls[i];
        if (p->State != RADAR_PLS_ENV)
            continue;
        if (p->LeadIn < RADAR_ENV_LEAD || p->Sample < RADAR_ENV_LEAD) {
            p->State = RADAR_PLS_REJECT;
            continue;
        }
        const int32_t k = std::min<int32_t>(16, p->Width - 2);
        const int32_t n = RADAR_ENV_LEAD + k;
        submit(b, p, RADAR_PROG_ENV, p->Sample - RADAR_ENV_LEAD, n, radarEnvWords(n), 0, 0, k);
    }
    b->submitting = 0;
    return b->pending;
}

void radarTrackDone(dspm_call_t* call)
{
    radarCallParams_t* p = radarCallParams(call);
    pwa_dfs_t* b = p->burst;
    radarTd_t* pls = p->pls;
    if (aborted(call)) {
        pls->State = RADAR_PLS_REJECT;
        b->abort = 1;
    } else {
        const auto* blk = reinterpret_cast<const radarBlock_t*>(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) +
                                                                call->slot[2].offset);
        const radarTrackResult_t r = radarTrackEval(blk, std::min(p->blocks, call->slot[2].count / 3), p->shift, b->dwell->DecRate >= 2);
        pls->State = r.state;
        if (r.state == RADAR_PLS_CHIRP || r.state == RADAR_PLS_STEADY) {
            pls->FreqLo = r.lo;
            pls->FreqHi = r.hi;
        }
        if (b->owner->debug & 0x0008)
            deLog2Printf(L(), 9, "DFS3 Nr=%d CF=%d Dur=%d Std0=%d rc=%d Bad=%d val=%d ", static_cast<int>(b->dwell->Nr),
                         static_cast<int>(b->dwell->CF), pls->Width, r.std0, r.state, r.bad, r.rising);
    }
    done(call, b);
}

bool radarPulseFreq(const uint32_t* iq, int32_t n, uint8_t bits, int16_t* lo, int16_t* hi)
{
    if (!iq || n < 4)
        return false;
    const double half = halfStep(bits);
    std::complex<double> turn = 0;
    for (int32_t k = 1; k < n; k++)
        turn += centred(iq[k], half) * std::conj(centred(iq[k - 1], half));
    if (std::abs(turn) == 0)
        return false;
    const double f = std::arg(turn) / (2 * M_PI) * 65536.0;
    const double lobe = 65536.0 / n;
    *lo = static_cast<int16_t>(std::clamp(std::floor(f - lobe), -32768.0, 32767.0));
    *hi = static_cast<int16_t>(std::clamp(std::ceil(f + lobe), -32768.0, 32767.0));
    return true;
}

void radarEnvDone(dspm_call_t* call)
{
    radarCallParams_t* p = radarCallParams(call);
    pwa_dfs_t* b = p->burst;
    radarTd_t* pls = p->pls;
    if (aborted(call)) {
        pls->State = RADAR_PLS_REJECT;
        b->abort = 1;
    } else {
        const auto* mag = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) +
                                                          call->slot[2].offset);
        const radarEnvResult_t r = radarEnvEval(mag, 2 * call->slot[2].count, p->k);
        pls->State = r.state;
        if (r.state == RADAR_PLS_ENVOK) {
            // The envelope says nothing of the frequency: the pulse's own samples do (else the
            // middle of the band stands for it).
            pls->FreqLo = -26214;
            pls->FreqHi = 26214;
            const int32_t n = std::min<int32_t>(pls->Width, kFreqSamples);
            uint32_t iq[kFreqSamples];
            if (n >= 4 && radarSamples(b->dwell, pls->Sample, n, iq))
                radarPulseFreq(iq, n, b->dwell->Bps, &pls->FreqLo, &pls->FreqHi);
        }
        if (b->owner->debug & 0x0010)
            deLog2Printf(L(), 9, "DFS4 Nr=%d CF=%d O=%d X=%d:%d:%d:%d", static_cast<int>(b->dwell->Nr), static_cast<int>(b->dwell->CF),
                         static_cast<int>(pls->Sample - RADAR_ENV_LEAD), r.W, r.R, r.F, r.L);
    }
    done(call, b);
}
