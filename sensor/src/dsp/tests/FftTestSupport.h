// Test support of the FFT tests: a table record with its own storage, and the transform written
// out plainly from its definition as the bit-exact reference of every code path.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sensor/src/dsp/dsplippfft.h"

namespace dspl_test {

// A table record with its own storage.
struct FftTable {
    explicit FftTable(int32_t n) : twiddle(4 * static_cast<size_t>(n)), swap(n > 1 ? n : 2)
    {
        rec.Twiddle = twiddle.data();
        rec.Swap = swap.data();
        dspl_FftInit(&rec, n);
    }
    std::vector<int16_t> twiddle;
    std::vector<int16_t> swap;
    dspl_fft_t rec{};
};

// The transform written out plainly from its definition, for bit-exact comparison: recursive
// split-radix passes over cos/sin arrays taken from the record, then the swap list.
struct PlainFft {
    std::vector<int32_t> cw, sw;

    static int16_t h(int32_t v) { return static_cast<int16_t>(v >> 1); }

    void pass(int16_t* re, int16_t* im, int32_t n, int32_t b)
    {
        if (n == 2) {
            int32_t r0 = re[0], r1 = re[1], i0 = im[0], i1 = im[1];
            re[0] = h(r0 + r1), re[1] = h(r0 - r1), im[0] = h(i0 + i1), im[1] = h(i0 - i1);
            return;
        }
        for (int32_t j = 0; j < n / 2; ++j) {
            int32_t ar = re[j], br = re[j + n / 2], ai = im[j], bi = im[j + n / 2];
            re[j] = h(ar + br), re[j + n / 2] = h(ar - br), im[j] = h(ai + bi), im[j + n / 2] = h(ai - bi);
        }
        for (int32_t k = 0; k < n / 4; ++k) {
            int32_t dre = re[n / 2 + k], dim = im[n / 2 + k], ere = re[3 * n / 4 + k], eim = im[3 * n / 4 + k];
            int32_t z1r = (dre + eim) >> 1, z1i = (dim - ere) >> 1;
            int32_t z3r = (dre - eim) >> 1, z3i = (dim + ere) >> 1;
            if (k > 0) {
                int32_t m1 = (k * b) % (n * b), m3 = (3 * k * b) % (n * b);
                int32_t a = z1r, c = z1i;
                z1r = (a * cw[m1] + c * sw[m1]) >> 15;
                z1i = (c * cw[m1] - a * sw[m1]) >> 15;
                a = z3r, c = z3i;
                z3r = (a * cw[m3] + c * sw[m3]) >> 15;
                z3i = (c * cw[m3] - a * sw[m3]) >> 15;
            }
            re[n / 2 + k] = static_cast<int16_t>(z1r), im[n / 2 + k] = static_cast<int16_t>(z1i);
            re[3 * n / 4 + k] = static_cast<int16_t>(z3r), im[3 * n / 4 + k] = static_cast<int16_t>(z3i);
        }
        if (n == 4) {
            pass(re, im, 2, b);
            return;
        }
        pass(re, im, n / 2, 2 * b);
        pass(re + n / 2, im + n / 2, n / 4, 4 * b);
        pass(re + 3 * n / 4, im + 3 * n / 4, n / 4, 4 * b);
    }

    void run(int16_t* re, int16_t* im, const FftTable& t)
    {
        const int32_t n = t.rec.N;
        cw.resize(n);
        sw.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            sw[i] = t.twiddle[4 * i];
            cw[i] = t.twiddle[4 * i + 1];
        }
        pass(re, im, n, 1);
        for (int32_t p = 0; p < t.rec.nSwap; ++p) {
            std::swap(re[t.swap[2 * p]], re[t.swap[2 * p + 1]]);
            std::swap(im[t.swap[2 * p]], im[t.swap[2 * p + 1]]);
        }
    }
};

}  // namespace dspl_test
