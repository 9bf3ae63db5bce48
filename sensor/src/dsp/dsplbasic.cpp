/*
 * Implements wrapping fixed-point arithmetic, table-driven level and square-root conversions,
 * bit-vector helpers and a random generator. The conversions share one path: count the normalising
 * shifts, use the four bits below the leading one as a table index, then account for the shifts in
 * the result. No state is kept between calls; the generator's state belongs to the caller.
 */
#include "sensor/src/dsp/dsplbasic.h"

const int32_t dspl_LogTab[16] = {30, 27, 25, 23, 20, 18, 16, 14, 12, 11, 9, 7, 6, 4, 3, 1};

const int16_t dspl_SqrtTab[16] = {23171, 23884, 24576, 25249, 25905, 26545, 27170, 27780,
                                  28378, 28963, 29537, 30099, 30652, 31194, 31728, 32252};

namespace {

// Wrapping helpers: the operators behave like plain 32-bit integer arithmetic.
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t shl(int32_t x, int n) { return wrap(static_cast<uint32_t>(x) << n); }

// sqrt(2)/2 in 16 fraction bits: the half step of an odd shift count.
constexpr int32_t kHalfSqrt2 = 46340;

}  // namespace

int32_t dspl_Add32(int32_t a, int32_t b)
{
    return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t dspl_DepositH(int16_t x)
{
    return shl(x, 16);
}

int32_t dspl_DepositL(int32_t x)
{
    return x;
}

int16_t dspl_Extract16(int32_t x)
{
    return static_cast<int16_t>(x);
}

// Inputs from 0x7FFF8000 up wrap to -32768 when the rounding constant is added.
int16_t dspl_Round32(int32_t x)
{
    return static_cast<int16_t>(dspl_Add32(x, 0x8000) >> 16);
}

int32_t dspl_Mult32(int16_t a, int16_t b)
{
    return wrap(static_cast<uint32_t>(a * b) << 1);
}

int32_t dspl_Shl16(int16_t x, int16_t n)
{
    if (n > 0)
        return n >= 32 ? 0 : shl(x, n);
    // Negating in int keeps n = -32768 valid, and the cap at 31 avoids an undefined shift while
    // still giving 0 or -1.
    int s = -n;
    return int32_t{x} >> (s > 31 ? 31 : s);
}

int16_t dspl_Norm16(int16_t x)
{
    if (x == 0)
        return 0;
    // The complement of -1 is 0, which the loop below could never bring up to 0x4000.
    if (x == -1)
        return 15;
    int32_t v = x < 0 ? ~int32_t{x} : int32_t{x};
    int16_t n = 0;
    while (v < 0x4000) {
        v <<= 1;
        ++n;
    }
    return n;
}

int16_t dspl_Norm32(int32_t x)
{
    if (x == 0)
        return 0;
    if (x == -1)
        return 31;
    uint32_t v = static_cast<uint32_t>(x < 0 ? ~x : x);
    int16_t n = 0;
    while (v < 0x40000000u) {
        v <<= 1;
        ++n;
    }
    return n;
}

int32_t dspl_Db32(int32_t x)
{
    if (x <= 0)
        return -963;
    int32_t c = dspl_Norm32(x);
    int64_t m = int64_t{shl(x, c)} + 0x8000;
    // Rounding can carry past bit 30: without the cap, 0x7FFFFFFF would select entry 0 and give
    // -30 instead of -1.
    if (m > 0x7FFFFFFF)
        m = 0x7FFFFFFF;
    int32_t k = static_cast<int32_t>(m >> 26) & 15;
    // An octave is 30.1 steps of 0.1 dB: 30 * c plus a tenth of c, with 6554 / 65536 as the tenth.
    // For x = 1, c = 30 and k = 0, so the result is -900 - 30 - 3 = -933.
    return -30 * c - dspl_LogTab[k] - ((c * 6554 + 0x8000) >> 16);
}

int32_t dspl_Db16(int16_t x)
{
    if (x <= 0)
        return -482;
    int32_t i = dspl_Norm16(x);
    int32_t k = (shl(x, i) >> 10) & 15;
    return -((i * 6554 + 0x8000) >> 16) - dspl_LogTab[k] - 30 * i;
}

int16_t dspl_Sqrt16(int16_t x)
{
    if (x <= 0)
        return 0;
    int32_t d = dspl_Norm16(x);
    int32_t m = shl(x, d);
    // The guard keeps the half step from carrying a mantissa of 0x7E00 or more round to entry 0.
    if (m <= 0x7DFF)
        m += 0x200;  // nearest table step rather than the one below
    int32_t t = dspl_SqrtTab[(m >> 10) & 15];
    // Halving the shift count undoes the normalisation under the root; an odd count leaves a
    // factor sqrt(1/2). For x = 0x2000 (0.25), d = 1 and t = 23171, and the rounded product is
    // 16384 (0.5).
    int32_t r = (d & 1) ? (t * kHalfSqrt2) >> (d >> 1) : shl(t, 16) >> (d >> 1);
    return static_cast<int16_t>(dspl_Add32(r, 0x8000) >> 16);
}

int32_t dspl_Sqrt32(int32_t x)
{
    if (x <= 0)
        return 0;
    int32_t c = dspl_Norm32(x);
    int64_t m = (int64_t{shl(x, c)} + 0x8000) >> 16;
    if (m > 0x7FFF)
        m = 0x7FFF;
    if (m <= 0x7DFF)
        m += 0x200;
    int32_t t = dspl_SqrtTab[(m >> 10) & 15];
    return (c & 1) ? (t * kHalfSqrt2) >> (c >> 1) : shl(t, 16) >> (c >> 1);
}

void dspl_CopyWords(const uint32_t* source, uint32_t* destination, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        destination[i] = source[i];
}

void dspl_CopyBits(const uint32_t* source, uint32_t* destination, int32_t nBits)
{
    // Bits past nBits in the last word are copied too: 33 bits write two whole words.
    if (nBits > 0)
        dspl_CopyWords(source, destination, static_cast<int32_t>((int64_t{nBits} + 31) / 32));
}

int32_t dspl_BitsEqual(const uint32_t* a, const uint32_t* b, int32_t nBits)
{
    if (nBits <= 0)
        return 1;
    int32_t words = nBits / 32;
    for (int32_t i = 0; i < words; ++i) {
        if (a[i] != b[i])
            return 0;
    }
    int32_t rest = nBits % 32;
    if (rest == 0)
        return 1;
    // rest is 1..31 here, so the shift is defined; 40 bits compare one full word, then the next
    // under 0xFF000000.
    uint32_t mask = ~0u << (32 - rest);
    return ((a[words] ^ b[words]) & mask) == 0 ? 1 : 0;
}

void dspl_PackHalves(const uint16_t* values, uint32_t* words, int32_t n)
{
    int32_t i = 0;
    for (; i + 1 < n; i += 2)
        words[i / 2] = (uint32_t{values[i]} << 16) | values[i + 1];
    if (i < n)
        words[i / 2] = uint32_t{values[i]} << 16;
}

void dspl_UnpackHalves(const uint32_t* words, uint16_t* values, int32_t nBits)
{
    if (nBits <= 0)
        return;
    int32_t halves = static_cast<int32_t>((int64_t{nBits} + 15) / 16);
    for (int32_t i = 0; i < halves; ++i) {
        uint32_t w = words[i / 2];
        values[i] = static_cast<uint16_t>((i & 1) ? w : w >> 16);
    }
}

int32_t dspl_Rand(int32_t* state)
{
    constexpr int32_t kMask = 0x75BD924;
    constexpr int32_t kA = 16807;
    constexpr int32_t kQ = 127773;
    constexpr int32_t kM = 0x7FFFFFFF;
    int32_t x = *state ^ kMask;
    // kQ is kM / kA rounded down, so k estimates the quotient of kA * x by kM, and for a
    // non-negative x one correction below is enough. With x = 1, k is 0 and the result is 16807.
    int32_t k = x / kQ;
    if (x % kQ != 0 && x < 0)
        --k;  // floor, not truncation
    // 16807 * x - k * (2^31 - 1), wrapping: the exact value lies within (-M, M).
    x = wrap(static_cast<uint32_t>(kA) * static_cast<uint32_t>(x) -
             static_cast<uint32_t>(k) * static_cast<uint32_t>(kM));
    // Zero is moved to kM as well, so a non-negative state stays non-negative and yields 1..2^31 -
    // 1.
    if (x <= 0)
        x += kM;
    *state = x ^ kMask;
    return x;
}
