#pragma once
// Bits of a binary GFSK stream (Gaussian filter of BT 0.5) from its complex samples at two a bit,
// by a sequence detector: a four-state trellis over each bit and its neighbours (the Gaussian's
// spread), each path following the carrier's phase and frequency from its own decisions. Near the
// noise a discriminator's one phase step a bit is far too noisy; correlating the samples with the
// phase path a bit sequence would give, coherently, gains several dB.

#include <cstdint>

struct kfhGfskReq_t {
    const uint32_t* iq = nullptr;  // complex samples, real part in the low half
    int32_t n = 0;                 // how many
    double start = 0;              // where the first known bit is thought to start (samples, within a bit)
    const uint8_t* known = nullptr;  // bits the stream is known to open with (0 or 1)
    int32_t nKnown = 0;              // how many (at least 8)
    double bitPhase = 0;           // radians a bit turns at full deviation (pi times the modulation index)
    double freq = 0;               // the carrier's offset estimate, radians a sample
    int32_t nBits = 0;             // bits wanted after the known ones
};

// Decides up to nBits bits after the known ones into `out` (the first bit the top of word 0, as
// kfhBit reads them; nBits / 32 + 1 words). Returns how many, 0 when the samples hold too few.
int32_t kfhGfskBits(const kfhGfskReq_t& r, uint32_t* out);
