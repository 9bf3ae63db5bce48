// The vector transform, written once over an instruction set's operations (the Ops parameter:
// vector type V of W signed 16-bit lanes and its primitives). Each instruction set's file includes
// this with its own Ops; everything here has internal linkage, so no copy built for one
// instruction set can stand in for another's at link time.
//
// The arithmetic is the plain transform's, value for value:
// - a halved sum of two 16-bit values, (a + b) >> 1 at 32 bits, always fits 16 bits and equals
//   (a & b) + ((a ^ b) >> 1); the halved difference (a - b) >> 1 fits too and equals that sum - b;
// - a rotation (a*c + b*s) >> 15, stored in 16 bits without saturation, is one multiply-add of
//   (a, b) by (c, s) at 32 bits, bits 15 to 30 of which are the stored value.
// Only the order of independent operations differs: passes over large blocks run along the
// vectors; then the bit-reversed order is undone by transposing square tiles, which leaves each
// small block in a column (FftKernels.h), and the small blocks run one per lane.
#pragma once

#include <cstdint>

#include "sensor/src/dsp/FftKernels.h"

namespace {

using dspl::fftsimd::ColumnTiles;
using dspl::fftsimd::PlanView;

template <class O>
struct Simd {
    using V = typename O::V;
    static constexpr int32_t W = O::W;

    // sum = (a + b) >> 1, diff = (a - b) >> 1 = sum - b.
    [[gnu::always_inline]] static inline void halve(V a, V b, V& sum, V& diff)
    {
        const V s = O::add16(O::bitAnd(a, b), O::srai16(O::bitXor(a, b), 1));
        diff = O::sub16(s, b);
        sum = s;
    }

