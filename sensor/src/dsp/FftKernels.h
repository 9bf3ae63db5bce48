// The vector forms of the fixed-point FFT, one per instruction set, each in a file of its own
// built for that instruction set. A plan hands them its tables as plain arrays.
#pragma once

#include <cstdint>

namespace dspl::fftsimd {

// After the passes along the vectors over the large blocks, the transform undoes the bit
// reversal first and then finishes the small blocks: a block of s values at offset o (a multiple
// of s) then lies in column rev(o / s) of the array seen as s rows, value e in row rev(e), so a
// vector of columns holds one value of as many blocks, each lane its own block. In that view
// every column of s values holds a block of s or two blocks of s / 2 (in the even and the odd
// rows). The smallest size passed along the vectors; blocks of 32 are passed there too unless the
// vector width makes a column step for them the cheaper way (the instruction set decides).
constexpr int32_t kAlongMin = 32;

// The column kernels' rotations in PlanView::columnTwiddle: for blocks of 32, k = 1..7; of 16,
// k = 1..3; of 8, k = 1. Four 16-bit pairs per k, low half first: W(k) as (c, s) and (-s, c),
// then W(3k) the same way.
constexpr int32_t kTwiddle32 = 0;
constexpr int32_t kTwiddle16 = 28;
constexpr int32_t kTwiddle8 = 40;
constexpr int32_t kTwiddleCount = 44;

// What the columns of a tile (width columns taken together) hold.
enum TileKind : int8_t {
    kTileAll = 0,    // each a block of the view's size
    kTileNone = 1,   // each two blocks of half the size
    kTileMixed = 2,  // some of either
};

// The tiles of one view: its n / s columns taken width (min(lanes, n / s)) at a time.
struct ColumnTiles {
    int32_t width;        // 0: this view is not used
    const int8_t* kind;   // TileKind of each tile
    const int16_t* mask;  // width values per tile: -1 where the column holds a block of the view's size
};

// What a vector transform reads of its plan.
struct PlanView {
    int32_t n;      // transform size, at least 2 * kAlongMin
    int32_t log2n;  // log2 of n
    // Rotations of the passes along the vectors, for each block size from kAlongMin to n, in
    // chunks of w = min(lanes, size / 4) values of k: W(k) as (c, s) pairs of the even k, of the
    // odd k, as (-s, c) pairs of the even k, of the odd k (w / 2 pairs each); then W(3k) alike.
    const int16_t* horizontal;
    const int32_t* horizontalOffset;  // start of each block size's rotations, by log2 of the size
    const int32_t* columnTwiddle;     // rotations of the column kernels
    ColumnTiles step32;               // the 32-row view, when blocks of 32 are done in columns
    ColumnTiles leaf;                 // the 16-row view: blocks of 16, or pairs of blocks of 8
    const int16_t* swapPairs;         // the record's swap list, used when n is too small for tiles
    int32_t swapCount;
};

// Transforms re/im in place; equal, bit for bit, to the plain split-radix transform.
void transformSse41(const PlanView& plan, int16_t* re, int16_t* im);
void transformAvx2(const PlanView& plan, int16_t* re, int16_t* im);

}  // namespace dspl::fftsimd
