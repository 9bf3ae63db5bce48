#include "platform/card/SceneRandom.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kLayers = 256;

// Ziggurat of a decreasing density f on [0, inf) in 256 layers of equal area: x[0] is the
// base layer's width (its tail included), x[1] = r where the tail starts, x[256] = 0.
struct Ziggurat {
    double x[kLayers + 1];
    double f[kLayers + 1];  // f(x[i])

    template <class F, class Inverse>
    Ziggurat(double r, double tailArea, F density, Inverse inverse) {
        const double v = r * density(r) + tailArea;  // area of each layer
        x[0] = v / density(r);
        x[1] = r;
        for (int i = 1; i < kLayers - 1; ++i)
            x[i + 1] = inverse(v / x[i] + density(x[i]));
        x[kLayers] = 0;
        for (int i = 0; i <= kLayers; ++i)
            f[i] = density(x[i]);
    }
};

constexpr double kNormalR = 3.6541528853610088;
constexpr double kExpR = 7.69711747013104972;

const Ziggurat& normalTable() {
    static const Ziggurat z(
        kNormalR, std::sqrt(M_PI / 2) * std::erfc(kNormalR / std::sqrt(2.0)), [](double x) { return std::exp(-0.5 * x * x); },
        [](double y) { return std::sqrt(-2 * std::log(y)); });
    return z;
}

const Ziggurat& exponentialTable() {
    static const Ziggurat z(
        kExpR, std::exp(-kExpR), [](double x) { return std::exp(-x); }, [](double y) { return -std::log(y); });
    return z;
}

// log(k!) less its Stirling approximation.
double stirlingTail(double k) {
    static constexpr double kSmall[10] = {0.0810614667953272,  0.0413406959554092,  0.0276779256849983, 0.02079067210376509,
                                          0.0166446911898211,  0.0138761288230707,  0.0118967099458917, 0.0104112652619720,
                                          0.00925546218271273, 0.00833056343336287};
    if (k <= 9)
        return kSmall[static_cast<int>(k)];
    const double kp1sq = (k + 1) * (k + 1);
    return (1.0 / 12 - (1.0 / 360 - 1.0 / 1260 / kp1sq) / kp1sq) / (k + 1);
}

}  // namespace

double SceneRandom::normal() {
    const Ziggurat& z = normalTable();
    for (;;) {
        // Bits 0-7 pick the layer, bits 11-63 a signed uniform in [-1, 1) (no branch on the sign).
        const uint64_t b = next();
        const int i = static_cast<int>(b & 0xFF);
        const double x = static_cast<double>(static_cast<int64_t>(b) >> 11) * (1.0 / 4503599627370496.0) * z.x[i];
        if (std::fabs(x) < z.x[i + 1])
            return x;
        const double sign = x < 0 ? -1.0 : 1.0;
        if (i == 0) {
            // The tail beyond r (Marsaglia's method).
            double a, c;
            do {
                a = -std::log(1.0 - uniform()) / kNormalR;
                c = -std::log(1.0 - uniform());
            } while (c + c < a * a);
            return sign * (kNormalR + a);
        }
        if (z.f[i] + uniform() * (z.f[i + 1] - z.f[i]) < std::exp(-0.5 * x * x))
            return x;
    }
}

void SceneRandom::normals(double* out, uint32_t n, double scale) {
    const Ziggurat& z = normalTable();
    // Each half of a draw: bits 0-7 pick the layer, bits 8-31 a signed uniform in [-1, 1).
    auto half = [&](uint32_t h) {
        const int i = static_cast<int>(h & 0xFF);
        const double x = static_cast<double>(static_cast<int32_t>(h) >> 8) * (1.0 / 8388608.0) * z.x[i];
        return std::fabs(x) < z.x[i + 1] ? x : normalEdge(i, x);
    };
    uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
        const uint64_t b = next();
        out[k] = scale * half(static_cast<uint32_t>(b));
        out[k + 1] = scale * half(static_cast<uint32_t>(b >> 32));
    }
    if (k < n)
        out[k] = scale * half(static_cast<uint32_t>(next()));
}

double SceneRandom::normalEdge(int i, double x) {
    // As normal() goes on past its core test; a rejected candidate starts the draw afresh.
    const Ziggurat& z = normalTable();
    if (i == 0) {
        double a, c;
        do {
            a = -std::log(1.0 - uniform()) / kNormalR;
            c = -std::log(1.0 - uniform());
        } while (c + c < a * a);
        return (x < 0 ? -1.0 : 1.0) * (kNormalR + a);
    }
    if (z.f[i] + uniform() * (z.f[i + 1] - z.f[i]) < std::exp(-0.5 * x * x))
        return x;
    return normal();
}

