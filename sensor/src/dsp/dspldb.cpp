#include "sensor/src/dsp/dspldb.h"

#include <cmath>

namespace {

// log2(1 + i / 256) in Q24 and 2^(i / 256) in Q30, with one entry past the end for interpolation.
struct Tables {
    uint32_t log2[257];
    uint32_t exp2[257];
    Tables()
    {
        for (int i = 0; i <= 256; ++i) {
            log2[i] = static_cast<uint32_t>(std::llround(std::log2(1.0 + i / 256.0) * (1 << 24)));
            exp2[i] = static_cast<uint32_t>(std::llround(std::exp2(i / 256.0) * (1u << 30)));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// 10·log10(2) dB per octave, in 2^-22 dB: dB·2^14 = log2Q24 × kDbPerOctave / 2^32.
constexpr int64_t kDbPerOctave = 12626113;

// log2(x) in Q24 for x > 0.
int64_t log2Q24(uint64_t x)
{
    const Tables& t = tables();
    int m = 63 - __builtin_clzll(x);
    // 24 fraction bits of the mantissa below the leading one.
    uint64_t frac = m >= 24 ? (x >> (m - 24)) & 0xFFFFFF : (x << (24 - m)) & 0xFFFFFF;
    uint32_t i = static_cast<uint32_t>(frac >> 16);
    uint32_t r = static_cast<uint32_t>(frac & 0xFFFF);
    int64_t v = t.log2[i] + ((static_cast<int64_t>(t.log2[i + 1]) - t.log2[i]) * r >> 16);
    return static_cast<int64_t>(m) * (1 << 24) + v;
}

// Rounds a 2^-14 dB value to `frac` fraction bits, half away from zero.
int32_t toFrac(int64_t q14, int frac)
{
    int s = 14 - frac;
    if (s <= 0)
        return static_cast<int32_t>(q14 << -s);
    int64_t half = int64_t{1} << (s - 1);
    return static_cast<int32_t>(q14 >= 0 ? (q14 + half) >> s : -((-q14 + half) >> s));
}

int32_t floorOf(int frac) { return frac > 7 ? -32768 * (1 << (frac - 7)) : -32768; }

}  // namespace

int32_t smc2aq_Db64(uint64_t x, int frac)
{
    if (x == 0)
        return floorOf(frac);
    int64_t l = log2Q24(x) - (int64_t{64} << 24);  // log2(x / 2^64), Q24, <= 0
    int64_t q14 = -((-l * kDbPerOctave + (int64_t{1} << 31)) >> 32);
    return toFrac(q14, frac);
}

int32_t smc2aq_Db32(uint32_t x, int frac)
{
    if (x == 0)
        return floorOf(frac);
    return smc2aq_Db64(static_cast<uint64_t>(x) << 32, frac);
}

smc2aq_lin_t smc2aq_DbToLin(int32_t level)
{
    if (level <= -18495)
        return {0, 0};
    if (level > 0)
        level = 0;
    // log2 of the factor in Q24: level / 128 dB over the dB per octave.
    int64_t q24 = -((-static_cast<int64_t>(level) * (int64_t{1} << 39) + kDbPerOctave / 2) / kDbPerOctave);
    int64_t n = q24 >> 24;                  // floor, <= 0
    uint32_t f = static_cast<uint32_t>(q24 - (n << 24));  // 0..2^24-1
    const Tables& t = tables();
    uint32_t i = f >> 16, r = f & 0xFFFF;
    uint64_t e = t.exp2[i] + ((static_cast<uint64_t>(t.exp2[i + 1]) - t.exp2[i]) * r >> 16);  // Q30, 1..2
    uint32_t mant = static_cast<uint32_t>((e + (1u << 14)) >> 15);  // Q15
    int shift = static_cast<int>(15 - n);
    if (mant > 0xFFFF) {  // rounding reached 2.0
        mant >>= 1;
        --shift;
    }
    if (shift > 63)
        return {0, 0};
    return {static_cast<uint16_t>(mant), static_cast<uint8_t>(shift)};
}
