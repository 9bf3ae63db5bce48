#include "platform/card/SampleCodec.h"

#include "platform/card/VectorClones.h"

#include <algorithm>

namespace platform {

namespace {

// A 16-bit component narrowed to w bits: rounded to the nearest code (plain truncation would
// floor it and give every sample half a code of negative offset), held at full scale.
inline uint64_t narrow(int16_t v, unsigned w, uint32_t mask) {
    if (w == 16)
        return static_cast<uint16_t>(v);
    const int32_t top = (1 << (w - 1)) - 1;
    const int32_t code = std::min((int32_t(v) + (1 << (15 - w))) >> (16 - w), top);
    return static_cast<uint32_t>(code) & mask;
}

// Truncating a positive value floors it: the level is lifted by full scale and a half first.
CARD_VECTOR_CLONES void roundLevels(const double* __restrict i, const double* __restrict q, uint32_t n, IqSample* __restrict out) {
    auto lsb = [](double v) { return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0) + 32768.5) - 32768); };
    for (uint32_t k = 0; k < n; ++k)
        out[k] = {lsb(i[k]), lsb(q[k])};
}

}  // namespace

void SampleCodec::fromLevels(const double* i, const double* q, uint32_t n, IqSample* out) { roundLevels(i, q, n, out); }

unsigned SampleCodec::componentBits(unsigned format) {
    switch (format & 3) {
    case 0: return 8;
    case 1: return 10;
    case 2: return 12;
    default: return 16;
    }
}

unsigned SampleCodec::samplesPerGroup(unsigned format) {
    switch (format & 3) {
    case 0: return 2;
    case 1: return 8;
    case 2: return 4;
    default: return 1;
    }
}

uint32_t SampleCodec::wordsFor(uint32_t samples, unsigned format) {
    uint64_t bits = uint64_t(samples) * 2 * componentBits(format);
    return static_cast<uint32_t>((bits + 31) / 32);
}

void SampleCodec::reset(unsigned format) {
    format_ = format & 3;
    width_ = componentBits(format_);
    buf_ = 0;
    bits_ = 0;
}

void SampleCodec::pushWord(uint32_t word) {
    buf_ |= static_cast<unsigned __int128>(word) << bits_;
    bits_ += 32;
}

IqSample SampleCodec::pop() {
    const unsigned w = width_;
    const uint32_t mask = (w == 16) ? 0xFFFFu : ((1u << w) - 1);
    uint64_t raw = static_cast<uint64_t>(buf_ & ((static_cast<unsigned __int128>(1) << (2 * w)) - 1));
    buf_ >>= 2 * w;
    bits_ -= 2 * w;
    auto widen = [&](uint32_t c) { return static_cast<int16_t>(static_cast<uint16_t>(c << (16 - w))); };
    return {widen(static_cast<uint32_t>(raw) & mask), widen(static_cast<uint32_t>(raw >> w) & mask)};
}

namespace {

// The smallest run of samples that fills whole words.
template <unsigned W>
struct Group {
    static constexpr unsigned samples = W == 8 ? 2 : W == 10 ? 8 : W == 12 ? 4 : 1;
    static constexpr unsigned words = samples * 2 * W / 32;
};

template <unsigned W>
uint32_t popRunW(uint64_t& acc, unsigned& bits, const uint32_t* in, uint32_t nIn, uint32_t* taken, uint32_t* out, uint32_t n,
                 unsigned* skip) {
    constexpr unsigned step = 2 * W;
    constexpr uint64_t sampleMask = (uint64_t(1) << step) - 1;
    constexpr uint32_t mask = (W == 16) ? 0xFFFFu : ((1u << W) - 1);
    uint32_t used = 0, given = 0;
    auto next = [&](uint64_t* raw) {
        if (bits < step) {
            if (used == nIn)
                return false;
            acc |= uint64_t(in[used++]) << bits;
            bits += 32;
        }
        *raw = acc & sampleMask;
        acc >>= step;
        bits -= step;
        return true;
    };
    auto put = [&](uint64_t raw) { out[given++] = ((uint32_t(raw) & mask) << (16 - W)) | ((uint32_t(raw >> W) & mask) << (32 - W)); };
    uint64_t raw;
    while (*skip > 0 && next(&raw))
        --*skip;
    if (*skip == 0)
        while (given < n) {
            // Nothing held: a whole group's words give its samples at known shifts, as popping
            // them one by one would.
            if (bits == 0 && given + Group<W>::samples <= n && used + Group<W>::words <= nIn) {
                const uint32_t* const w = in + used;
#pragma GCC unroll 8
                for (unsigned s = 0; s < Group<W>::samples; ++s) {
                    const unsigned at = s * step, word = at / 32, shift = at % 32;
                    uint64_t v = w[word];
                    if (shift + step > 32)
                        v |= uint64_t(w[word + 1]) << 32;
                    put((v >> shift) & sampleMask);
                }
                used += Group<W>::words;
                continue;
            }
            if (!next(&raw))
                break;
            put(raw);
        }
    *taken = used;
    return given;
}

}  // namespace