double SceneRandom::exponential() {
    const Ziggurat& z = exponentialTable();
    for (;;) {
        const uint64_t b = next();
        const int i = static_cast<int>(b & 0xFF);
        const double x = static_cast<double>(b >> 11) * (1.0 / 9007199254740992.0) * z.x[i];
        if (x < z.x[i + 1])
            return x;
        if (i == 0)
            return kExpR - std::log(1.0 - uniform());  // the tail is the same exponential, shifted
        if (z.f[i] + uniform() * (z.f[i + 1] - z.f[i]) < std::exp(-x))
            return x;
    }
}

double SceneRandom::gamma(double shape) {
    if (shape == 1.0)
        return exponential();
    if (shape < 1.0)
        return gamma(shape + 1.0) * std::pow(1.0 - uniform(), 1.0 / shape);
    // Marsaglia and Tsang: the squeeze accepts almost every draw without a logarithm.
    const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x, v;
        do {
            x = normal();
            v = 1.0 + c * x;
        } while (v <= 0);
        v = v * v * v;
        const double u = uniform();
        const double x2 = x * x;
        if (u < 1.0 - 0.0331 * x2 * x2)
            return d * v;
        if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v)))
            return d * v;
    }
}

uint32_t SceneRandom::binomial(uint32_t n, double p) {
    if (n == 0 || !(p > 0))
        return 0;
    if (p >= 1)
        return n;
    if (p > 0.5)
        return n - binomial(n, 1.0 - p);
    return n * p < 10 ? binomialInversion(n, p) : binomialBtrd(n, p);
}

uint32_t SceneRandom::binomialInversion(uint32_t n, double p) {
    const double q = 1.0 - p, s = p / q, a = (n + 1) * s;
    double u = uniform();
    if (u < 1.0 - n * p)
        return 0;  // P(0) = (1 - p)^n is at least 1 - n p: no need to work it out
    double r = std::exp(n * std::log1p(-p));  // P(0)
    uint32_t x = 0;
    while (u > r && x < n) {
        u -= r;
        ++x;
        r *= a / x - s;
    }
    return x;
}

uint32_t SceneRandom::binomialBtrd(uint32_t n, double p) {
    // Transformed rejection with squeeze (Hoermann); logarithms only outside the squeeze.
    const double count = n;
    const double stddev = std::sqrt(count * p * (1 - p));
    const double b = 1.15 + 2.53 * stddev;
    const double a = -0.0873 + 0.0248 * b + 0.01 * p;
    const double c = count * p + 0.5;
    const double vr = 0.92 - 4.2 / b;
    const double r = p / (1 - p);
    const double alpha = (2.83 + 5.1 / b) * stddev;
    const double m = std::floor((count + 1) * p);
    for (;;) {
        const double u = uniform() - 0.5;
        double v = uniform();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + c);
        if (k < 0 || k > count)
            continue;
        if (us >= 0.07 && v <= vr)
            return static_cast<uint32_t>(k);
        v = std::log(v * alpha / (a / (us * us) + b));
        const double bound = (m + 0.5) * std::log((m + 1) / (r * (count - m + 1))) +
                             (count + 1) * std::log((count - m + 1) / (count - k + 1)) +
                             (k + 0.5) * std::log(r * (count - k + 1) / (k + 1)) + stirlingTail(m) + stirlingTail(count - m) -
                             stirlingTail(k) - stirlingTail(count - k);
        if (v <= bound)
            return static_cast<uint32_t>(k);
    }
}

double SceneRandom::exponentialMax(uint32_t n) {
    // P(max <= x) = (1 - e^-x)^n: inverted at U = e^-E.
    const double x = std::max(exponential(), 1e-300) / n;
    if (x < 0.25) {
        // -log(1 - e^-x) = -log x - log((1 - e^-x) / x); the latter's series to x^6 leaves
        // under 2e-12: one logarithm, no expm1.
        const double x2 = x * x;
        return -std::log(x) + x * 0.5 - x2 * (1.0 / 24 - x2 * (1.0 / 2880 - x2 * (1.0 / 181440)));
    }
    return -std::log(-std::expm1(-x));
}

}  // namespace platform
