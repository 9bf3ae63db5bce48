#include "sensor/pwa/kfh/src/kfh_codec.h"

#include <cstring>

#include "sensor/src/dsp/dsplbasic.h"

int16_t kfhDiv15(int16_t num, int16_t den)
{
    const bool neg = (num < 0) != (den < 0);
    int32_t a = num < 0 ? -int32_t(num) : num;
    const int32_t b = den < 0 ? -int32_t(den) : den;
    if (b == 0 || a >= b)
        return neg ? int16_t(-0x8000) : int16_t(0x7FFF);
    int32_t q = 0;
    for (int i = 0; i < 15; i++) {
        a <<= 1;
        q <<= 1;
        if (a >= b) {
            a -= b;
            q |= 1;
        }
    }
    return static_cast<int16_t>(neg ? -q : q);
}

int16_t kfhNorm16(int16_t x)
{
    if (x == 0)
        return 0;
    if (x == -1)
        return 15;
    int32_t v = x < 0 ? ~int32_t(x) : x;
    int16_t n = 0;
    while (v < 0x4000) {
        v <<= 1;
        n++;
    }
    return n;
}

int32_t kfhBitSlice(const kfhSliceReq_t& r)
{
    if (r.mode != 1 || r.rateDen == 0 || r.rateNum == 0)
        return -1;
    int32_t avail = static_cast<int32_t>(int64_t(r.count) * r.rateDen / r.rateNum);
    const int32_t n = r.bits < avail ? r.bits : avail;
    if (n <= 0)
        return 0;
    std::memset(r.out, 0, sizeof(uint32_t) * ((n + 31) / 32));
    for (int32_t k = 0; k < n; k++) {
        const int64_t pos = int64_t(k) * r.rateNum / r.rateDen;
        if (r.samples[pos] >= r.threshold)
            r.out[k >> 5] |= 1u << (31 - (k & 31));
    }
    return n;
}

uint32_t kfhCrc(int32_t bits, int width, const uint32_t* words, uint32_t init, uint32_t poly)
{
    // The register sits in the top `width` bits of a 32-bit value.
    const int shift = 32 - width;
    uint32_t reg = init << shift;
    const uint32_t p = poly << shift;
    for (int32_t i = 0; i < bits; i++) {
        const uint32_t fb = static_cast<uint32_t>(kfhBit(words, i)) ^ (reg >> 31);
        reg <<= 1;
        if (fb)
            reg ^= p;
    }
    return width == 32 ? reg : reg >> shift;
}

void kfhWhiten(int32_t bits, uint8_t seed, uint32_t* words)
{
    uint32_t state = seed & 0x7F;
    for (int32_t i = 0; i < bits; i++) {
        const uint32_t b = ((state >> 3) ^ (state >> 6)) & 1;
        if (b)
            words[i >> 5] ^= 1u << (31 - (i & 31));
        state = ((state << 1) | b) & 0x7F;
    }
}

// ---- Bluetooth access code ----

namespace {

constexpr uint64_t kBtPn = 0x83848D96BBCC54FCull;      // p0 is its lowest bit
constexpr uint64_t kBtGen = 0x585713DA9ull;            // 260534236651 (octal), degree 34

int pn(int i) { return static_cast<int>((kBtPn >> i) & 1); }

}  // namespace

uint64_t btSyncWord(uint32_t lap)
{
    int x[30];
    for (int i = 0; i < 24; i++)
        x[i] = (lap >> i) & 1;
    static const int barker0[6] = {0, 0, 1, 1, 0, 1}, barker1[6] = {1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; i++)
        x[24 + i] = x[23] ? barker1[i] : barker0[i];
    // Parity of the covered information bits: D^34 x~(D) mod g(D).
    uint64_t poly = 0;
    for (int i = 0; i < 30; i++)
        if (x[i] ^ pn(34 + i))
            poly |= 1ull << (i + 34);
    for (int deg = 63; deg >= 34; deg--)
        if ((poly >> deg) & 1)
            poly ^= kBtGen << (deg - 34);
    uint64_t s = 0;
    for (int i = 0; i < 34; i++)
        s = s << 1 | (((poly >> i) & 1) ^ static_cast<uint64_t>(pn(i)));
    for (int i = 0; i < 30; i++)
        s = s << 1 | static_cast<uint64_t>(x[i]);
    return s;
}

