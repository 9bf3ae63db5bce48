/*
 * Drives the DMA controller over a test bus whose host and chip memories are word arrays that the
 * tests fill and inspect directly. A test lays a descriptor list in host memory, writes its
 * address to a channel's first register and then moves time with runUntil, which is where
 * transfers finish. Expected values come from a slow bit-level packing model, from hand-worked
 * words or, in the last tests, from a second controller forced to go word by word over identical
 * memory. Each fixture or comparison builds fresh buses and controllers, so no channel state
 * passes between cases.
 */
#include "platform/card/DmaController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestBus.h"
#include "platform/card/CardRegisters.h"

using platform::DmaController;
namespace reg = platform::cardreg;

namespace {

// Control bits shared by the descriptors: kFirst starts a fresh packed stream, kLast ends the
// list, and kIrq asks for an interrupt on completion. A descriptor without kBuilt stops the
// channel.
constexpr uint32_t kBuilt = 1u << 28, kIrq = 1u << 29, kFirst = 1u << 30, kLast = 1u << 31;
// The controller takes offsets from channel 0's base, so the shared status register has to be
// rebased before it is used with read or write.
constexpr uint32_t kCsr0 = reg::kDmaCsr0 - reg::kDmaChannel0;

// The source fields repeat the destination layout nine bits higher: format at bits 0 and 9, space
// at 2 and 11, swap at 5 and 14, unit code at 7 and 16. Space 0 is host memory and 1 is chip
// memory; formats 0 to 3 are 8, 10, 12 and 16 bits. For example, control(1, 3, 0, 3) gives
// 0x10000E03, a plain chip-to-host copy. The extra bits are only ORed in, so they must not overlap
// these fields.
uint32_t control(unsigned srcSpace, unsigned srcFmt, unsigned dstSpace, unsigned dstFmt, uint32_t extra = 0) {
    return dstFmt | dstSpace << 2 | srcFmt << 9 | srcSpace << 11 | kBuilt | extra;
}

// Reference packing, bit by bit: sample k's I takes stream bits [2wk, 2wk+w), Q the next w.
std::vector<uint32_t> referencePack(const std::vector<std::pair<int, int>>& samples, unsigned width) {
    // Rounds up to whole words and starts from zero, so unused bits of the last word stay clear.
    // Sixteen 10-bit samples take 320 bits, exactly 10 words.
    std::vector<uint32_t> words((samples.size() * 2 * width + 31) / 32, 0);
    size_t bit = 0;
    for (auto [i, q] : samples) {
        for (int comp : {i, q}) {
            for (unsigned b = 0; b < width; ++b, ++bit)
                if ((static_cast<unsigned>(comp) >> b) & 1)
                    words[bit / 32] |= 1u << (bit % 32);
        }
    }
    return words;
}

std::vector<std::pair<int, int>> referenceSamples(unsigned width, size_t n) {
    std::vector<std::pair<int, int>> s;
    int top = 1 << width;
    for (size_t k = 0; k < n; ++k)
        s.push_back({static_cast<int>((k * 37 + 5) % top), static_cast<int>((top - 1 - k * 53) % top)});
    return s;
}

// The 16-bit word a raw w-bit sample becomes: components left-justified, I low.
uint32_t widened(std::pair<int, int> s, unsigned width) {
    // The shift puts the sample's top bit at bit 15. The first 10-bit reference sample (5, 1023)
    // becomes 0x0140 and 0xFFC0, thus the word 0xFFC00140.
    uint32_t i = (static_cast<uint32_t>(s.first) << (16 - width)) & 0xFFFF;
    uint32_t q = (static_cast<uint32_t>(s.second) << (16 - width)) & 0xFFFF;
    return i | q << 16;
}

struct Fixture {
    // Sizes are in words, host first and chip second. The bus must be declared before the
    // controller, which is constructed from it.
    TestBus bus{8192, 4096};
    DmaController dma{bus};
    uint32_t descAt = TestBus::kHostBase;  // descriptors at the start of host memory
    size_t nDesc = 0;

