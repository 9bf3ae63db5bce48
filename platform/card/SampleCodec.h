#pragma once

#include <cstdint>

namespace platform {

// One I/Q sample, each component left-justified in 16 bits.
struct IqSample {
    int16_t i;  // in-phase
    int16_t q;  // quadrature
};

// The card's sample formats as a continuous little-endian bit stream: sample k takes bits
// [k*2w, (k+1)*2w) of the concatenated 32-bit words, I in the low w bits and Q in the high w
// bits. Format codes: 0 = 8-bit (2 samples/word), 1 = 10-bit (8 per 5 words), 2 = 12-bit
// (4 per 3 words), 3 = 16-bit (1 per word). Narrow components widen by a left shift; the
// writer narrows to the nearest code, holding full scale.
// A reader takes words and gives samples; a writer takes samples and gives words. Either
// carries part-used bits over from one call to the next, as the DMA engine does across
// the descriptors of one transfer.
class SampleCodec {
public:
    static unsigned componentBits(unsigned format);
    static unsigned samplesPerGroup(unsigned format);  // samples per whole number of words
    static uint32_t wordsFor(uint32_t samples, unsigned format);
    // Levels in LSB as samples: each component rounded to the nearest code (a half up) and held
    // at full scale.
    static void fromLevels(const double* i, const double* q, uint32_t n, IqSample* out);

    explicit SampleCodec(unsigned format = 3) { reset(format); }
    void reset(unsigned format);
    unsigned format() const { return format_; }
    unsigned bufferedBits() const { return bits_; }

    // Reader side.
    bool canPop() const { return bits_ >= 2 * width_; }
    void pushWord(uint32_t word);
    IqSample pop();
    // Pops samples as a 16-bit writer's words (I low, Q high) into out, at most n, taking words
    // from in[0, nIn) only when short of a sample, as pushWord and pop would; the first *skip
    // popped are dropped (and counted off). Stops when the words run out; gives the samples
    // written and the words taken in *taken. Holds at most 64 bits.
    uint32_t popRun16(const uint32_t* in, uint32_t nIn, uint32_t* taken, uint32_t* out, uint32_t n, unsigned* skip);

    // Writer side.
    void put(IqSample s);
    bool hasWord() const { return bits_ >= 32; }
    uint32_t takeWord();
    // Puts n samples and stores every whole word then held in out (room for wordsFor(n) + 1
    // beyond the whole words already held); returns how many.
    uint32_t putRun(const IqSample* samples, uint32_t n, uint32_t* out);
    bool hasPartial() const { return bits_ > 0 && bits_ < 32; }
    uint32_t flush();  // the part-filled last word, zero padded

private:
    unsigned format_ = 3;
    unsigned width_ = 16;
    unsigned __int128 buf_ = 0;
    unsigned bits_ = 0;
};

}  // namespace platform
