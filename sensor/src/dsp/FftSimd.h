// The vector transform, written once over an instruction set's operations (the Ops parameter:
// vector type V of W signed 16-bit lanes and its primitives). Each instruction set's file includes
// this with its own Ops; everything here has internal linkage, so no copy built for one
// instruction set can stand in for another's at link time.
//
// The arithmetic is the plain transform's, value for value:
// - a halved sum or difference of two 16-bit values, (a + b) >> 1 and (a - b) >> 1 at 32 bits,
//   always fits 16 bits and equals (a & b) + ((a ^ b) >> 1) and ((a ^ b) >> 1) - (~a & b);
// - a rotation (a*c + b*s) >> 15, stored in 16 bits without saturation, is one multiply-add of
//   (a, b) by (c, s) at 32 bits, bits 15 to 30 of which are the stored value.
// Only the order of independent operations differs: passes over large blocks run along the
// vectors; blocks of at most kLeafMax values run one per lane (transposed in and out); the
// bit-reversed order is undone by transposing square tiles.
#pragma once

#include <cstdint>

#include "sensor/src/dsp/FftKernels.h"

namespace {

using dspl::fftsimd::kLeafMax;
using dspl::fftsimd::PlanView;

template <class O>
struct Simd {
    using V = typename O::V;
    static constexpr int32_t W = O::W;

    // sum = (a + b) >> 1, diff = (a - b) >> 1.
    static inline void halve(V a, V b, V& sum, V& diff)
    {
        const V x = O::srai16(O::bitXor(a, b), 1);
        sum = O::add16(O::bitAnd(a, b), x);
        diff = O::sub16(x, O::andNot(a, b));
    }

    // Bits 15 to 30 of each 32-bit sum, sign-extended, so that the signed pack keeps them as they are.
    static inline V narrow(V p) { return O::srai32(O::slli32(p, 1), 16); }

    // (zr + i zi) rotated: real (zr c + zi s) >> 15, imaginary (zi c - zr s) >> 15. aLo/aHi hold
    // (c, s) pairs and bLo/bHi (-s, c) pairs for the lanes the interleaving puts low and high.
    static inline void rotate(V zr, V zi, V aLo, V aHi, V bLo, V bHi, V& outR, V& outI)
    {
        const V lo = O::unpackLo16(zr, zi);
        const V hi = O::unpackHi16(zr, zi);
        outR = O::packs32(narrow(O::madd(lo, aLo)), narrow(O::madd(hi, aHi)));
        outI = O::packs32(narrow(O::madd(lo, bLo)), narrow(O::madd(hi, bHi)));
    }

    // Columns of the 8 x 8 matrices of 16-bit values held in each 128-bit lane of rows a[0..7].
    static inline void transpose8(const V* a, V* c)
    {
        const V t0 = O::unpackLo16(a[0], a[1]), t1 = O::unpackHi16(a[0], a[1]);
        const V t2 = O::unpackLo16(a[2], a[3]), t3 = O::unpackHi16(a[2], a[3]);
        const V t4 = O::unpackLo16(a[4], a[5]), t5 = O::unpackHi16(a[4], a[5]);
        const V t6 = O::unpackLo16(a[6], a[7]), t7 = O::unpackHi16(a[6], a[7]);
        const V u0 = O::unpackLo32(t0, t2), u1 = O::unpackHi32(t0, t2);
        const V u2 = O::unpackLo32(t1, t3), u3 = O::unpackHi32(t1, t3);
        const V u4 = O::unpackLo32(t4, t6), u5 = O::unpackHi32(t4, t6);
        const V u6 = O::unpackLo32(t5, t7), u7 = O::unpackHi32(t5, t7);
        c[0] = O::unpackLo64(u0, u4);
        c[1] = O::unpackHi64(u0, u4);
        c[2] = O::unpackLo64(u1, u5);
        c[3] = O::unpackHi64(u1, u5);
        c[4] = O::unpackLo64(u2, u6);
        c[5] = O::unpackHi64(u2, u6);
        c[6] = O::unpackLo64(u3, u7);
        c[7] = O::unpackHi64(u3, u7);
    }

