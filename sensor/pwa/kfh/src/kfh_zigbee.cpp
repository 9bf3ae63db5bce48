#include "sensor/pwa/kfh/src/kfh_zigbee.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/kfh/src/kfh.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/src/dspm/dspm_main.h"

static_assert(sizeof(kfhZbCorrParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(sizeof(kfhZbRxParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

const int16_t kfhInterp4[4] = {-2048, 18432, 18432, -2048};

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTmplChips = 96;       // the last preamble symbol and the delimiter's two
constexpr int kSfdAt = 32;           // the delimiter's first chip in the template
constexpr int32_t kMinInput = 360;   // samples program 11 needs
constexpr double kFoundAt = 0.5;     // least normalised differential correlation
constexpr int kSymbolsMax = 4 + 2 * 127;

deLog2Module_t* L() { return class_Log(); }

// The expected chip-centre samples of the template: a chip on I (even) or Q (odd), +1 for a 1.
struct Template {
    cplx s[kTmplChips];
    cplx d[kTmplChips - 1];  // s[n + 1] conj(s[n])
    Template()
    {
        const int sym[3] = {0, 7, 0xA};
        for (int k = 0; k < 3; k++) {
            const uint32_t c = zigbeeChips(sym[k]);
            for (int b = 0; b < 32; b++) {
                const int n = 32 * k + b;
                const double a = ((c >> (31 - b)) & 1) ? 1.0 : -1.0;
                s[n] = (n & 1) ? cplx(0, a) : cplx(a, 0);
            }
        }
        for (int n = 0; n + 1 < kTmplChips; n++)
            d[n] = s[n + 1] * std::conj(s[n]);
    }
};

const Template& tmpl()
{
    static const Template t;
    return t;
}

cplx sampleAt(const uint32_t* w, int32_t i)
{
    return cplx(static_cast<int16_t>(w[i] & 0xFFFF), static_cast<int16_t>(w[i] >> 16));
}

// Sample k, or the point half-way to sample k + 1 (4-tap interpolation, ends held).
cplx interp(const uint32_t* w, int32_t n, int32_t k, bool half)
{
    if (!half)
        return sampleAt(w, std::clamp(k, 0, n - 1));
    cplx v = 0;
    for (int t = 0; t < 4; t++)
        v += sampleAt(w, std::clamp(k - 1 + t, 0, n - 1)) * (kfhInterp4[t] / 32768.0);
    return v;
}

int32_t q15Angle(double rad)
{
    rad = std::remainder(rad, 2 * kPi);
    return std::clamp<int32_t>(static_cast<int32_t>(std::lround(rad / kPi * 32768)), -32768, 32767);
}

}  // namespace

kfhZbCorrParams_t* kfhZbCorrParams(dspm_call_t* call) { return reinterpret_cast<kfhZbCorrParams_t*>(call->Param); }
kfhZbRxParams_t* kfhZbRxParams(dspm_call_t* call) { return reinterpret_cast<kfhZbRxParams_t*>(call->Param); }

// ---- program 11: correlation with the frame's start ----

int kfhZbCorrPre(dspm_call_t* call)
{
    if (!call->slot[0].data || call->slot[0].count < kMinInput || !call->slot[1].data || !(call->slot[2].flags & dspm_slot_OUT))
        return -1;
    kfhZbCorrParams(call)->taps = 80;
    call->slot[2].count = ZB_RES_WORDS;
    return 0;
}

int kfhZbCorrFill(const dspm_call_t*, uint16_t* w, uint8_t work[2])
{
    static const uint16_t words[] = {127,  12416, 62, 158, 8576, 8448, 111,    0,    0x8010, 1374, 15, 7, 37378,
                                     8208, 0x8000, 4667, 37, 22,  39,   64,   0x003F, 0x003F, 225,  24416, 0, 2032,
                                     0,    0,      0,    0,  0,   0,    0,    0,      0,      0};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

void kfhZbCorrHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhZbCorrParams_t* p = kfhZbCorrParams(call);
    if (!in || !out2)
        return;
    auto* res = reinterpret_cast<int32_t*>(out2);
    std::fill(res, res + ZB_RES_WORDS, 0);
    res[ZB_RES_SIGN] = 1;
    const int32_t n = call->slot[0].count;
    const Template& T = tmpl();
    // Lags whose template (and interpolation) lies wholly inside the input.
    const int32_t first = static_cast<int32_t>(p->searchStart);
    const int32_t last = std::min<int32_t>(first + static_cast<int32_t>(p->searchLen), n - kTmplChips - 2);
    if (last <= first)
        return;
    const int32_t span = last - first + kTmplChips;
    double bestRho = 0;
    int32_t bestLag = -1;
    bool bestHalf = false;
    cplx bestC = 0;
    std::vector<cplx> y(static_cast<size_t>(span)), z(static_cast<size_t>(span - 1));
    std::vector<double> zAbs(z.size());
    for (int half = 0; half < 2; half++) {
        for (int32_t k = 0; k < span; k++)
            y[size_t(k)] = interp(in, n, first + k, half != 0);
        // Each chip's turn counts alike, however strong the sample: a burst of interference
        // moves the sum no more than its share of the chips.
        for (int32_t k = 0; k + 1 < span; k++) {
            const cplx d = y[size_t(k) + 1] * std::conj(y[size_t(k)]);
            const double m = std::abs(d);
            z[size_t(k)] = m > 0 ? d / m : cplx(0);
            zAbs[size_t(k)] = std::abs(z[size_t(k)]);  // once, not once for every lag over it
        }
        for (int32_t l = 0; l < last - first; l++) {
            cplx c = 0;
            double e = 0;
            for (int i = 0; i + 1 < kTmplChips; i++) {
                const cplx v = z[size_t(l + i)];
                c += v * std::conj(T.d[i]);
                e += zAbs[size_t(l + i)];
            }
            const double rho = e > 0 ? std::abs(c) / e : 0;
            if (rho > bestRho) {
                bestRho = rho;
                bestLag = first + l;
                bestHalf = half != 0;
                bestC = c;
            }
        }
    }
    res[ZB_RES_CORR] = static_cast<int32_t>(std::lround(std::min(bestRho, 0.99997) * 32768));
    if (bestLag < 0 || bestRho < kFoundAt)
        return;
    // The offset turns each chip by the differential correlation's angle. That angle comes from
    // neighbouring chips only, and the channel filter pulls it towards zero the further the
    // carrier lies off the pulse's estimated centre (by a tenth at 170 kHz: over a symbol more
    // than a radian). The template's two halves laid over the samples measure what is left on a
    // baseline of 48 chips. The phase then comes from the whole template with the turn taken out.
    double w = std::arg(bestC);
    constexpr int kHalf = kTmplChips / 2;
    for (int pass = 0; pass < 2; pass++) {
        cplx P1 = 0, P2 = 0;
        for (int i = 0; i < kTmplChips; i++)
            (i < kHalf ? P1 : P2) += interp(in, n, bestLag + i, bestHalf) * std::polar(1.0, -w * i) * std::conj(T.s[i]);
        w += std::arg(P2 * std::conj(P1)) / kHalf;
    }
    cplx P = 0;
    for (int i = 0; i < kTmplChips; i++)
        P += interp(in, n, bestLag + i, bestHalf) * std::polar(1.0, -w * i) * std::conj(T.s[i]);
    const double phase = std::arg(P) + w * kSfdAt;
    res[ZB_RES_FOUND] = 1 | (bestHalf ? 2 : 0);
    res[ZB_RES_PEAK] = bestLag + kSfdAt - 1;
    res[ZB_RES_W1] = q15Angle(w);
    res[ZB_RES_W2] = q15Angle(phase);
    res[ZB_RES_W3] = bestHalf ? 16384 : 0;
    res[ZB_RES_AMP] = static_cast<int32_t>(std::min(std::abs(P) / kTmplChips, 1e9));
}

// ---- program 12: chip-rate reception ----

int kfhZbRxPre(dspm_call_t* call)
{
    if (!call->slot[0].data || !call->slot[1].data || !(call->slot[2].flags & dspm_slot_OUT))
        return -1;
    const int32_t count = call->slot[0].count / 2 - 10;
    if (count <= 0)
        return -2;
    call->slot[2].count = count;
    kfhZbRxParams(call)->taps = 4;
    return 0;
}

int kfhZbRxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const kfhZbRxParams_t* p = reinterpret_cast<const kfhZbRxParams_t*>(call->Param);
    const uint16_t words[] = {8448,
                              8452,
                              0x8010,
                              3454,
                              16575,
                              static_cast<uint16_t>(call->slot[2].count - 1),
                              static_cast<uint16_t>(p->w1),
                              static_cast<uint16_t>(p->w2),
                              3076,
                              15874,
                              3277,
                              static_cast<uint16_t>(p->w3)};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

void kfhZbRxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhZbRxParams_t* p = kfhZbRxParams(call);
    if (!in || !out2)
        return;
    const int32_t n = call->slot[0].count;
    const int32_t chips = std::min(2 * call->slot[2].count, n);
    auto* o = reinterpret_cast<int16_t*>(out2);
    std::fill(o, o + 2 * call->slot[2].count, int16_t(0));
    double w = p->w1 / 32768.0 * kPi, phase = p->w2 / 32768.0 * kPi;
    const double a = p->amp > 0 ? p->amp : 1.0;
    const bool half = p->w3 != 0;
    // Symbol by symbol: read the chips at the phase carried over, decide the symbol they spell,
    // and take the phase that symbol shows (its chips laid back over the samples) for its chips
    // and the next symbol. Spread over 32 chips, the decision holds where single chips do not,
    // so bursts of interference do not pull the phase away.
    constexpr double kFreqGain = 0.05;
    cplx v[32];
    for (int32_t k0 = 0; k0 < chips; k0 += 32) {
        const int32_t len = std::min(32, chips - k0);
        // Samples far above the chips' amplitude are interference: held to it, they cannot
        // outvote the other chips of the symbol.
        for (int32_t k = 0; k < len; k++) {
            v[k] = interp(in, n, k0 + k, half) * std::polar(1.0, -(phase + w * k));
            const double m = std::abs(v[k]);
            if (m > 1.5 * a)
                v[k] *= 1.5 * a / m;
        }
        auto soft = [&](int32_t k) { return (k & 1) ? v[k].imag() : v[k].real(); };
        double err = 0;
        if (len == 32) {
            int best = 0;
            double bestSum = 0;
            for (int sym = 0; sym < 16; sym++) {
                const uint32_t c = zigbeeChips(sym);
                double sum = 0;
                for (int k = 0; k < 32; k++)
                    sum += ((c >> (31 - k)) & 1) ? soft(k) : -soft(k);
                if (sym == 0 || sum > bestSum) {
                    best = sym;
                    bestSum = sum;
                }
            }
            const uint32_t c = zigbeeChips(best);
            cplx P = 0;
            for (int k = 0; k < 32; k++) {
                const double s = ((c >> (31 - k)) & 1) ? 1.0 : -1.0;
                P += v[k] * ((k & 1) ? cplx(0, -s) : cplx(s, 0));
            }
            if (bestSum > 0)
                err = std::arg(P);
        }
        const cplx turn = std::polar(1.0, -err);
        for (int32_t k = 0; k < len; k++) {
            v[k] *= turn;
            o[k0 + k] = static_cast<int16_t>(std::clamp(std::lround(soft(k) / a * 8192), -32768L, 32767L));
        }
        phase += w * 32 + err;
        w += kFreqGain * err / 32;
    }
}

// ---- the chain's ZigBee steps ----

bool kfhZbStartRx(dspm_call_t* corr)
{
    kfhCtx_t& c = kfhOf(static_cast<const smc2plistHdr_t*>(corr->List));
    dspm_call_t* rx = corr->parent;
    if (!rx || !rx->slot[2].data || !corr->slot[2].data)
        return false;
    const auto* res = reinterpret_cast<const int32_t*>(corr->slot[2].data->Addr) + corr->slot[2].offset;
    auto* pd = static_cast<pdPulse_t*>(corr->Pulse);
    // The delimiter's first chip in the FSK call's baseband, checked against what it holds.
    const int64_t at = int64_t(res[ZB_RES_PEAK]) + (res[ZB_RES_FOUND] < 0 ? 80 : 81);
    if (at < 0 || at >= rx->slot[2].count)
        return false;
    dspm_call_t* zc = class_CallAlloc(*c.cls, corr->Pri);
    if (!zc)
        return false;
    deLog2Puts(L(), 9, "!!!! Zigbee Corr Done 1");
    kfhZbRxParams_t* zp = kfhZbRxParams(zc);
    zp->w1 = res[ZB_RES_W1];
    zp->w2 = res[ZB_RES_W2];
    zp->w3 = res[ZB_RES_W3];
    zp->amp = res[ZB_RES_AMP];
    zc->Func = KFH_PROG_ZBRX;
    zc->Flags = 0;
    zc->Pri = corr->Pri;
    zc->parent = rx;
    zc->entry = corr->entry;
    zc->List = corr->List;
    zc->Pulse = corr->Pulse;
    zc->TmplId = corr->TmplId;
    zc->Callback = zigbeeRxDone;
    const int32_t cnt = rx->slot[2].count - static_cast<int32_t>(at);
    zc->slot[0] = dspm_slot_t{rx->slot[2].data, nullptr, rx->slot[2].offset + static_cast<int32_t>(at), cnt, 16, dspm_slot_IN, 0, 0};
    zc->slot[1] = dspm_slot_t{rx->slot[1].data, nullptr, rx->slot[1].offset, rx->slot[1].count, 16, dspm_slot_IN, 0, 0};
    zc->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    deLog2Printf(L(), 9, "!!!! Corr Done 2.1 %u %u %u %u %u %u", static_cast<unsigned>(res[ZB_RES_FOUND]),
                 static_cast<unsigned>(res[ZB_RES_PEAK]), static_cast<unsigned>(zp->w1), static_cast<unsigned>(zp->w2),
                 static_cast<unsigned>(zp->w3), static_cast<unsigned>(at));
    if (!dspm_Req(dspm_Of(corr), zc))
        return true;  // completed as aborted: its completion leaves the abort tag
    smc2plistTag_t* t270 = kfhAddTag(static_cast<const smc2plistHdr_t*>(corr->List), pd, KFH_TAG_ZB_OUT, corr->TmplId, zc);
    if (!t270) {
        dspm_CanSingle(zc);
        return false;
    }
    zc->Tag = t270;
    return true;
}

void zigbeeRxDone(dspm_call_t* call)
{
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    auto* list = static_cast<smc2plistHdr_t*>(call->List);
    kfhDropCallTag(pd, KFH_TAG_ZB_OUT, call);
    if (call->Flags & dspm_call_ABORT) {
        deLog2Puts(L(), 9, "zigbeeRxDone: ABORT");
        dspm_Free(call);
        return;
    }
    zigbeeFrame_t fr{};
    fr.status = 1;
    if (call->slot[2].data) {
        const auto* chips = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) +
                                                             call->slot[2].offset);
        uint8_t symbols[kSymbolsMax];
        const int ns = zigbeeSymbols(chips, 2 * call->slot[2].count, symbols, kSymbolsMax);
        fr = zigbeeFrame(symbols, ns);
    }
    deLog2Printf(L(), 9, "!!!! zigbeeRxDone 0 crc=%d", fr.status);
    if (smc2plistTag_t* t = kfhAddTag(list, pd, KFH_TAG_ZB_DONE, call->TmplId, nullptr)) {
        kfhTagData_t* d = kfhTag(t);
        d->Result = 0;
        d->Status = static_cast<int16_t>(fr.status == 0 ? 0 : 1);
        d->SyncPol = 1;
        if (fr.status == 0) {
            d->ZbAddrLen = fr.addrLen;
            d->ZbAddr[0] = fr.addr[0];
            d->ZbAddr[1] = fr.addr[1];
        }
    }
    kfhClassify(list, pd);
    dspm_Free(call);
}
