#include "sensor/src/dsp/FftPlan.h"

#include <stdexcept>

#include "sensor/src/dsp/FftPortable.h"

namespace dspl {

namespace {

// Sizes below this run the portable path whatever was asked: the vector paths need at least one
// pass along the vectors above the column steps.
constexpr int32_t kSmallestVectorSize = fftsimd::kAlongMin;

int32_t log2Of(int32_t n)
{
    int32_t l = 0;
    while ((1 << l) < n)
        ++l;
    return l;
}

// 16-bit pair (lo, hi) as one 32-bit value, lo in the low half.
int32_t pair(int32_t lo, int32_t hi)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) | static_cast<uint16_t>(lo));
}

int32_t reverseBits(int32_t v, int32_t bits)
{
    int32_t r = 0;
    for (int32_t i = 0; i < bits; ++i, v >>= 1)
        r = (r << 1) | (v & 1);
    return r;
}

// Marks the blocks of 32 and of 16 values of a transform (by offset / size).
void markBlocks(int32_t offset, int32_t n, std::vector<bool>& is32, std::vector<bool>& is16)
{
    if (n == 32)
        is32[offset / 32] = true;
    if (n == 16)
        is16[offset / 16] = true;
    if (n <= 16)
        return;
    markBlocks(offset, n / 2, is32, is16);
    markBlocks(offset + n / 2, n / 4, is32, is16);
    markBlocks(offset + 3 * n / 4, n / 4, is32, is16);
}

}  // namespace