    // (zr + i zi) rotated: real (zr c + zi s) >> 15, imaginary (zi c - zr s) >> 15. The even
    // values (zr, zi) are paired in 32-bit lanes and multiplied by aEven's (c, s) and bEven's
    // (-s, c) pairs, the odd values likewise; bits 15 to 30 of each 32-bit sum are the stored
    // value, put back in place by one blend.
    [[gnu::always_inline]] static inline void rotate(V zr, V zi, V aEven, V aOdd, V bEven, V bOdd, V& outR, V& outI)
    {
        const V even = O::blendOdd(zr, O::slli32(zi, 16));
        const V odd = O::blendOdd(O::srli32(zr, 16), zi);
        outR = O::blendOdd(O::srli32(O::madd(even, aEven), 15), O::slli32(O::madd(odd, aOdd), 1));
        outI = O::blendOdd(O::srli32(O::madd(even, bEven), 15), O::slli32(O::madd(odd, bOdd), 1));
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
            rotate(z3r, z3i, O::load(tw + 4 * W), O::load(tw + 5 * W), O::load(tw + 6 * W), O::load(tw + 7 * W), r3r,
                   r3i);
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

    // The pass step for one k on the values x0 = x[k], x1 = x[k + q], x2 = x[k + 2q], x3 = x[k + 3q]
    // of a block of 4q: halved sums into x0 and x1; from the halved differences d and e, Z1 = d - i e
    // into x2 and Z3 = d + i e into x3, rotated by the (c, s) and (-s, c) pairs tw[0..3] of W(k)
    // and W(3k), or unrotated (tw null, k = 0).
    [[gnu::always_inline]] static inline void stepOne(V& x0r, V& x0i, V& x1r, V& x1i, V& x2r, V& x2i, V& x3r, V& x3i,
                                                      const int32_t* tw)
    {
        V dr, di, er, ei;
        halve(x0r, x2r, x0r, dr);
        halve(x0i, x2i, x0i, di);
        halve(x1r, x3r, x1r, er);
        halve(x1i, x3i, x1i, ei);
        V z1r, z1i, z3r, z3i;
        halve(dr, ei, z1r, z3r);
        halve(di, er, z3i, z1i);
        if (tw == nullptr) {
            x2r = z1r;
            x2i = z1i;
            x3r = z3r;
            x3i = z3i;
        } else {
            const V a1 = O::broadcast32(tw[0]), b1 = O::broadcast32(tw[1]);
            const V a3 = O::broadcast32(tw[2]), b3 = O::broadcast32(tw[3]);
            rotate(z1r, z1i, a1, a1, b1, b1, x2r, x2i);
            rotate(z3r, z3i, a3, a3, b3, b3, x3r, x3i);
        }
    }

    // The leaf kernel's pass on n values held one per vector, each lane its own block.
    template <int32_t n>
    [[gnu::always_inline]] static inline void leafPass(V* re, V* im, const int32_t* tw)
    {
        if constexpr (n == 2) {
            halve(re[0], re[1], re[0], re[1]);
            halve(im[0], im[1], im[0], im[1]);
        } else {
            constexpr int32_t q = n / 4;
            const int32_t* t = tw + (n == 16 ? dspl::fftsimd::kTwiddle16 : dspl::fftsimd::kTwiddle8);
#pragma GCC unroll 4
            for (int32_t k = 0; k < q; ++k)
                stepOne(re[k], im[k], re[k + q], im[k + q], re[k + 2 * q], im[k + 2 * q], re[k + 3 * q], im[k + 3 * q],
                        k == 0 ? nullptr : t + 4 * (k - 1));
            if constexpr (n == 4) {
                halve(re[0], re[1], re[0], re[1]);
                halve(im[0], im[1], im[0], im[1]);
            } else {
                leafPass<n / 2>(re, im, tw);
                leafPass<q>(re + 2 * q, im + 2 * q, tw);
                leafPass<q>(re + 3 * q, im + 3 * q, tw);
            }
        }
    }

    // Value e of a block of 32 in the 32-row view lies in row rev5 e; of 16 in the 16-row view,
    // in row rev4 e = kRow32[e] / 2.
    static constexpr int32_t kRow32[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                                           1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};
    static constexpr int32_t row16(int32_t e)
    {
        return kRow32[e] / 2;
    }

    // Loads count values of a 16-row tile into re/im in value order (value base + j), or stores them back.
    template <int32_t base, int32_t count>
    [[gnu::always_inline]] static inline void loadRows(const int16_t* r, const int16_t* i, int32_t columns, V* re,
                                                       V* im)
    {
#pragma GCC unroll 16
        for (int32_t j = 0; j < count; ++j) {
            re[j] = O::load(r + row16(base + j) * columns);
            im[j] = O::load(i + row16(base + j) * columns);
        }
    }
    template <int32_t base, int32_t count>
    [[gnu::always_inline]] static inline void storeRows(int16_t* r, int16_t* i, int32_t columns, const V* re,
                                                        const V* im)
    {
#pragma GCC unroll 16
        for (int32_t j = 0; j < count; ++j) {
            O::store(r + row16(base + j) * columns, re[j]);
            O::store(i + row16(base + j) * columns, im[j]);
        }
    }

    // The first step of the blocks of n (32 or 16) values in a tile of the n-row view, one k at
    // a time through memory (all 2n vectors at once would not fit the registers). With a mask,
    // only the lanes it sets take the result.
    template <int32_t n, bool Masked>
    static inline void columnStep(int16_t* r, int16_t* i, int32_t columns, const int32_t* tw, V mask)
    {
        constexpr int32_t q = n / 4;
#pragma GCC unroll 8
        for (int32_t k = 0; k < q; ++k) {
            int16_t* pr[4];
            int16_t* pi[4];
            V xr[4], xi[4];
            for (int32_t m = 0; m < 4; ++m) {
                const int32_t row = n == 32 ? kRow32[k + m * q] : row16(k + m * q);
                pr[m] = r + row * columns;
                pi[m] = i + row * columns;
                xr[m] = O::load(pr[m]);
                xi[m] = O::load(pi[m]);
            }
            V yr[4] = {xr[0], xr[1], xr[2], xr[3]};
            V yi[4] = {xi[0], xi[1], xi[2], xi[3]};
            stepOne(yr[0], yi[0], yr[1], yi[1], yr[2], yi[2], yr[3], yi[3], k == 0 ? nullptr : tw + 4 * (k - 1));
            for (int32_t m = 0; m < 4; ++m) {
                O::store(pr[m], Masked ? O::select(mask, yr[m], xr[m]) : yr[m]);
                O::store(pi[m], Masked ? O::select(mask, yi[m], xi[m]) : yi[m]);
            }
        }
    }

    // The step of the blocks of 32 in the 32-row view; the columns of pairs of blocks of 16 are
    // left for the leaf tiles.
    static void step32(const PlanView& plan, int16_t* re, int16_t* im)
    {
        const ColumnTiles& tiles = plan.step32;
        const int32_t columns = plan.n / 32;
        const int32_t* tw = plan.columnTwiddle + dspl::fftsimd::kTwiddle32;
        for (int32_t t = 0; t * W < columns; ++t) {
            if (tiles.kind[t] == dspl::fftsimd::kTileAll)
                columnStep<32, false>(re + t * W, im + t * W, columns, tw, V{});
            else if (tiles.kind[t] == dspl::fftsimd::kTileMixed)
                columnStep<32, true>(re + t * W, im + t * W, columns, tw, O::load(tiles.mask + t * W));
        }
    }

    // A leaf tile of the 16-row view: Kind says whether its columns hold blocks of 16, pairs of
    // blocks of 8 (value j of the first in row 2 rev3 j = rev4 j, of the second in the row below,
    // rev4 (8 + j)), or both (mask set for blocks of 16). The two kinds share their work on values
    // 0..7 (a block of 8 either way, after the first step of a block of 16) and on 8..11; a mixed
    // tile runs the steps that differ on all lanes and keeps them where the mask says.
    template <int8_t Kind>
    [[gnu::always_inline]] static inline void leafTile(int16_t* r, int16_t* i, int32_t columns, const int32_t* tw,
                                                       V mask)
    {
        constexpr bool kAll = Kind == dspl::fftsimd::kTileAll;
        constexpr bool kNone = Kind == dspl::fftsimd::kTileNone;
        constexpr bool kMixed = Kind == dspl::fftsimd::kTileMixed;
        if constexpr (!kNone)
            columnStep<16, kMixed>(r, i, columns, tw + dspl::fftsimd::kTwiddle16, mask);
        V vr[8], vi[8];
        loadRows<0, 8>(r, i, columns, vr, vi);
        leafPass<8>(vr, vi, tw);
        storeRows<0, 8>(r, i, columns, vr, vi);

        loadRows<8, 8>(r, i, columns, vr, vi);
        if constexpr (!kAll) {
            // The first step of the second block of 8.
            V or_[8], oi[8];
            for (int32_t j = 0; j < 8; ++j) {
                or_[j] = vr[j];
                oi[j] = vi[j];
            }
            stepOne(vr[0], vi[0], vr[2], vi[2], vr[4], vi[4], vr[6], vi[6], nullptr);
            stepOne(vr[1], vi[1], vr[3], vi[3], vr[5], vi[5], vr[7], vi[7], tw + dspl::fftsimd::kTwiddle8);
            if constexpr (kMixed) {
                for (int32_t j = 0; j < 8; ++j) {
                    vr[j] = O::select(mask, or_[j], vr[j]);
                    vi[j] = O::select(mask, oi[j], vi[j]);
                }
            }
        }
        leafPass<4>(vr, vi, tw);  // values 8..11: a block of 4 in both kinds
        // Values 12..15: a block of 4, or two blocks of 2.
        V* r4 = vr + 4;
        V* i4 = vi + 4;
        if constexpr (kAll) {
            leafPass<4>(r4, i4, tw);
        } else if constexpr (kNone) {
            leafPass<2>(r4, i4, tw);
            leafPass<2>(r4 + 2, i4 + 2, tw);
        } else {
            V or_[4], oi[4];
            for (int32_t j = 0; j < 4; ++j) {
                or_[j] = r4[j];
                oi[j] = i4[j];
            }
            stepOne(r4[0], i4[0], r4[1], i4[1], r4[2], i4[2], r4[3], i4[3], nullptr);
            for (int32_t j = 0; j < 4; ++j) {
                r4[j] = O::select(mask, r4[j], or_[j]);
                i4[j] = O::select(mask, i4[j], oi[j]);
            }
            leafPass<2>(r4, i4, tw);
            const V r14 = r4[2], r15 = r4[3], i14 = i4[2], i15 = i4[3];
            leafPass<2>(r4 + 2, i4 + 2, tw);
            r4[2] = O::select(mask, r14, r4[2]);
            r4[3] = O::select(mask, r15, r4[3]);
            i4[2] = O::select(mask, i14, i4[2]);
            i4[3] = O::select(mask, i15, i4[3]);
        }
        storeRows<8, 8>(r, i, columns, vr, vi);
    }

    static void leafTiles(const PlanView& plan, int16_t* re, int16_t* im)
    {
        const ColumnTiles& tiles = plan.leaf;
        const int32_t columns = plan.n / 16;
        const int32_t* tw = plan.columnTwiddle;
        for (int32_t t = 0; t * W < columns; ++t) {
            int16_t* r = re + t * W;
            int16_t* i = im + t * W;
            const int8_t kind = tiles.kind[t];
            if (kind == dspl::fftsimd::kTileAll)
                leafTile<dspl::fftsimd::kTileAll>(r, i, columns, tw, V{});
            else if (kind == dspl::fftsimd::kTileNone)
                leafTile<dspl::fftsimd::kTileNone>(r, i, columns, tw, V{});
            else
                leafTile<dspl::fftsimd::kTileMixed>(r, i, columns, tw, O::load(tiles.mask + t * W));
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
        static constexpr int32_t kRev[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        const int32_t midBits = log2n - 2 * t;
        const int32_t rowStride = 1 << (log2n - t);
        // Row s of a tile, in bit-reversed order: kRev (of 4 bits) halved gives the 3-bit reversal.
        auto row = [rowStride](int16_t* tile, int32_t s) { return tile + (kRev[s] >> (4 - t)) * rowStride; };
        for (int32_t m = 0; m < (1 << midBits); ++m) {
            const int32_t m2 = reverse(m, midBits);
            if (m2 < m)
                continue;
            int16_t* const arrays[2] = {re, im};
            for (int16_t* a : arrays) {
                int16_t* tile = a + m * W;
                int16_t* tile2 = a + m2 * W;
                V c[W];
                O::loadColumns([&](int32_t s) { return row(tile, s); }, c);
                if (m2 != m) {
                    V c2[W];
                    O::loadColumns([&](int32_t s) { return row(tile2, s); }, c2);
#pragma GCC unroll 16
                    for (int32_t lo = 0; lo < W; ++lo)
                        O::store(row(tile, lo), c2[lo]);
                }
#pragma GCC unroll 16
                for (int32_t lo = 0; lo < W; ++lo)
                    O::store(row(tile2, lo), c[lo]);
            }
        }
    }
};

// One pass along the vectors over a block of n values, then its sub-blocks of at least alongMin
// values. Half is the narrower instruction set for blocks whose quarter is narrower than W.
template <class O, class Half>
void passAlong(const PlanView& plan, int16_t* re, int16_t* im, int32_t n, int32_t log2n, int32_t alongMin)
{
    const int32_t h = n / 2;
    const int32_t q = n / 4;
    const int16_t* tw = plan.horizontal + plan.horizontalOffset[log2n];
    if (q >= O::W)
        Simd<O>::pass(re, im, q, tw);
    else
        Simd<Half>::pass(re, im, q, tw);
    if (h >= alongMin)
        passAlong<O, Half>(plan, re, im, h, log2n - 1, alongMin);
    if (q >= alongMin) {
        passAlong<O, Half>(plan, re + h, im + h, q, log2n - 2, alongMin);
        passAlong<O, Half>(plan, re + h + q, im + h + q, q, log2n - 2, alongMin);
    }
}

}  // namespace
