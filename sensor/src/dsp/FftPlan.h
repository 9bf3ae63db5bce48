// What the fixed-point FFT of one size needs besides the samples: its twiddles laid out for the
// code path it runs (portable, SSE4.1 or AVX2), where its leaf blocks lie, and the swap list. Built once per
// size from a table record; read only by transforms, so any number may run on one plan at once.
#pragma once

#include <cstdint>
#include <vector>

#include "sensor/src/dsp/FftKernels.h"

namespace dspl {

// Code paths of the transform, each bit-exact with the others.
enum class FftIsa : int32_t {
    Portable,  // plain C++
    Sse41,     // 8 lanes of 16 bits
    Avx2,      // 16 lanes of 16 bits
};

class FftPlan {
public:
    // The plan of a record built for size n (a power of two, 2 to 8192; else std::invalid_argument):
    // its n twiddle entries of four values (sin, cos, cos, -sin) and its swap list of swapCount
    // pairs, both copied. isa asks for a code path; one that the processor lacks gives way to the
    // best one it has, and sizes below 32 take the portable path.
    FftPlan(const int16_t* twiddle, const int16_t* swapPairs, int32_t swapCount, int32_t n, FftIsa isa = bestIsa());
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // The fastest code path this processor runs.
    static FftIsa bestIsa();
    // Whether this processor runs the code path.
    static bool supported(FftIsa isa);

    int32_t size() const { return n_; }
    // The code path transforms take (Portable for sizes below the vector paths' smallest).
    FftIsa isa() const { return isa_; }

    // Forward transform of re/im (size() values each) in place, scaled by 1/N, natural order.
    void transform(int16_t* re, int16_t* im) const;

private:
    void buildPortableTables(const int16_t* twiddle);
    void buildVectorTables(const int16_t* twiddle, int32_t lanes);

    int32_t n_;
    int32_t log2n_;
    FftIsa isa_;
    std::vector<int16_t> swapPairs_;
    // Portable path: per pass level (stride b = 2^level), c1, s1, c3, s3 for k < n / (4b).
    std::vector<int16_t> levelTwiddle_;
    std::vector<int32_t> levelOffset_;
    // Vector paths.
    std::vector<int16_t> horizontal_;
    std::vector<int32_t> horizontalOffset_;
    struct Tiles {
        int32_t width = 0;
        std::vector<int8_t> kind;
        std::vector<int16_t> mask;
    };
    std::vector<int32_t> columnTwiddle_;
    Tiles step32_;
    Tiles leaf_;
    fftsimd::PlanView view_{};
};

}  // namespace dspl
