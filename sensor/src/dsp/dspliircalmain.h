// Run-time IIR low-pass design: Butterworth by the bilinear transform with pre-warping,
// unit gain at 0 Hz, and the scaling that prepares a second-order section for the
// 16-bit recursive filter. Design in double precision, coefficients out in single.
#pragma once

#include <cstdint>

// Highest order the design can hold.
constexpr uint32_t DSPL_IIR_MAX_ORDER = 29;

// Complex value.
struct dspl_cmplx_t {
    double r;  // real part
    double i;  // imaginary part
};

// Butterworth low-pass of the given order; cutoff and rate in the same unit. Fills
// num[0..order] and den[0..order] (den[0] = 1). Stops the daemon on invalid parameters.
void dspl_IirLowpass(uint32_t order, float cutoff, float rate, float* num, float* den);

// Scales a second-order design for the fixed-point filter: input shift, word and coefficient
// shift out, num and den scaled in place. 1 on success, 0 for another order or a coefficient above 128.
int32_t dspl_IirScale(int32_t* inputShift, int32_t* word, int32_t* coefShift, uint32_t order, float* num,
                      float* den);

// Impulse response of a second-order section, behind two zero history values; 0 when length > 32.
int32_t dspl_IirImpulse(float* output, const float* b, const float* a, int32_t length);

// out = a + b.
void dspl_CAdd(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out);
// out = b - a.
void dspl_CSub(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out);
// out = a * b.
void dspl_CMul(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out);
// out = b / a; on overflow or a = 0 the largest double in both parts.
void dspl_CDiv(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out);
// destination = source.
void dspl_CMov(const dspl_cmplx_t* source, dspl_cmplx_t* destination);
// a = -a.
void dspl_CNeg(dspl_cmplx_t* a);
// |a|, scaled so that it does not overflow early.
double dspl_CAbs(const dspl_cmplx_t* a);
// Square root with a non-negative imaginary part.
void dspl_CSqrt(const dspl_cmplx_t* a, dspl_cmplx_t* out);
// |x + iy|.
double dspl_Hypot(double x, double y);

// Error hook of the complex routines: does nothing.
int32_t dspl_MathErr(const char* routine, int32_t code);

// Elliptic modulus from the nome q (0 <= q < 1).
double dspl_EllipticModulus(double q);