bool FftPlan::supported(FftIsa isa)
{
#if defined(KESTRANE_DSP_X86)
    __builtin_cpu_init();  // in case this runs before the constructors that would do it
#endif
    switch (isa) {
    case FftIsa::Portable:
        return true;
#if defined(KESTRANE_DSP_X86)
    case FftIsa::Sse41:
        return __builtin_cpu_supports("sse4.1");
    case FftIsa::Avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

FftIsa FftPlan::bestIsa()
{
    static const FftIsa best = supported(FftIsa::Avx2)    ? FftIsa::Avx2
                               : supported(FftIsa::Sse41) ? FftIsa::Sse41
                                                          : FftIsa::Portable;
    return best;
}

FftPlan::FftPlan(const int16_t* twiddle, const int16_t* swapPairs, int32_t swapCount, int32_t n, FftIsa isa)
    : n_(n), log2n_(log2Of(n)), isa_(isa)
{
    if (n < 2 || n > 8192 || (n & (n - 1)) != 0 || swapCount < 0 || swapCount > n / 2)
        throw std::invalid_argument("FFT plan: the size must be a power of two from 2 to 8192");
    swapPairs_.assign(swapPairs, swapPairs + 2 * swapCount);
    while (!supported(isa_))
        isa_ = static_cast<FftIsa>(static_cast<int32_t>(isa_) - 1);
    if (n_ < kSmallestVectorSize)
        isa_ = FftIsa::Portable;

    if (isa_ == FftIsa::Portable)
        buildPortableTables(twiddle);
    else
        buildVectorTables(twiddle, isa_ == FftIsa::Avx2 ? 16 : 8);
}

void FftPlan::buildPortableTables(const int16_t* twiddle)
{
    // Rotations gathered per level, so the inner loop reads them in sequence.
    for (int32_t level = 0; (n_ >> level) >= 4; ++level) {
        const int32_t b = 1 << level;
        const int32_t q = n_ / (4 * b);
        levelOffset_.push_back(static_cast<int32_t>(levelTwiddle_.size()));
        for (int32_t part = 0; part < 4; ++part) {
            const int32_t mult = part < 2 ? 1 : 3;
            const int32_t component = part % 2 == 0 ? 1 : 0;  // cos at 4m + 1, sin at 4m
            for (int32_t k = 0; k < q; ++k)
                levelTwiddle_.push_back(twiddle[4 * (mult * k * b) + component]);
        }
    }
}

void FftPlan::buildVectorTables(const int16_t* twiddle, int32_t lanes)
{
    auto cosAt = [&](int32_t m) { return twiddle[4 * m + 1]; };
    auto sinAt = [&](int32_t m) { return twiddle[4 * m]; };

    // Passes along the vectors: blocks of size s have twiddle stride b = n / s.
    horizontalOffset_.assign(log2n_ + 1, 0);
    for (int32_t log2s = log2Of(kSmallestVectorSize); log2s <= log2n_; ++log2s) {
        const int32_t s = 1 << log2s;
        const int32_t b = n_ / s;
        const int32_t q = s / 4;
        const int32_t w = q < lanes ? q : lanes;
        horizontalOffset_[log2s] = static_cast<int32_t>(horizontal_.size());
        for (int32_t kb = 0; kb < q; kb += w) {
            for (int32_t mult : {1, 3}) {
                // (c, s) pairs of the even k, of the odd k; (-s, c) pairs of the even k, of the odd k.
                for (int32_t kind = 0; kind < 2; ++kind) {
                    for (int32_t odd = 0; odd < 2; ++odd) {
                        for (int32_t p = 0; p < w; ++p) {
                            const int32_t m = mult * (kb + (p & ~1) + odd) * b;
                            const bool first = p % 2 == 0;
                            const int32_t v =
                                kind == 0 ? (first ? cosAt(m) : sinAt(m)) : (first ? -sinAt(m) : cosAt(m));
                            horizontal_.push_back(static_cast<int16_t>(v));
                        }
                    }
                }
            }
        }
    }

    // Column kernels: blocks of 32, 16 and 8 values have twiddle stride n / 32, n / 16 and n / 8.
    columnTwiddle_.assign(fftsimd::kTwiddleCount, 0);
    for (int32_t s : {32, 16, 8}) {
        const int32_t b = n_ / s;
        int32_t* out = columnTwiddle_.data() + (s == 32   ? fftsimd::kTwiddle32
                                                : s == 16 ? fftsimd::kTwiddle16
                                                          : fftsimd::kTwiddle8);
        for (int32_t k = 1; k < s / 4; ++k) {
            for (int32_t mult : {1, 3}) {
                const int32_t m = mult * k * b;
                *out++ = pair(cosAt(m), sinAt(m));
                *out++ = pair(-sinAt(m), cosAt(m));
            }
        }
    }

    // After the bit reversal, the s values from offset s m lie in column rev(m) of the s-row view.
    std::vector<bool> is32(n_ / 32, false);
    std::vector<bool> is16(n_ / 16, false);
    markBlocks(0, n_, is32, is16);
    auto buildTiles = [&](const std::vector<bool>& isBlock, int32_t log2s, Tiles& tiles) {
        const int32_t columns = n_ >> log2s;
        tiles.width = columns < lanes ? columns : lanes;
        for (int32_t t = 0; t * tiles.width < columns; ++t) {
            int32_t count = 0;
            for (int32_t l = 0; l < tiles.width; ++l) {
                const bool block = isBlock[reverseBits(t * tiles.width + l, log2n_ - log2s)];
                tiles.mask.push_back(block ? -1 : 0);
                count += block ? 1 : 0;
            }
            tiles.kind.push_back(count == tiles.width ? fftsimd::kTileAll
                                 : count == 0         ? fftsimd::kTileNone
                                                      : fftsimd::kTileMixed);
        }
    };
    // Blocks of 32 go to a column step where the vectors are too wide for their passes along.
    if (lanes == 16 && n_ >= 512)
        buildTiles(is32, 5, step32_);
    buildTiles(is16, 4, leaf_);

    view_.n = n_;
    view_.log2n = log2n_;
    view_.horizontal = horizontal_.data();
    view_.horizontalOffset = horizontalOffset_.data();
    view_.columnTwiddle = columnTwiddle_.data();
    view_.step32 = {step32_.width, step32_.kind.data(), step32_.mask.data()};
    view_.leaf = {leaf_.width, leaf_.kind.data(), leaf_.mask.data()};
    view_.swapPairs = swapPairs_.data();
    view_.swapCount = static_cast<int32_t>(swapPairs_.size() / 2);
}

void FftPlan::transform(int16_t* re, int16_t* im) const
{
    switch (isa_) {
#if defined(KESTRANE_DSP_X86)
    case FftIsa::Avx2:
        fftsimd::transformAvx2(view_, re, im);
        return;
    case FftIsa::Sse41:
        fftsimd::transformSse41(view_, re, im);
        return;
#endif
    default:
        break;
    }
    const fftport::GatheredTwiddles src{levelTwiddle_.data(), levelOffset_.data(), n_};
    fftport::pass<fftport::Rotation::Shortcut>(re, im, n_, 1, src);
    fftport::swapPairs(re, im, swapPairs_.data(), static_cast<int32_t>(swapPairs_.size() / 2));
}

}  // namespace dspl
