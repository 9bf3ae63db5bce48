// The card's random draws against their distributions: each sampler's empirical distribution
// or moments from many draws, in the regimes its algorithm switches between.

#include "platform/card/SceneRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

using platform::SceneRandom;

namespace {

// Largest distance between the empirical CDF of `draws` and `cdf` at the points `at`.
double cdfDistance(std::vector<double> draws, const std::function<double(double)>& cdf, const std::vector<double>& at) {
    std::sort(draws.begin(), draws.end());
    double worst = 0;
    for (double x : at) {
        const double empirical = double(std::upper_bound(draws.begin(), draws.end(), x) - draws.begin()) / draws.size();
        worst = std::max(worst, std::fabs(empirical - cdf(x)));
    }
    return worst;
}

TEST(SceneRandomTest, NormalAndExponentialFollowTheirDistributionsIntoTheTails) {
    SceneRandom r(11);
    constexpr int n = 400000;
    std::vector<double> normal(n), expo(n);
    for (int i = 0; i < n; ++i) {
        normal[i] = r.normal();
        expo[i] = r.exponential();
    }
    // Points inside the layers, at the base layer's edge and in the tails beyond it.
    EXPECT_LT(cdfDistance(normal, [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); },
                          {-4.0, -3.7, -3.0, -2.0, -1.0, -0.3, 0.0, 0.2, 0.9, 1.5, 2.5, 3.6, 3.7, 4.2}),
              0.004);
    EXPECT_LT(cdfDistance(expo, [](double x) { return 1 - std::exp(-x); }, {0.01, 0.1, 0.5, 1, 2, 4, 7.5, 7.8, 9}), 0.004);
    // The tails hold as many draws as they should (about 100 and 180 expected).
    const auto beyond = [](const std::vector<double>& v, double x) { return std::count_if(v.begin(), v.end(), [x](double d) { return std::fabs(d) > x; }); };
    EXPECT_NEAR(double(beyond(normal, 3.7)), n * std::erfc(3.7 / std::sqrt(2.0)), 45);
    EXPECT_NEAR(double(beyond(expo, 7.8)), n * std::exp(-7.8), 45);
}

TEST(SceneRandomTest, BlockNormalsFollowTheNormalDistributionIntoTheTails) {
    // Two values from each draw: the same distribution as normal(), the halves independent,
    // the scale applied and an odd count filled to its end.
    SceneRandom r(14);
    constexpr uint32_t n = 400001;
    std::vector<double> v(n + 1, 99.0);
    r.normals(v.data(), n, 2.0);
    EXPECT_EQ(v[n], 99.0);
    EXPECT_NE(v[n - 1], 99.0);
    std::vector<double> unit(n);
    double pair = 0, lag = 0;
    for (uint32_t k = 0; k < n; ++k) {
        unit[k] = v[k] / 2.0;
        if (k % 2 == 1)
            pair += unit[k] * unit[k - 1];  // the two halves of one draw
        else if (k > 0)
            lag += unit[k] * unit[k - 1];  // across draws
    }
    EXPECT_NEAR(pair / (n / 2), 0.0, 0.01);
    EXPECT_NEAR(lag / (n / 2), 0.0, 0.01);
    EXPECT_LT(cdfDistance(unit, [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); },
                          {-4.0, -3.7, -3.0, -2.0, -1.0, -0.3, 0.0, 0.2, 0.9, 1.5, 2.5, 3.6, 3.7, 4.2}),
              0.004);
    const auto beyond = std::count_if(unit.begin(), unit.end(), [](double d) { return std::fabs(d) > 3.7; });
    EXPECT_NEAR(double(beyond), n * std::erfc(3.7 / std::sqrt(2.0)), 45);
    double s2 = 0, s4 = 0;
    for (double x : unit) {
        s2 += x * x;
        s4 += x * x * x * x;
    }
    EXPECT_NEAR(s2 / n, 1.0, 0.01);
    EXPECT_NEAR(s4 / n, 3.0, 0.05);  // the kurtosis: layers and tails in their proportions
}

