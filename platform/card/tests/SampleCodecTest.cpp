#include "platform/card/SampleCodec.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

using platform::IqSample;
using platform::SampleCodec;

namespace {

// Hand-packed words of two samples per format (I low, Q high, LSB first).
struct Packed {
    unsigned format;
    std::vector<uint32_t> words;
    std::vector<IqSample> samples;  // as unpacked: components left-justified to 16 bits
};

const Packed kHandPacked[] = {
    // 8-bit: (1,-1) (2,-2) -> bytes 01 FF 02 FE
    {0, {0xFE02FF01u}, {{0x0100, -0x0100}, {0x0200, -0x0200}}},
    // 10-bit: (0x155,0x2AA) (0x3FF,0x001): 0xAA955 | 0x7FF << 20
    {1, {0x7FFAA955u, 0u}, {{0x5540, -0x5580}, {-0x0040, 0x0040}}},
    // 12-bit: (0x123,0x456) (0x789,0xABC): 0x456123 | 0xABC789 << 24
    {2, {0x89456123u, 0x0000ABC7u}, {{0x1230, 0x4560}, {0x7890, -0x5440}}},
    // 16-bit: one word per sample
    {3, {0xFFFE0003u}, {{3, -2}}},
};

TEST(SampleCodecTest, UnpacksHandPackedWords) {
    for (const auto& p : kHandPacked) {
        SampleCodec r(p.format);
        for (uint32_t w : p.words)
            r.pushWord(w);
        for (const auto& want : p.samples) {
            ASSERT_TRUE(r.canPop()) << "format " << p.format;
            IqSample s = r.pop();
            EXPECT_EQ(s.i, want.i) << "format " << p.format;
            EXPECT_EQ(s.q, want.q) << "format " << p.format;
        }
    }
}

TEST(SampleCodecTest, PacksBackToTheSameWords) {
    for (const auto& p : kHandPacked) {
        SampleCodec w(p.format);
        std::vector<uint32_t> out;
        for (const auto& s : p.samples) {
            w.put(s);
            while (w.hasWord())
                out.push_back(w.takeWord());
        }
        if (w.hasPartial())
            out.push_back(w.flush());
        EXPECT_EQ(out, p.words) << "format " << p.format;
    }
}

TEST(SampleCodecTest, ARunPacksAsSamplesPutOneAtATime) {
    // Odd run lengths leave part-used bits, and words left untaken, to carry into the next run;
    // the longest is packed in more than one chunk.
    std::vector<IqSample> samples;
    for (int k = 0; k < 661; ++k)
        samples.push_back({static_cast<int16_t>(k * 1237 - 30000), static_cast<int16_t>(29000 - k * 977)});
    for (unsigned format = 0; format < 4; ++format) {
        SampleCodec one(format), run(format);
        std::vector<uint32_t> want, got;
        for (const auto& s : samples) {
            one.put(s);
            while (one.hasWord())
                want.push_back(one.takeWord());
        }
        run.put(samples[0]);
        run.put(samples[1]);  // 16-bit: two whole words still held
        uint32_t done = 2;
        for (uint32_t n : {1u, 7u, 13u, 38u, 600u}) {
            std::vector<uint32_t> out(SampleCodec::wordsFor(n, format) + 3);
            out.resize(run.putRun(samples.data() + done, n, out.data()));
            got.insert(got.end(), out.begin(), out.end());
            done += n;
        }
        ASSERT_EQ(done, samples.size());
        EXPECT_EQ(got, want) << "format " << format;
        EXPECT_EQ(run.bufferedBits(), one.bufferedBits()) << "format " << format;
        EXPECT_EQ(run.flush(), one.flush()) << "format " << format;
    }
}

TEST(SampleCodecTest, ARunPopsAsSamplesPoppedOneAtATime) {
    // Runs that start with bits held (a sample popped first), skip some, stop short of a group or
    // of the words given, and carry on in the next run.
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < 400; ++k)
        words.push_back(k * 0x9E3779B9u ^ (k << 7));
    struct Run {
        uint32_t words, samples;
        unsigned skip;
    };
    const Run runs[] = {{1, 3, 0}, {7, 100, 2}, {13, 5, 0}, {90, 64, 3}, {289, 1000, 1}};
    for (unsigned format = 0; format < 4; ++format) {
        SampleCodec one(format), run(format);
        std::vector<uint32_t> want, got;
        for (uint32_t w : words) {
            one.pushWord(w);
            while (one.canPop()) {
                const IqSample s = one.pop();
                want.push_back(uint32_t(uint16_t(s.i)) | uint32_t(uint16_t(s.q)) << 16);
            }
        }
        run.pushWord(words[0]);
        run.pushWord(words[1]);
        const IqSample first = run.pop();
        got.push_back(uint32_t(uint16_t(first.i)) | uint32_t(uint16_t(first.q)) << 16);
        uint32_t at = 2;
        size_t skipped = 0;
        for (const Run& r : runs) {
            unsigned skip = r.skip;
            // The skipped samples are the next ones in the stream.
            want.erase(want.begin() + static_cast<std::ptrdiff_t>(got.size()), want.begin() + static_cast<std::ptrdiff_t>(got.size() + skip));
            skipped += skip;
            std::vector<uint32_t> out(r.samples);
            uint32_t taken = 0;
            const uint32_t n = std::min<uint32_t>(r.words, uint32_t(words.size()) - at);
            out.resize(run.popRun16(words.data() + at, n, &taken, out.data(), r.samples, &skip));
            EXPECT_EQ(skip, 0u) << "format " << format;
            got.insert(got.end(), out.begin(), out.end());
            at += taken;
        }
        while (run.canPop()) {
            const IqSample s = run.pop();
            got.push_back(uint32_t(uint16_t(s.i)) | uint32_t(uint16_t(s.q)) << 16);
        }
        for (; at < words.size(); ++at) {
            run.pushWord(words[at]);
            while (run.canPop()) {
                const IqSample s = run.pop();
                got.push_back(uint32_t(uint16_t(s.i)) | uint32_t(uint16_t(s.q)) << 16);
            }
        }
        EXPECT_EQ(got, want) << "format " << format;
        EXPECT_GT(skipped, 0u);
    }
}