    // One pass along the vectors over a block of n = 4q values: for each j < q, the halved sums of
    // (j, j + 2q) and (j + q, j + 3q) stay in the first half; their halved differences d and e
    // become Z1 = d - i e rotated by W(j) and Z3 = d + i e by W(3j) (j = 0 unrotated).
    static void pass(int16_t* re, int16_t* im, int32_t q, const int16_t* tw)
    {
        const int32_t h = 2 * q;
        for (int32_t k = 0; k < q; k += W, tw += 8 * W) {
            V s, dr, di, er, ei;
            halve(O::load(re + k), O::load(re + h + k), s, dr);
            O::store(re + k, s);
            halve(O::load(im + k), O::load(im + h + k), s, di);
            O::store(im + k, s);
            halve(O::load(re + q + k), O::load(re + h + q + k), s, er);
            O::store(re + q + k, s);
            halve(O::load(im + q + k), O::load(im + h + q + k), s, ei);
            O::store(im + q + k, s);

            V z1r, z1i, z3r, z3i;
            halve(dr, ei, z1r, z3r);
            halve(di, er, z3i, z1i);
            V r1r, r1i, r3r, r3i;
            rotate(z1r, z1i, O::load(tw), O::load(tw + W), O::load(tw + 2 * W), O::load(tw + 3 * W), r1r, r1i);
            rotate(z3r, z3i, O::load(tw + 4 * W), O::load(tw + 5 * W), O::load(tw + 6 * W), O::load(tw + 7 * W),
                   r3r, r3i);
            if (k == 0) {
                r1r = O::keepFirst(r1r, z1r);
                r1i = O::keepFirst(r1i, z1i);
                r3r = O::keepFirst(r3r, z3r);
                r3i = O::keepFirst(r3i, z3i);
            }
            O::store(re + h + k, r1r);
            O::store(im + h + k, r1i);
            O::store(re + h + q + k, r3r);
            O::store(im + h + q + k, r3i);
        }
    }

    // A pass of the leaf kernel on n values held one per vector, each lane its own block.
    template <int32_t n>
    static inline void leafPass(V* re, V* im, const int32_t* tw)
    {
        if constexpr (n == 2) {
            halve(re[0], re[1], re[0], re[1]);
            halve(im[0], im[1], im[0], im[1]);
        } else {
            constexpr int32_t h = n / 2;
            constexpr int32_t q = n / 4;
#pragma GCC unroll 16
            for (int32_t j = 0; j < h; ++j) {
                V s, d;
                halve(re[j], re[j + h], s, d);
                re[j] = s;
                re[j + h] = d;
                halve(im[j], im[j + h], s, d);
                im[j] = s;
                im[j + h] = d;
            }
            const int32_t* t = tw + (n == 16 ? dspl::fftsimd::kLeafTwiddle16 : dspl::fftsimd::kLeafTwiddle8);
#pragma GCC unroll 16
            for (int32_t k = 0; k < q; ++k) {
                V z1r, z1i, z3r, z3i;
                halve(re[h + k], im[h + q + k], z1r, z3r);
                halve(im[h + k], re[h + q + k], z3i, z1i);
                if (k == 0) {
                    re[h] = z1r;
                    im[h] = z1i;
                    re[h + q] = z3r;
                    im[h + q] = z3i;
                } else {
                    const int32_t* p = t + 4 * (k - 1);
                    const V a1 = O::broadcast32(p[0]), b1 = O::broadcast32(p[1]);
                    const V a3 = O::broadcast32(p[2]), b3 = O::broadcast32(p[3]);
                    rotate(z1r, z1i, a1, a1, b1, b1, re[h + k], im[h + k]);
                    rotate(z3r, z3i, a3, a3, b3, b3, re[h + q + k], im[h + q + k]);
                }
            }
            if constexpr (n == 4) {
                halve(re[0], re[1], re[0], re[1]);
                halve(im[0], im[1], im[0], im[1]);
            } else {
                leafPass<h>(re, im, tw);
                leafPass<q>(re + h, im + h, tw);
                leafPass<q>(re + h + q, im + h + q, tw);
            }
        }
    }

    // All blocks of len values listed, W at a time; lanes without a block work on a scratch row.
    template <int32_t len>
    static void leaves(const PlanView& plan, const int32_t* offsets, int32_t count, int16_t* re, int16_t* im)
    {
        int16_t scratchRe[kLeafMax] = {};
        int16_t scratchIm[kLeafMax] = {};
        for (int32_t g = 0; g < count; g += W) {
            int16_t* rowsRe[W];
            int16_t* rowsIm[W];
            for (int32_t l = 0; l < W; ++l) {
                const bool real = g + l < count;
                rowsRe[l] = real ? re + offsets[g + l] : scratchRe;
                rowsIm[l] = real ? im + offsets[g + l] : scratchIm;
            }
            V vr[len], vi[len];
            O::template loadColumns<len>(rowsRe, vr);
            O::template loadColumns<len>(rowsIm, vi);
            leafPass<len>(vr, vi, plan.leafTwiddle);
            O::template storeColumns<len>(rowsRe, vr);
            O::template storeColumns<len>(rowsIm, vi);
        }
    }