uint32_t SampleCodec::popRun16(const uint32_t* in, uint32_t nIn, uint32_t* taken, uint32_t* out, uint32_t n, unsigned* skip) {
    uint64_t acc = static_cast<uint64_t>(buf_);
    unsigned bits = bits_;
    uint32_t given;
    switch (width_) {
    case 8: given = popRunW<8>(acc, bits, in, nIn, taken, out, n, skip); break;
    case 10: given = popRunW<10>(acc, bits, in, nIn, taken, out, n, skip); break;
    case 12: given = popRunW<12>(acc, bits, in, nIn, taken, out, n, skip); break;
    default: given = popRunW<16>(acc, bits, in, nIn, taken, out, n, skip); break;
    }
    buf_ = acc;
    bits_ = bits;
    return given;
}

void SampleCodec::put(IqSample s) {
    const unsigned w = width_;
    const uint32_t mask = (w == 16) ? 0xFFFFu : ((1u << w) - 1);
    const uint64_t i = narrow(s.i, w, mask), q = narrow(s.q, w, mask);
    buf_ |= static_cast<unsigned __int128>(i | (q << w)) << bits_;
    bits_ += 2 * w;
}

namespace {

// Each sample's code for a chunk: a loop without branches, which the compiler vectorises (AVX2
// has the lanes' min that the baseline lacks).
template <unsigned W>
inline void codesOf(const IqSample* __restrict samples, uint32_t m, uint32_t* __restrict codes) {
    constexpr uint32_t mask = (1u << W) - 1;
    for (uint32_t j = 0; j < m; ++j)
        codes[j] = static_cast<uint32_t>(narrow(samples[j].i, W, mask) | (narrow(samples[j].q, W, mask) << W));
}
CARD_VECTOR_CLONES void codes8(const IqSample* __restrict s, uint32_t m, uint32_t* __restrict c) { codesOf<8>(s, m, c); }
CARD_VECTOR_CLONES void codes10(const IqSample* __restrict s, uint32_t m, uint32_t* __restrict c) { codesOf<10>(s, m, c); }
CARD_VECTOR_CLONES void codes12(const IqSample* __restrict s, uint32_t m, uint32_t* __restrict c) { codesOf<12>(s, m, c); }

// putRun for one width: a sample at a time up to a word boundary, then whole groups (which start
// and end on one) with every shift known.
template <unsigned W>
uint32_t packRun(const IqSample* samples, uint32_t n, uint32_t* out, uint64_t& acc, unsigned& bits) {
    constexpr unsigned step = 2 * W;
    constexpr uint32_t mask = (W == 16) ? 0xFFFFu : ((1u << W) - 1);
    constexpr uint32_t group = Group<W>::samples;
    uint32_t words = 0, k = 0;
    auto code = [](IqSample s) { return static_cast<uint32_t>(narrow(s.i, W, mask) | (narrow(s.q, W, mask) << W)); };
    auto one = [&](uint64_t c, uint64_t& a, unsigned& b) {
        a |= c << b;
        b += step;
        if (b >= 32) {
            out[words++] = static_cast<uint32_t>(a);
            a >>= 32;
            b -= 32;
        }
    };
    for (; k < n && bits != 0; ++k)
        one(code(samples[k]), acc, bits);
    // Whole groups a chunk at a time: first every sample's code, then the codes packed. 16-bit
    // samples are their own words.
    constexpr uint32_t kChunk = 256;  // a whole number of groups of every width
    uint32_t codes[kChunk];
    if constexpr (W == 16)
        for (; k < n; ++k)
            out[words++] = code(samples[k]);
    while (k + group <= n) {
        const uint32_t m = std::min(kChunk, (n - k) / group * group);
        if constexpr (W == 8)
            codes8(samples + k, m, codes);
        else if constexpr (W == 10)
            codes10(samples + k, m, codes);
        else if constexpr (W == 12)
            codes12(samples + k, m, codes);
        for (uint32_t j = 0; j < m; j += group) {
            uint64_t a = 0;
            unsigned b = 0;
#pragma GCC unroll 8
            for (uint32_t g = 0; g < group; ++g)
                one(codes[j + g], a, b);
        }
        k += m;
    }
    for (; k < n; ++k)
        one(code(samples[k]), acc, bits);
    return words;
}

}  // namespace

uint32_t SampleCodec::putRun(const IqSample* samples, uint32_t n, uint32_t* out) {
    // A sample is at most 32 bits and under 32 are held between words: 64 bits carry it all.
    uint32_t words = 0;
    while (hasWord())
        out[words++] = takeWord();
    uint64_t acc = static_cast<uint64_t>(buf_);
    unsigned bits = bits_;
    switch (width_) {
    case 8: words += packRun<8>(samples, n, out + words, acc, bits); break;
    case 10: words += packRun<10>(samples, n, out + words, acc, bits); break;
    case 12: words += packRun<12>(samples, n, out + words, acc, bits); break;
    default: words += packRun<16>(samples, n, out + words, acc, bits); break;
    }
    buf_ = acc;
    bits_ = bits;
    return words;
}

uint32_t SampleCodec::takeWord() {
    uint32_t v = static_cast<uint32_t>(buf_);
    buf_ >>= 32;
    bits_ -= 32;
    return v;
}

uint32_t SampleCodec::flush() {
    uint32_t v = static_cast<uint32_t>(buf_);
    buf_ = 0;
    bits_ = 0;
    return v;
}

}  // namespace platform