// The writer narrows a component to the nearest code, so a signal keeps no offset of its own
// (truncation floors: half a code down on average), and holds at full scale.
TEST(SampleCodecTest, NarrowsToTheNearestCodeAndHoldsFullScale) {
    struct Case {
        unsigned format;
        int16_t in, out;  // out left-justified, as read back
    };
    const Case cases[] = {
        {1, 0x001F, 0x0000},   {1, 0x0020, 0x0040},  {1, -0x0020, 0x0000}, {1, -0x0021, -0x0040},
        {1, 0x7FFF, 0x7FC0},   {1, 0x7FE0, 0x7FC0},  {1, -0x8000, -0x8000}, {0, 0x007F, 0x0000},
        {0, 0x0080, 0x0100},   {0, 0x7F80, 0x7F00},  {2, 0x0008, 0x0010},  {2, -0x0009, -0x0010},
        {3, -1, -1},
    };
    for (const Case& c : cases) {
        SampleCodec w(c.format), r(c.format);
        std::vector<IqSample> back;
        for (unsigned k = 0; k < SampleCodec::samplesPerGroup(c.format); ++k) {
            w.put({c.in, c.in});
            while (w.hasWord())
                r.pushWord(w.takeWord());
            while (r.canPop())
                back.push_back(r.pop());
        }
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.front().i, c.out) << "format " << c.format << " in " << c.in;
        EXPECT_EQ(back.front().q, c.out) << "format " << c.format << " in " << c.in;
    }
    // Small values either side of zero average to zero, not to half a code below it.
    SampleCodec w(1), r(1);
    long sum = 0;
    for (int v = -200; v < 200; ++v) {
        w.put({static_cast<int16_t>(v), static_cast<int16_t>(v)});
        while (w.hasWord())
            r.pushWord(w.takeWord());
        while (r.canPop())
            sum += r.pop().i;
    }
    EXPECT_EQ(sum, 0);
}

// Levels become codes rounded a half up and held at full scale, alike at every place of a run
// (the loop runs several samples at once, the last few alone).
TEST(SampleCodecTest, LevelsRoundToTheNearestCodeAndHoldFullScale) {
    const std::pair<double, int16_t> cases[] = {
        {0.0, 0},         {0.49, 0},       {0.5, 1},           {-0.5, 0},          {-0.51, -1},        {-1.5, -1},
        {2.5, 3},         {-2.5, -2},      {32766.5, 32767},   {32767.4, 32767},   {32767.5, 32767},   {1e9, 32767},
        {-32767.5, -32767}, {-32768.0, -32768}, {-32768.6, -32768}, {-1e9, -32768}, {1234.4999, 1234}, {-1234.5001, -1235},
    };
    constexpr size_t kCases = std::size(cases);
    for (uint32_t n : {1u, 7u, 37u, 300u}) {
        std::vector<double> i(n), q(n);
        for (uint32_t k = 0; k < n; ++k) {
            i[k] = cases[k % kCases].first;
            q[k] = cases[(k + 5) % kCases].first;
        }
        std::vector<IqSample> out(n + 1, IqSample{77, 77});
        SampleCodec::fromLevels(i.data(), q.data(), n, out.data());
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(out[k].i, cases[k % kCases].second) << "run " << n << " sample " << k << " level " << i[k];
            EXPECT_EQ(out[k].q, cases[(k + 5) % kCases].second) << "run " << n << " sample " << k << " level " << q[k];
        }
        EXPECT_EQ(out[n].i, 77) << "written past the run of " << n;
    }
}

TEST(SampleCodecTest, WordCountsPerFormat) {
    // 10 samples of 10-bit data take 7 words; the other formats as their densities say.
    EXPECT_EQ(SampleCodec::wordsFor(10, 1), 7u);
    EXPECT_EQ(SampleCodec::wordsFor(8, 1), 5u);
    EXPECT_EQ(SampleCodec::wordsFor(3, 0), 2u);
    EXPECT_EQ(SampleCodec::wordsFor(5, 2), 4u);
    EXPECT_EQ(SampleCodec::wordsFor(7, 3), 7u);
}

}  // namespace