    static int32_t reverse(int32_t v, int32_t bits)
    {
        int32_t r = 0;
        for (int32_t i = 0; i < bits; ++i, v >>= 1)
            r = (r << 1) | (v & 1);
        return r;
    }

    // Bit-reversed order to natural order (log2n >= 2 t, W = 2^t): an index is (hi, mid, lo) of t,
    // log2n - 2t and t bits, and goes to (rev lo, rev mid, rev hi). The tile of a mid value (W rows
    // hi of W values lo) is loaded with its rows in bit-reversed order and transposed; its column
    // lo then is row rev lo of the destination tile, in order.
    static void bitReverse(int16_t* re, int16_t* im, int32_t log2n)
    {
        constexpr int32_t t = W == 16 ? 4 : 3;
        const int32_t midBits = log2n - 2 * t;
        const int32_t rowStride = 1 << (log2n - t);
        int32_t rows[W];  // offset of row rev s of a tile, less the tile's own offset
        for (int32_t s = 0; s < W; ++s)
            rows[s] = reverse(s, t) * rowStride;
        for (int32_t m = 0; m < (1 << midBits); ++m) {
            const int32_t m2 = reverse(m, midBits);
            if (m2 < m)
                continue;
            int16_t* const arrays[2] = {re, im};
            for (int16_t* a : arrays) {
                int16_t* tile = a + m * W;
                int16_t* tile2 = a + m2 * W;
                int16_t* p[W];
                V c[W];
                for (int32_t s = 0; s < W; ++s)
                    p[s] = tile + rows[s];
                O::template loadColumns<W>(p, c);
                if (m2 != m) {
                    V c2[W];
                    for (int32_t s = 0; s < W; ++s)
                        p[s] = tile2 + rows[s];
                    O::template loadColumns<W>(p, c2);
                    for (int32_t lo = 0; lo < W; ++lo)
                        O::store(tile + rows[lo], c2[lo]);
                }
                for (int32_t lo = 0; lo < W; ++lo)
                    O::store(tile2 + rows[lo], c[lo]);
            }
        }
    }
};

// One pass along the vectors over a block of n > kLeafMax values, then its sub-blocks that are
// not leaves. Half is the narrower instruction set for blocks whose quarter is narrower than W.
template <class O, class Half>
void passAlong(const PlanView& plan, int16_t* re, int16_t* im, int32_t n, int32_t log2n)
{
    const int32_t h = n / 2;
    const int32_t q = n / 4;
    const int16_t* tw = plan.horizontal + plan.horizontalOffset[log2n];
    if (q >= O::W)
        Simd<O>::pass(re, im, q, tw);
    else
        Simd<Half>::pass(re, im, q, tw);
    if (h > kLeafMax)
        passAlong<O, Half>(plan, re, im, h, log2n - 1);
    if (q > kLeafMax) {
        passAlong<O, Half>(plan, re + h, im + h, q, log2n - 2);
        passAlong<O, Half>(plan, re + h + q, im + h + q, q, log2n - 2);
    }
}

// The whole transform. Tile is the instruction set whose vector width w gives the tiles that undo
// the bit reversal (log2 n >= 2 log2 w); Small the one for smaller sizes (8-lane tiles).
template <class O, class Half, class Small>
void transform(const PlanView& plan, int16_t* re, int16_t* im)
{
    passAlong<O, Half>(plan, re, im, plan.n, plan.log2n);
    Simd<O>::template leaves<16>(plan, plan.leaf16, plan.leaf16Count, re, im);
    Simd<O>::template leaves<8>(plan, plan.leaf8, plan.leaf8Count, re, im);

    const int32_t wideBits = O::W == 16 ? 4 : 3;
    if (plan.log2n >= 2 * wideBits) {
        Simd<O>::bitReverse(re, im, plan.log2n);
    } else if (plan.log2n >= 6) {
        Simd<Small>::bitReverse(re, im, plan.log2n);
    } else {
        for (int32_t p = 0; p < plan.swapCount; ++p) {
            const int32_t i = plan.swapPairs[2 * p], r = plan.swapPairs[2 * p + 1];
            const int16_t tr = re[i], ti = im[i];
            re[i] = re[r];
            im[i] = im[r];
            re[r] = tr;
            im[r] = ti;
        }
    }
}

}  // namespace
