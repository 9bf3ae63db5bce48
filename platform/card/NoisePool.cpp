#include "platform/card/NoisePool.h"

#include "platform/card/SceneRandom.h"
#include "platform/card/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

// i + jq = (c + js)(x + jy), a sample at a time in the same operations whatever the vector width.
CARD_VECTOR_CLONES void turn(const float* __restrict a, const float* __restrict b, uint32_t n, double c, double s, double* __restrict i,
                             double* __restrict q) {
    for (uint32_t k = 0; k < n; ++k) {
        const double x = a[k], y = b[k];
        i[k] = c * x - s * y;
        q[k] = s * x + c * y;
    }
}

}  // namespace

const NoisePool& NoisePool::shared() {
    static const NoisePool pool;
    return pool;
}

NoisePool::NoisePool() {
    std::vector<double> v(kSize);
    SceneRandom(0x6E6F697365ull).normals(v.data(), kSize, 1.0);
    // Exactly zero mean and unit variance, so the floor's level does not depend on the draw.
    double mean = 0, power = 0;
    for (double x : v)
        mean += x;
    mean /= kSize;
    for (double x : v)
        power += (x - mean) * (x - mean);
    const double norm = 1.0 / std::sqrt(power / kSize);
    pool_.resize(kSize + kBlock);
    for (uint32_t k = 0; k < kSize + kBlock; ++k)
        pool_[k] = static_cast<float>((v[k % kSize] - mean) * norm);
}

void NoisePool::prefetch(uint64_t draw, uint32_t from, uint32_t to) const {
    const float* a = pool_.data() + (draw & (kSize - 1)) + from;
    const float* b = pool_.data() + ((draw >> 18) & (kSize - 1)) + from;
    constexpr uint32_t kLine = 64 / sizeof(float);
    for (uint32_t k = 0; k < to - from + kLine; k += kLine) {
        __builtin_prefetch(a + std::min(k, to - from - 1));
        __builtin_prefetch(b + std::min(k, to - from - 1));
    }
}

void NoisePool::block(uint64_t draw, uint32_t from, uint32_t to, double rms, double* i, double* q) const {
    const float* a = pool_.data() + (draw & (kSize - 1)) + from;
    const float* b = pool_.data() + ((draw >> 18) & (kSize - 1)) + from;
    // The rest of the draw's bits are the phase; a rotation keeps the two parts' sum of
    // squares, so each part stays a unit normal.
    const double phase = double(draw >> 36) * (2 * std::numbers::pi / double(1ull << 28));
    double sine, cosine;
    ::sincos(phase, &sine, &cosine);  // one call for both, the same values as two
    const double c = rms * cosine, s = rms * sine;
    turn(a, b, to - from, c, s, i, q);
}

}  // namespace platform