void btAccessCode(uint32_t out[3], uint32_t lap)
{
    const uint64_t s = btSyncWord(lap & 0xFFFFFF);
    const uint32_t pre = (s >> 63) ? 0xA : 0x5;  // alternates into s0
    const uint32_t trl = (s & 1) ? 0x5 : 0xA;    // alternates out of s63
    out[0] = pre << 28 | static_cast<uint32_t>(s >> 36);
    out[1] = static_cast<uint32_t>(s >> 4);
    out[2] = static_cast<uint32_t>(s & 0xF) << 28 | trl << 24;
}

uint32_t btLapOf(const uint32_t* bits)
{
    uint32_t lap = 0;
    for (int i = 0; i < 24; i++)
        lap |= static_cast<uint32_t>(kfhBit(bits, 38 + i)) << i;
    return lap;
}

int btLapCheck(const uint32_t* bits, uint32_t code[3], bool trailer)
{
    btAccessCode(code, btLapOf(bits));
    int d = __builtin_popcount(bits[0] ^ code[0]) + __builtin_popcount(bits[1] ^ code[1]);
    if (trailer)
        d += __builtin_popcount((bits[2] ^ code[2]) & 0xFF000000u);
    return d;
}

// ---- IEEE 802.15.4 ----

uint32_t zigbeeChips(int symbol)
{
    const uint32_t s0 = 0xD9C3522Eu;  // 1101 1001 1100 0011 0101 0010 0010 1110
    const int k = symbol & 7;
    uint32_t c = k ? (s0 >> (4 * k)) | (s0 << (32 - 4 * k)) : s0;
    if (symbol & 8)
        c ^= 0x55555555u;  // odd chips (c1, c3, ...) inverted
    return c;
}

int zigbeeSymbols(const int16_t* chips, int32_t nChips, uint8_t* symbols, int maxSymbols)
{
    int n = 0;
    for (int32_t at = 0; at + 32 <= nChips && n < maxSymbols; at += 32) {
        int best = 0;
        int64_t bestSum = 0;
        for (int s = 0; s < 16; s++) {
            const uint32_t c = zigbeeChips(s);
            int64_t sum = 0;
            for (int k = 0; k < 32; k++)
                sum += ((c >> (31 - k)) & 1) ? chips[at + k] : -int32_t(chips[at + k]);
            if (s == 0 || sum > bestSum) {
                best = s;
                bestSum = sum;
            }
        }
        symbols[n++] = static_cast<uint8_t>(best);
    }
    return n;
}

int16_t zigbeeAddrDecode(const uint8_t* f, int len, uint32_t addr[2])
{
    addr[0] = addr[1] = 0;
    if (len < 3)
        return 0;
    const uint16_t fc = static_cast<uint16_t>(f[0] | f[1] << 8);
    const int panComp = (fc >> 6) & 1;
    const int dMode = (fc >> 10) & 3;
    const int sMode = (fc >> 14) & 3;
    int at = 3;  // frame control, sequence number
    if (dMode >= 2)
        at += 2 + (dMode == 2 ? 2 : 8);
    if (sMode >= 2 && !panComp)
        at += 2;
    const int sLen = sMode == 2 ? 2 : sMode == 3 ? 8 : 0;
    if (sLen == 0 || at + sLen > len)
        return 0;
    uint8_t bytes[8] = {};
    std::memcpy(bytes, f + at, static_cast<size_t>(sLen));
    std::memcpy(&addr[0], bytes, 4);
    std::memcpy(&addr[1], bytes + 4, 4);
    return static_cast<int16_t>(sLen * 8);
}

