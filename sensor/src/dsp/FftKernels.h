// The vector forms of the fixed-point FFT, one per instruction set, each in a file of its own
// built for that instruction set. A plan hands them its tables as plain arrays.
#pragma once

#include <cstdint>

namespace dspl::fftsimd {

// Blocks of at most this many values are transformed by the leaf kernels, several blocks at
// once (one per vector lane); larger blocks by passes along the vectors.
constexpr int32_t kLeafMax = 16;

// Positions of the leaf kernels' rotations in PlanView::leafTwiddle: for blocks of 16, k = 1..3;
// for blocks of 8, k = 1. Four pairs per k: W(k) as (c, s) and (-s, c), then W(3k) the same way.
constexpr int32_t kLeafTwiddle16 = 0;
constexpr int32_t kLeafTwiddle8 = 12;
constexpr int32_t kLeafTwiddleCount = 16;

// What a vector transform reads of its plan.
struct PlanView {
    int32_t n;      // transform size, at least 2 * kLeafMax
    int32_t log2n;  // log2 of n
    // Rotations of the passes along the vectors, for each block size from 2 * kLeafMax to n, in
    // chunks of w = min(lanes, size / 4) values of k: W(k) as (c, s) pairs, W(k) as (-s, c)
    // pairs, then W(3k) the same way; each pair kind split into the lower and upper four values
    // of k of every 128-bit lane, in the order the vector code interleaves them.
    const int16_t* horizontal;
    const int32_t* horizontalOffset;  // start of each block size's rotations, by log2 of the size
    const int32_t* leafTwiddle;       // 16-bit pairs for the leaf kernels, low half first
    const int32_t* leaf16;            // offsets of the blocks of 16 values
    int32_t leaf16Count;
    const int32_t* leaf8;  // offsets of the blocks of 8 values
    int32_t leaf8Count;
    const int16_t* swapPairs;  // the record's swap list, used when n is too small for tiles
    int32_t swapCount;
};

// Transforms re/im in place; equal, bit for bit, to the plain split-radix transform.
void transformSse41(const PlanView& plan, int16_t* re, int16_t* im);
void transformAvx2(const PlanView& plan, int16_t* re, int16_t* im);

}  // namespace dspl::fftsimd
