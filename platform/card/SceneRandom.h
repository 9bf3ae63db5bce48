#pragma once

#include <cstdint>

namespace platform {

// The simulated card's random numbers: splitmix64 (small, fast, the same everywhere) with the
// draws the scene renderer needs. Normal and exponential variates come from ziggurat tables, so
// a draw costs no logarithm except in the rare tail and wedge cases; gamma and binomial variates
// let the renderer draw a whole record's sums and counts instead of one value per FFT.
class SceneRandom {
public:
    explicit SceneRandom(uint64_t seed) : s_(seed) {}

    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // As if next() had run `draws` times.
    void skip(uint64_t draws) { s_ += draws * 0x9E3779B97F4A7C15ull; }
    // In [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Standard normal.
    double normal();
    // n standard normals times `scale`, two from each draw (24-bit uniforms): the noise floor's
    // block. The same distribution as normal(), at about half its cost a value.
    void normals(double* out, uint32_t n, double scale);
    // Exponential of mean 1.
    double exponential();
    // Gamma of the given shape (> 0) and scale 1: a sum of `shape` exponentials for a whole shape.
    double gamma(double shape);
    // The number of successes in n trials of probability p.
    uint32_t binomial(uint32_t n, double p);
    // The largest of n exponentials of mean 1 (n >= 1).
    double exponentialMax(uint32_t n);

private:
    double normalEdge(int layer, double x);            // a candidate outside its layer's core
    uint32_t binomialInversion(uint32_t n, double p);  // p <= 0.5, small n p
    uint32_t binomialBtrd(uint32_t n, double p);       // p <= 0.5, n p >= 10

    uint64_t s_;
};

}  // namespace platform