zigbeeFrame_t zigbeeFrame(const uint8_t* sym, int n)
{
    zigbeeFrame_t r{};
    r.status = 1;
    if (n < 4 || sym[0] != 0x7 || sym[1] != 0xA)
        return r;
    const int len = (sym[2] | sym[3] << 4) & 0x7F;
    if (len < 3 || 4 + 2 * len > n)
        return r;
    // The frame's bits in air order: each symbol's four bits least significant first.
    uint32_t bits[(127 * 8 + 31) / 32] = {};
    uint8_t bytes[127] = {};
    for (int i = 0; i < 2 * len; i++) {
        const uint8_t v = sym[4 + i];
        for (int b = 0; b < 4; b++)
            kfhSetBit(bits, 4 * i + b, (v >> b) & 1);
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | (i & 1 ? v << 4 : v));
    }
    const int nBits = 8 * len;
    const uint32_t crc = kfhCrc(nBits - 16, 16, bits, 0, KFH_CRC_CCITT);
    uint32_t fcs = 0;
    for (int i = nBits - 16; i < nBits; i++)
        fcs = fcs << 1 | static_cast<uint32_t>(kfhBit(bits, i));
    if (crc != fcs)
        return r;
    r.status = 0;
    r.addrLen = zigbeeAddrDecode(bytes, len - 2, r.addr);
    return r;
}

// ---- correlation peak ----

int16_t kfhCorrPeak(const int16_t* p, int n, int j)
{
    auto C = [&](int i) { return p[2 * i]; };
    auto E = [&](int i) { return p[2 * i + 1]; };
    if (j <= 1 || j >= n - 2) {
        const int16_t s = kfhNorm16(E(j));
        const int16_t q = kfhDiv15(static_cast<int16_t>(C(j) << s), static_cast<int16_t>(E(j) << s));
        return dspl_Sqrt16(q < 0 ? static_cast<int16_t>(q == -0x8000 ? 0x7FFF : -q) : q);
    }
    int16_t m = 0;
    for (int i = j - 2; i <= j + 2; i++) {
        const int16_t a = C(i) < 0 ? static_cast<int16_t>(-C(i)) : C(i);
        const int16_t b = E(i) < 0 ? static_cast<int16_t>(-E(i)) : E(i);
        if (a > m)
            m = a;
        if (b > m)
            m = b;
    }
    const int16_t s = kfhNorm16(m);
    int32_t r[5];
    for (int k = 0; k < 5; k++) {
        const int i = j - 2 + k;
        r[k] = E(i) > 0 ? kfhDiv15(static_cast<int16_t>(C(i) << s), static_cast<int16_t>(E(i) << s)) : 0;
    }
    int32_t c, f, e, d;
    if (r[1] >= r[3]) {
        c = r[0];
        f = r[1];
        e = r[2];
        d = r[3];
    } else {
        c = r[1];
        f = r[2];
        e = r[3];
        d = r[4];
    }
    const int32_t g = f + e - c - d;
    const int32_t h = (((3 * e - 2 * d - c) * (f - c)) >> 15) + ((c * g) >> 15);
    int32_t peak;
    if (int64_t(h) * g < 0) {
        peak = r[2];
    } else if (g < h) {
        peak = 0x7FFF;
    } else {
        int32_t ah = h < 0 ? -h : h, ag = g < 0 ? -g : g;
        while (ag > 0x7FFF) {
            ah >>= 1;
            ag >>= 1;
        }
        peak = ag ? kfhDiv15(static_cast<int16_t>(ah), static_cast<int16_t>(ag)) : r[2];
        if (peak < r[2])
            peak = r[2];
    }
    int16_t v = dspl_Sqrt16(static_cast<int16_t>(peak < 0 ? 0 : peak));
    return C(j) < 0 ? static_cast<int16_t>(-v) : v;
}