    // Appends four words at the next free slot, with the two counts sharing the third word, source
    // in the upper half. The tests put host data at byte offset 0x4000, which is host word 0x1000,
    // so a list must stay below 1024 descriptors to keep clear of it.
    void add(uint32_t src, uint32_t dst, uint32_t srcUnits, uint32_t dstUnits, uint32_t ctrl) {
        size_t w = nDesc++ * 4;
        bus.host[w] = src;
        bus.host[w + 1] = dst;
        bus.host[w + 2] = srcUnits << 16 | dstUnits;
        bus.host[w + 3] = ctrl;
    }
    // Starts channel c at tick 0 and runs it to completion.
    void run(int c = 0) {
        dma.write(c * reg::kDmaChannelStride, descAt, 0);
        // nextCompletion is only meaningful after the pointer write has started the channel, hence
        // the order.
        dma.runUntil(dma.nextCompletion());
    }
};

TEST(DmaControllerTest, UnpacksEveryFormatAndPhaseToReferenceValues) {
    const uint32_t hostOut = TestBus::kHostBase + 0x4000;
    for (unsigned fmt : {0u, 1u, 2u}) {
        const unsigned width = fmt == 0 ? 8 : fmt == 1 ? 10 : 12;
        // The number of samples after which the packing lines up with a word boundary again: 2
        // samples of 16 bits fill one word, 8 of 20 bits fill five, and 4 of 24 bits fill three.
        // Phases below this number cover each position a sample can start at.
        const unsigned group = fmt == 0 ? 2 : fmt == 1 ? 8 : 4;
        const auto samples = referenceSamples(width, 40);
        const auto packed = referencePack(samples, width);
        for (unsigned phase = 0; phase < group; ++phase) {
            Fixture f;
            std::copy(packed.begin(), packed.end(), f.bus.chip.begin() + 64);  // chip address 0x100
            const uint32_t n = 40 - phase;
            // Source in 4-byte units, destination 16-bit words in 4-byte units.
            f.add(0x100, hostOut, static_cast<uint32_t>(packed.size()), n,
                  control(1, fmt, 0, 3, kFirst | kLast | kIrq | phase << 18));
            f.run();
            // The mask takes in the source and destination error bits that FaultsStopTheChannel
            // checks, so a transfer that stopped early fails here before its data is compared.
            EXPECT_EQ(f.dma.read(reg::kDmaCsr1) & 0x18, 0u);
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(f.bus.host[0x1000 + k], widened(samples[phase + k], width))
                    << "format " << fmt << " phase " << phase << " sample " << k;
        }
    }
}

TEST(DmaControllerTest, PackedStreamCarriesAcrossDescriptorsOfOneTransfer) {
    // Ten-bit data split after three source words: the fourth sample straddles the split.
    const auto samples = referenceSamples(10, 16);
    const auto packed = referencePack(samples, 10);  // 10 words
    Fixture f;
    std::copy(packed.begin(), packed.end(), f.bus.chip.begin());
    const uint32_t out = TestBus::kHostBase + 0x4000;
    f.add(0x0, out, 3, 4, control(1, 1, 0, 3, kFirst));         // 96 bits: 4 whole samples
    // Without kFirst the stream continues: the first piece used 80 of its 96 bits, and the 16 left
    // over plus these 224 make 240 bits, the 12 samples asked for. Restarting the stream here
    // would lose those 16 bits and misalign what follows.
    f.add(0xC, out + 16, 7, 12, control(1, 1, 0, 3, kLast | kIrq));
    f.run();
    for (uint32_t k = 0; k < 16; ++k)
        ASSERT_EQ(f.bus.host[0x1000 + k], widened(samples[k], 10)) << k;
}

TEST(DmaControllerTest, StartOffsetTailPadAndUnitCodes) {
    Fixture f;
    // Each word holds its own index, so a wrong start offset can be read straight from the result.
    // Chip address 0x20 is word 8, and skipping 3 makes the first word delivered 0x100B.
    for (uint32_t k = 0; k < 64; ++k)
        f.bus.chip[k] = 0x1000 + k;
    const uint32_t out = TestBus::kHostBase + 0x4000;
    // Source: one 32-byte unit from chip 0x20 skipping 3 words; destination: one 32-byte unit
    // minus 3 words of tail padding, so exactly 5 words land and the sixth stays untouched.
    f.bus.host[0x1005] = 0xDEADBEEF;
    f.add(0x20, out, 1, 1, control(1, 3, 0, 3, kFirst | kLast | 3u << 16 | 3u << 7 | 3u << 24 | 3u << 21));
    f.run();
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(f.bus.host[0x1000 + k], 0x1000 + 8 + 3 + k);
    EXPECT_EQ(f.bus.host[0x1005], 0xDEADBEEFu);
}

TEST(DmaControllerTest, SwapModesExchangeBytesAndHalves) {
    Fixture f;
    f.bus.chip[0] = 0x11223344;
    const uint32_t out = TestBus::kHostBase + 0x4000;
    // All three descriptors carry kFirst, so each is a transfer of its own, but only the third
    // carries kLast, so one start runs them all.
    f.add(0x0, out, 1, 1, control(1, 3, 0, 3, kFirst | 2u << 14));           // source: halves
    f.add(0x0, out + 4, 1, 1, control(1, 3, 0, 3, kFirst | 1u << 5));        // dest: bytes in halves
    f.add(0x0, out + 8, 1, 1, control(1, 3, 0, 3, kFirst | kLast | 3u << 5));  // dest: whole word
    f.run();
    EXPECT_EQ(f.bus.host[0x1000], 0x33441122u);
    EXPECT_EQ(f.bus.host[0x1001], 0x22114433u);
    EXPECT_EQ(f.bus.host[0x1002], 0x44332211u);
}

TEST(DmaControllerTest, PacksSixteenBitIntoEightBitWithFlush) {
    Fixture f;
    const uint32_t in = TestBus::kHostBase + 0x4000;
    f.bus.host[0x1000] = 0xFF000100;  // (0x0100, -0x0100) -> bytes 01 FF
    f.bus.host[0x1001] = 0xFE000200;
    f.bus.host[0x1002] = 0x00007F00;
    // Each 16-bit component keeps its upper byte. Three source words therefore make 6 bytes, one
    // and a half destination words, and the half-filled second word must still be written when the
    // list ends.
    f.add(in, 0x40, 3, 2, control(0, 3, 1, 0, kFirst | kLast));
    f.run();
    EXPECT_EQ(f.dma.read(reg::kDmaCsr1) & 0x18, 0u);
    EXPECT_EQ(f.bus.chip[0x10], 0xFE02FF01u);
    EXPECT_EQ(f.bus.chip[0x11], 0x0000007Fu);  // last word part-filled
}

TEST(DmaControllerTest, CompletionTimingAndInterrupts) {
    Fixture f;
    const uint32_t out = TestBus::kHostBase + 0x4000;
    f.add(0x0, out, 8, 8, control(1, 3, 0, 3, kFirst | kLast | kIrq));
    // Starts channel 2 at a nonzero tick, so a completion time not counted from the start, or a
    // flag set for the wrong channel, is noticed.
    f.dma.write(2 * reg::kDmaChannelStride, f.descAt, 1000);
    uint64_t due = f.dma.nextCompletion();
    ASSERT_GT(due, 1000u);
    EXPECT_EQ(f.dma.read(2 * reg::kDmaChannelStride + reg::kDmaCsr1) & reg::kDmaCsr1Busy, 0x01u);
    EXPECT_EQ(f.dma.read(2 * reg::kDmaChannelStride + reg::kDmaCopy), 0x0u);   // descriptor fetched
    // Pins the exact tick: one before it the channel is still busy with no interrupt, and at it
    // both have changed.
    f.dma.runUntil(due - 1);
    EXPECT_TRUE(f.dma.running(2));
    EXPECT_FALSE(f.dma.irqPending());
    f.dma.runUntil(due);
    EXPECT_FALSE(f.dma.running(2));
    EXPECT_EQ(f.dma.read(kCsr0) & 0xF00, reg::kDmaCsr0Irq0 << 2);
    // Writing the value back acknowledges; the configuration byte stays.
    f.dma.write(kCsr0, 0x104 | 3, 0);
    // The value read back holds the low configuration byte 0x07 with any interrupt flag still
    // pending. Writing it clears the flags written as ones but stores the low byte, so 0x07 alone
    // must remain.
    uint32_t v = f.dma.read(kCsr0);
    f.dma.write(kCsr0, v, 0);
    EXPECT_EQ(f.dma.read(kCsr0), 0x07u);
}

TEST(DmaControllerTest, ListWithoutInterruptBitCompletesSilently) {
    Fixture f;
    f.add(0x0, TestBus::kHostBase + 0x4000, 1, 1, control(1, 3, 0, 3, kFirst | kLast));
    f.run();
    EXPECT_FALSE(f.dma.running(0));
    EXPECT_FALSE(f.dma.irqPending());
}

TEST(DmaControllerTest, FaultsStopTheChannel) {
    // None of these descriptors sets kIrq, so an interrupt here can only come from the error
    // itself. The unbuilt descriptor is the exception: it stops the channel with neither an error
    // bit nor an interrupt. The outside address 0x100000 lies far beyond the fixture's 0x4000
    // bytes of chip memory.
    struct Case {
        const char* name;
        uint32_t srcUnits, dstUnits, ctrl, src;
        uint32_t wantErr;
        bool wantIrq;
    } cases[] = {
        // 16 source samples cannot fill 17 destination words.
        {"source ends first", 16, 17, control(1, 3, 0, 3, kFirst | kLast), 0x0, reg::kDmaCsr1SrcErr, true},
        {"10-bit destination", 1, 1, control(1, 3, 0, 1, kFirst | kLast), 0x0, reg::kDmaCsr1DstErr, true},
        {"source outside memory", 1, 1, control(1, 3, 0, 3, kFirst | kLast), 0x100000, reg::kDmaCsr1SrcErr, true},
        {"unbuilt descriptor", 1, 1, control(1, 3, 0, 3, kFirst | kLast) & ~kBuilt, 0x0, 0, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.add(c.src, TestBus::kHostBase + 0x4000, c.srcUnits, c.dstUnits, c.ctrl);
        f.run();
        EXPECT_FALSE(f.dma.running(0)) << c.name;
        EXPECT_EQ(f.dma.read(reg::kDmaCsr1) & 0x18, c.wantErr) << c.name;
        EXPECT_EQ(f.dma.irqPending(), c.wantIrq) << c.name;
    }
}

TEST(DmaControllerTest, ZeroPointerStopsARunningChannel) {
    Fixture f;
    f.add(0x0, TestBus::kHostBase + 0x4000, 8, 8, control(1, 3, 0, 3, kFirst | kLast | kIrq));
    f.dma.write(0, f.descAt, 0);
    // Stopping at tick 1 must also cancel the completion already due; otherwise the later runUntil
    // would raise the interrupt that kIrq requested.
    f.dma.write(0, 0, 1);
    f.dma.runUntil(1'000'000);
    EXPECT_FALSE(f.dma.running(0));
    EXPECT_FALSE(f.dma.irqPending());
}

}  // namespace

namespace {

TEST(DmaControllerTest, StalledChannelStaysBusyUntilReleased) {
    Fixture f;
    f.add(0x0, TestBus::kHostBase + 0x4000, 1, 1, control(1, 3, 0, 3, kFirst | kLast | kIrq));
    // The stall is set before the start, so the channel accepts the list but has no completion
    // time, which nextCompletion reports as UINT64_MAX. Fixture::run is no use here, since it runs
    // to that time.
    f.dma.setStalled(1, true);
    f.dma.write(reg::kDmaChannelStride, f.descAt, 0);
    EXPECT_EQ(f.dma.nextCompletion(), UINT64_MAX);
    f.dma.runUntil(1'000'000'000);
    EXPECT_EQ(f.dma.read(reg::kDmaChannelStride + reg::kDmaCsr1) & reg::kDmaCsr1Busy, 0x01u);
    f.dma.setStalled(1, false);
    // Time does not move on from the previous call, so the released transfer must already be due
    // by this tick.
    f.dma.runUntil(1'000'000'000);
    EXPECT_FALSE(f.dma.running(1));
    EXPECT_TRUE(f.dma.irqPending());
}

}  // namespace

namespace {

// One transfer run twice, a word at a time and in runs, on the same memory: every word of both
// memories, the errors and the interrupts must agree.
struct Piece {
    uint32_t src, dst, srcWords, dstWords;  // units of one word
};
// The name is only a pointer, so a caller that builds one in a std::string must keep that string
// alive through the call.
struct PathCase {
    const char* name;
    unsigned srcSpace, srcFmt, dstSpace, dstFmt;
    std::vector<Piece> pieces;
    uint32_t extra = 0;  // phase, swaps, start offset, tail pad of every piece
};

// Says nothing of what the right result is, only that both paths reach the same one, faults
// included. The absolute results are pinned by the tests with reference values.
void expectPathsAgree(const PathCase& c) {
    auto setUp = [](TestBus& bus) {
        // A fixed seed gives both buses the same contents. This generator never yields zero from a
        // nonzero state, so even a stray write of zeros changes a word and shows in the
        // comparison.
        uint32_t x = 0x9E3779B9u;
        for (auto* mem : {&bus.host, &bus.chip})
            for (size_t k = 0; k < mem->size(); ++k) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                (*mem)[k] = x;
            }
    };
    TestBus words{16384, 8192}, runs{16384, 8192};
    setUp(words);
    setUp(runs);
    DmaController byWord{words}, byRun{runs};
    // The only difference between the two controllers; everything else must stay identical for the
    // comparison to mean anything.
    byWord.setWordByWord(true);
    for (auto* f : {&words, &runs}) {
        for (size_t p = 0; p < c.pieces.size(); ++p) {
            const Piece& pc = c.pieces[p];
            uint32_t ctrl = control(c.srcSpace, c.srcFmt, c.dstSpace, c.dstFmt, c.extra);
            // Only the ends of the list are marked, so the pieces in between form one continuous
            // packed stream and bits left over from one go on into the next.
            if (p == 0)
                ctrl |= kFirst;
            if (p + 1 == c.pieces.size())
                ctrl |= kLast | kIrq;
            f->host[4 * p] = pc.src;
            f->host[4 * p + 1] = pc.dst;
            f->host[4 * p + 2] = pc.srcWords << 16 | pc.dstWords;
            f->host[4 * p + 3] = ctrl;
        }
    }
    for (auto* d : {&byWord, &byRun}) {
        d->write(3 * reg::kDmaChannelStride, TestBus::kHostBase, 0);
        d->runUntil(d->nextCompletion());
    }
    EXPECT_EQ(byRun.read(3 * reg::kDmaChannelStride + reg::kDmaCsr1), byWord.read(3 * reg::kDmaChannelStride + reg::kDmaCsr1)) << c.name;
    EXPECT_EQ(byRun.read(kCsr0), byWord.read(kCsr0)) << c.name;
    // Comparing whole memories, not just the destination, also catches writes past the end and
    // differences in how much landed before a fault.
    EXPECT_TRUE(runs.host == words.host) << c.name;
    EXPECT_TRUE(runs.chip == words.chip) << c.name;
}

}  // namespace

TEST(DmaControllerTest, RunsMatchTheWordPathOverSizesPhasesAndSplits) {
    const uint32_t hostOut = TestBus::kHostBase + 0x4000;
    for (unsigned fmt : {0u, 1u, 2u, 3u}) {
        const unsigned width = fmt == 0 ? 8 : fmt == 1 ? 10 : fmt == 2 ? 12 : 16;
        for (uint32_t samples : {1u, 5u, 1027u, 2600u}) {
            for (uint32_t from : {0x100u, 0x104u, 0x10Cu}) {
                // Rounds up to whole words and adds two spare ones, enough for the one-word start
                // offset. They do not cover every phase: 1027 samples of 10 bits get 644 words, or
                // 1030 samples, while phase 5 needs 1032. Such combinations compare how the two
                // paths end on a short source.
                const uint32_t srcWords = (samples * 2 * width + 31) / 32 + 2;
                for (uint32_t extra : {0u, 3u << 18, 5u << 18 | 1u << 14 | 2u << 5, 1u << 24}) {
                    std::string name = "fmt " + std::to_string(fmt) + " n " + std::to_string(samples) + " at " +
                                       std::to_string(from) + " extra " + std::to_string(extra);
                    expectPathsAgree({name.c_str(), 1, fmt, 0, 3, {{from, hostOut, srcWords, samples}}, extra});
                    // Split at an odd source word, where a sample straddles the two pieces.
                    const uint32_t firstSrc = srcWords / 2 | 1, firstDst = (firstSrc - 1) * 32 / (2 * width);
                    // Splits only the 1027 and 2600 sample runs. With 1027 samples of 10 bits, the
                    // first piece has 323 words but asks for 515 samples, which leaves 36 bits to
                    // carry into the second piece's 321 words and 512 samples. The unsigned
                    // subtractions below need firstDst to stay within samples.
                    if (samples > 8) {
                        std::string split = name + " split";
                        expectPathsAgree({split.c_str(), 1, fmt, 0, 3,
                                          {{from, hostOut, firstSrc, firstDst},
                                           {from + 4 * firstSrc, hostOut + 4 * firstDst, srcWords - firstSrc, samples - firstDst}},
                                          extra});
                    }
                }
            }
        }
    }
}

TEST(DmaControllerTest, RunsMatchTheWordPathAtErrorsAndEdges) {
    const uint32_t host = TestBus::kHostBase;
    // The first byte addresses past each memory, which must match the bus sizes in
    // expectPathsAgree or the cases that run off the end would stop doing so. For instance,
    // chipEnd - 40 leaves 10 words, room for 13 whole 12-bit samples of the 1500 asked for.
    const uint32_t chipEnd = 8192 * 4, hostEnd = host + 16384 * 4;
    const std::vector<PathCase> cases = {
        {"12-bit source runs off chip memory", 1, 2, 0, 3, {{chipEnd - 40, host + 0x4000, 1200, 1500}}},
        {"plain source runs off chip memory", 1, 3, 0, 3, {{chipEnd - 4000, host + 0x4000, 1500, 1500}}},
        {"16-bit destination runs off host memory", 1, 1, 0, 3, {{0x100, hostEnd - 400, 2000, 1500}}},
        {"plain destination runs off host memory", 0, 3, 1, 3, {{host + 0x100, chipEnd - 40, 100, 100}}},
        {"source shorter than the samples asked", 1, 0, 0, 3, {{0x100, host + 0x4000, 10, 30}}},
        {"plain source shorter than the destination", 1, 3, 0, 3, {{0x100, host + 0x4000, 10, 30}}},
        {"a piece under a sample, then the rest", 1, 1, 0, 3, {{0x100, host + 0x4000, 1, 0}, {0x104, host + 0x4000, 40, 60}}},
        {"overlapping copy within chip memory", 1, 3, 1, 3, {{0x100, 0x140, 2000, 2000}}},
        {"packing into 8-bit chip memory", 0, 3, 1, 0, {{host + 0x4000, 0x100, 1500, 751}}},
        {"chip to chip unpack", 1, 2, 1, 3, {{0x100, 0x8000, 1600, 2100}}},
        {"tail pad and 32-byte units", 1, 2, 0, 3, {{0x100, host + 0x4000, 100, 100}}, 3u << 16 | 3u << 7 | 5u << 21},
    };
    for (const PathCase& c : cases)
        expectPathsAgree(c);
}
