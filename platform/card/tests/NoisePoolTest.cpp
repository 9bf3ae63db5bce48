#include "platform/card/NoisePool.h"
#include "platform/card/SceneRandom.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace platform {
namespace {

// A long stretch of the floor as the renderer draws it: one draw a block from a seeded stream.
std::vector<std::complex<double>> floorOf(uint64_t seed, uint32_t blocks, double rms) {
    const uint32_t n = blocks * NoisePool::kBlock;
    std::vector<double> i(n), q(n);
    SceneRandom draws(seed);
    for (uint32_t b = 0; b < blocks; ++b)
        NoisePool::shared().block(draws.next(), 0, NoisePool::kBlock, rms, &i[b * NoisePool::kBlock], &q[b * NoisePool::kBlock]);
    std::vector<std::complex<double>> v(n);
    for (uint32_t k = 0; k < n; ++k)
        v[k] = {i[k], q[k]};
    return v;
}

TEST(NoisePoolTest, TheFloorIsCircularGaussianOfTheAskedLevel) {
    const auto v = floorOf(5, 4096, 3.0);
    double si = 0, sq = 0, ii = 0, qq = 0, iq = 0, i4 = 0;
    for (const auto& x : v) {
        si += x.real();
        sq += x.imag();
        ii += x.real() * x.real();
        qq += x.imag() * x.imag();
        iq += x.real() * x.imag();
        i4 += std::pow(x.real() / 3.0, 4);
    }
    const double n = double(v.size());
    EXPECT_NEAR(si / n, 0.0, 0.02);
    EXPECT_NEAR(sq / n, 0.0, 0.02);
    EXPECT_NEAR(ii / n / 9.0, 1.0, 0.01);
    EXPECT_NEAR(qq / n / 9.0, 1.0, 0.01);
    EXPECT_NEAR(iq / n / 9.0, 0.0, 0.01);
    EXPECT_NEAR(i4 / n, 3.0, 0.05);  // a normal's kurtosis
}

TEST(NoisePoolTest, APartOfABlockIsThatPartOfTheWholeBlock) {
    std::vector<double> wi(NoisePool::kBlock), wq(NoisePool::kBlock), pi(NoisePool::kBlock), pq(NoisePool::kBlock);
    const uint64_t draw = 0x0123456789ABCDEFull;
    NoisePool::shared().block(draw, 0, NoisePool::kBlock, 2.0, wi.data(), wq.data());
    for (auto [from, to] : {std::pair{0u, 1u}, {17u, 200u}, {255u, 256u}, {100u, 256u}}) {
        NoisePool::shared().block(draw, from, to, 2.0, pi.data(), pq.data());
        for (uint32_t k = from; k < to; ++k) {
            ASSERT_EQ(pi[k - from], wi[k]) << from << ".." << to;
            ASSERT_EQ(pq[k - from], wq[k]) << from << ".." << to;
        }
    }
}

// Reusing the pool must not leave a repeat a detector could correlate on: over a million samples,
// the floor's autocorrelation at every lag stays within what independent noise gives.
TEST(NoisePoolTest, NoLagOfALongFloorCorrelates) {
    constexpr uint32_t kBlocks = 4096;
    const auto v = floorOf(11, kBlocks, 1.0);
    const size_t n = v.size(), m = 2 * n;
    auto* buf = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * m));
    ASSERT_NE(buf, nullptr);
    std::unique_ptr<fftw_complex, decltype(&fftw_free)> hold(buf, fftw_free);
    std::fill(reinterpret_cast<double*>(buf), reinterpret_cast<double*>(buf + m), 0.0);
    for (size_t k = 0; k < n; ++k) {
        buf[k][0] = v[k].real();
        buf[k][1] = v[k].imag();
    }
    fftw_plan forward = fftw_plan_dft_1d(int(m), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan back = fftw_plan_dft_1d(int(m), buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(forward);
    for (size_t k = 0; k < m; ++k) {
        buf[k][0] = buf[k][0] * buf[k][0] + buf[k][1] * buf[k][1];
        buf[k][1] = 0;
    }
    fftw_execute(back);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(back);
    const double r0 = std::hypot(buf[0][0], buf[0][1]);
    double worst = 0;
    size_t worstLag = 0;
    for (size_t lag = 1; lag < n / 2; ++lag) {
        const double r = std::hypot(buf[lag][0], buf[lag][1]) / r0;
        if (r > worst) {
            worst = r;
            worstLag = lag;
        }
    }
    // Independent samples: |R(lag)| / R(0) about 1 / sqrt(n) at each lag, the largest of half a
    // million lags about 3.7 times that.
    EXPECT_LT(worst * std::sqrt(double(n)), 5.5) << "lag " << worstLag;
}

}  // namespace
}  // namespace platform