TEST(SceneRandomTest, GammaHasTheMeanAndVarianceOfItsShape) {
    SceneRandom r(12);
    for (double shape : {0.4, 1.0, 2.0, 7.5, 300.0, 2047.0}) {
        constexpr int n = 100000;
        double s = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
            const double g = r.gamma(shape);
            ASSERT_GE(g, 0.0);
            s += g;
            s2 += g * g;
        }
        const double mean = s / n, var = s2 / n - mean * mean;
        EXPECT_NEAR(mean, shape, 5 * std::sqrt(shape / n)) << shape;
        EXPECT_NEAR(var / shape, 1.0, 0.05) << shape;
    }
}

TEST(SceneRandomTest, BinomialMatchesItsExactDistribution) {
    SceneRandom r(13);
    struct Case {
        uint32_t n;
        double p;
    };
    // Inversion, the shortcut for tiny chances, transformed rejection, and the mirrored side.
    for (const Case c : {Case{20, 0.1}, Case{2047, 1e-4}, Case{60, 0.3}, Case{100, 0.3}, Case{2047, 0.5}, Case{500, 0.97}, Case{9, 0.5}}) {
        constexpr int draws = 100000;
        std::map<uint32_t, int> seen;
        for (int i = 0; i < draws; ++i) {
            const uint32_t k = r.binomial(c.n, c.p);
            ASSERT_LE(k, c.n);
            ++seen[k];
        }
        // Chi-square over the outcomes, pooling the tails where fewer than 5 are expected.
        double chi2 = 0, pooledExpected = 0, pooledSeen = 0;
        int cells = 0;
        for (uint32_t k = 0; k <= c.n; ++k) {
            const double logP = std::lgamma(c.n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(c.n - k + 1.0) + k * std::log(c.p) +
                                (c.n - k) * std::log1p(-c.p);
            const double expected = draws * std::exp(logP);
            const double got = seen.count(k) ? seen[k] : 0;
            if (expected < 5) {
                pooledExpected += expected;
                pooledSeen += got;
                continue;
            }
            chi2 += (got - expected) * (got - expected) / expected;
            ++cells;
        }
        if (pooledExpected > 0) {
            chi2 += (pooledSeen - pooledExpected) * (pooledSeen - pooledExpected) / std::max(pooledExpected, 1.0);
            ++cells;
        }
        const double df = std::max(cells - 1, 1);
        EXPECT_LT(chi2, df + 5 * std::sqrt(2 * df)) << c.n << " " << c.p;
    }
    EXPECT_EQ(r.binomial(0, 0.5), 0u);
    EXPECT_EQ(r.binomial(10, 0.0), 0u);
    EXPECT_EQ(r.binomial(10, 1.0), 10u);
}

TEST(SceneRandomTest, TheLargestOfNExponentialsHasItsDistribution) {
    SceneRandom r(14);
    for (uint32_t n : {1u, 7u, 512u}) {
        std::vector<double> draws(100000);
        for (double& d : draws)
            d = r.exponentialMax(n);
        const double mid = std::log(double(n));  // the bulk sits around log n
        EXPECT_LT(cdfDistance(draws, [n](double x) { return x <= 0 ? 0.0 : std::pow(1 - std::exp(-x), double(n)); },
                              {mid - 1.5, mid - 0.5, mid, mid + 0.5, mid + 1, mid + 3, mid + 6}),
                  0.005)
            << n;
    }
}

TEST(SceneRandomTest, ASeedGivesTheSameSequence) {
    SceneRandom a(99), b(99), c(100);
    bool differs = false;
    auto draw = [](SceneRandom& r) {
        const double g = r.gamma(3.5);
        const double z = r.normal();
        return g + z + r.binomial(40, 0.4);
    };
    for (int i = 0; i < 100; ++i) {
        const double x = draw(a);
        EXPECT_EQ(x, draw(b));
        differs |= x != draw(c);
    }
    EXPECT_TRUE(differs);
}

}  // namespace
