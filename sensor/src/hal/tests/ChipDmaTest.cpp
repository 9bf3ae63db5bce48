/*
 * Tests the DMA driver against a simulated card on a virtual clock. bringUp opens a fresh card and
 * sets up one descriptor list in host memory; a test then queues transfers with hals0dma_Add,
 * starts a channel, lets complete() run the clock and serve the interrupt, and compares memory.
 * Unpacked data is checked against packing and widening worked out here independently. Completion
 * counts and dump texts sit in file-wide variables, because the hooks are plain functions, and
 * bringUp clears them.
 */
#include "sensor/src/hal/hals0_dma.h"

#include <cstring>

#include "ChipFixture.h"

namespace {

using namespace chipfixture;

// Reference packing, bit by bit: sample k's I takes stream bits [2wk, 2wk+w), Q the next w.
std::vector<uint32_t> referencePack(const std::vector<std::pair<int, int>>& samples, unsigned width) {
    // Rounded up to whole words: 200 samples at 10 bits are 4000 bits, or 125 words.
    std::vector<uint32_t> words((samples.size() * 2 * width + 31) / 32, 0);
    size_t bit = 0;
    for (auto [i, q] : samples)
        for (int comp : {i, q})
            for (unsigned b = 0; b < width; ++b, ++bit)
                if ((static_cast<unsigned>(comp) >> b) & 1)
                    words[bit / 32] |= 1u << (bit % 32);
    return words;
}

uint32_t widened(std::pair<int, int> s, unsigned width) {
    return ((static_cast<uint32_t>(s.first) << (16 - width)) & 0xFFFF) |
           ((static_cast<uint32_t>(s.second) << (16 - width)) & 0xFFFF) << 16;
}

int completions;
void done(void*) { ++completions; }

std::vector<std::string> dumps;
void recordDump(halCtx_t&, const char* m) { dumps.push_back(m); }

class ChipDmaTest : public ChipFixture {
protected:
    void SetUp() override { ChipFixture::SetUp(); }
    // Can be called again within a test, since start() closes the card before. hals0dma_Init gets
    // the start of host memory and the list sits at 0x1000, so the tests keep their data at 0x4000
    // and above.
    void bringUp(CardOptions o = {}) {
        start(o);
        zurnClose(*hal);
        zurnBringUp(*hal);
        hal->regs = zurnRegs(*hal);
        host = reinterpret_cast<uint8_t*>(hal->zurn.pDmaHostMem);
        hals0dma_Init(*hal, reinterpret_cast<uint32_t*>(host));
        hals0dma_ListInit(*hal, &list, reinterpret_cast<uint32_t*>(host + 0x1000), 4096);
        completions = 0;
        dumps.clear();
    }
    // Keeps the low 32 bits, so host memory must lie below 4 GiB.
    uint32_t addr(uint32_t offset) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host + offset)); }
    uint32_t* words(uint32_t offset) const { return reinterpret_cast<uint32_t*>(host + offset); }
    // Runs the card until the DMA interrupt and serves it as the chip interrupt would.
    void complete() {
        // The bound keeps a transfer that never finishes from hanging the test.
        for (int k = 0; k < 1000 && !(card->read32(reg::kIrqCause) & reg::kIfDma); ++k)
            card->advance(10000);
        int sr = wrap_Lock(*hal, "wrap_irqThread");
        hals0dma_Isr(*hal);
        wrap_Unlock(*hal, sr);
    }
    uint8_t* host = nullptr;
    hals0dmaList_t list;
};

TEST_F(ChipDmaTest, ByteOrderProbePicksTheSwapMode) {
    for (bool swapped : {false, true}) {
        CardOptions o;
        o.hostMemorySwapped = swapped;
        bringUp(o);
        EXPECT_EQ(hal->dma.hostSwap, swapped ? 3u : 0u);
        EXPECT_EQ(card->read32(reg::kDmaCsr0) & 0xFF, 4u + hal->dma.hostSwap);
    }
}

TEST_F(ChipDmaTest, PackedChipDataUnpacksForEveryFormatAndPhase) {
    bringUp();
    const uint32_t chip = 0x10000;
    for (unsigned fmt : {dma_FMT_8, dma_FMT_10, dma_FMT_12}) {
        const unsigned width = fmt == 0 ? 8 : fmt == 1 ? 10 : 12;
        // Samples in the smallest run of whole words: 2 at 8 bits fill 1 word, 8 at 10 bits fill
        // 5, 4 at 12 bits fill 3.
        const unsigned group = fmt == 0 ? 2 : fmt == 1 ? 8 : 4;
        std::vector<std::pair<int, int>> samples;
        for (int k = 0; k < 200; ++k)
            samples.push_back({(k * 37 + 5) % (1 << width), ((1 << width) - 1 - k * 53 % (1 << width))});
        const auto packed = referencePack(samples, width);
        for (uint32_t k = 0; k < packed.size(); ++k)
            card->chipMemory().write(chip + 4 * k, packed[k]);
        for (unsigned phase = 0; phase < group; ++phase) {
            // One whole group plus the phase, so the skip must drop the group and return the phase
            // as the rest.
            const int32_t skip = static_cast<int32_t>(group + phase), count = 150;
            // Source in two chip segments split inside a packed group.
            const uint32_t splitBytes = 4 * 7;
            // Seven words end 2 words into the second group at 10 bits and 1 word into the third
            // at 12 bits; at 8 bits the cut falls between groups.
            wrapIov_t srcv[] = {{chip, splitBytes}, {chip + splitBytes, 4 * static_cast<uint32_t>(packed.size()) - splitBytes}, {0, 0}};
            wrapIov_t* sp = srcv;
            EXPECT_EQ(hals0dma_Skip(*hal, &sp, fmt, skip, count), phase);
            // Destination in two host pieces, the first not a whole number of 32-byte units.
            std::memset(host + 0x4000, 0xEE, 0x2000);
            // 45 samples of 4 bytes are 180 bytes, five units of 32 and 20 over.
            wrapIov_t dstv[] = {{addr(0x4000), 4 * 45}, {addr(0x5000), 4 * (count - 45)}, {0, 0}};
            hals0dma_Add(*hal, &list, sp, dstv, dma_SPACE_CHIP, dma_SPACE_HOST, fmt, dma_FMT_16, phase);
            hals0dma_Start(*hal, 3, &list, done, nullptr);
            complete();
            ASSERT_EQ(completions, 1) << fmt << "/" << phase;
            completions = 0;
            for (int32_t k = 0; k < count; ++k) {
                uint32_t got = k < 45 ? words(0x4000)[k] : words(0x5000)[k - 45];
                ASSERT_EQ(got, widened(samples[skip + k], width)) << "format " << fmt << " phase " << phase << " sample " << k;
            }
            EXPECT_EQ(words(0x5000)[count - 45], 0xEEEEEEEEu);  // nothing beyond the transfer
        }
    }
}

TEST_F(ChipDmaTest, HostRoundTripWithSwapFlagOnASwappingCard) {
    CardOptions o;
    o.hostMemorySwapped = true;
    bringUp(o);
    for (uint32_t k = 0; k < 64; ++k)
        words(0x4000)[k] = 0x00010000u * k + (k ^ 0x55);
    wrapIov_t src[] = {{addr(0x4000), 256}, {0, 0}};
    wrapIov_t chip[] = {{0x20000, 256}, {0, 0}};
    hals0dma_Add(*hal, &list, src, chip, dma_SPACE_HOST, dma_SPACE_CHIP, dma_FMT_16, dma_FMT_16, 0);
    hals0dma_Start(*hal, 0, &list, done, nullptr);
    complete();
    EXPECT_EQ(card->chipMemory().read(0x20000 + 4 * 9), 0x00090000u + (9 ^ 0x55));  // the card sees host order
    wrapIov_t back[] = {{addr(0x6000), 256}, {0, 0}};
    hals0dma_Add(*hal, &list, chip, back, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, dma_FLAG_SWAP);
    hals0dma_Start(*hal, 1, &list, done, nullptr);
    complete();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(words(0x6000)[9], (uint32_t(9 ^ 0x55) << 16) | 9u);  // I and Q exchanged
}

TEST_F(ChipDmaTest, StuckChannelGivesTheWatchdogReport) {
    bringUp();
    hal->dma.engineDump = recordDump;
    card->setDmaStalled(3, true);
    wrapIov_t src[] = {{0x20000, 64}, {0, 0}};
    wrapIov_t dst[] = {{addr(0x4000), 64}, {0, 0}};
    hals0dma_Add(*hal, &list, src, dst, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0);
    hals0dma_Start(*hal, 3, &list, done, nullptr);
    // Seven calls stay quiet; the eighth reports.
    for (int s = 0; s < 7; ++s)
        hals0dma_Watchdog(*hal);
    EXPECT_TRUE(dumps.empty());
    hals0dma_Watchdog(*hal);
    EXPECT_EQ(dumps, std::vector<std::string>{"DMA WDOG"});
    hals0dma_Show(*hal);
    EXPECT_EQ(count("Chan3 Busy"), 1);
    hal->dma.engineDump = nullptr;
    // Releases the channel so that the transfer can end before the fixture closes the card.
    card->setDmaStalled(3, false);
    complete();
}

TEST_F(ChipDmaTest, WaitReleasesAListWithoutCallback) {
    bringUp();
    wrapIov_t src[] = {{0x20000, 64}, {0, 0}};
    wrapIov_t dst[] = {{addr(0x4000), 64}, {0, 0}};
    hals0dma_Add(*hal, &list, src, dst, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0);
    hals0dma_Start(*hal, 2, &list, nullptr, nullptr);
    EXPECT_TRUE(hals0dma_Busy(*hal, 2));
    // No complete() here: the wait alone must end the transfer and rewind the list.
    hals0dma_Wait(*hal, 1u << 2);
    EXPECT_FALSE(hals0dma_Busy(*hal, 2));
    EXPECT_EQ(list.pDesc, list.pVirtDesc);
    EXPECT_EQ(completions, 0);
}

TEST_F(ChipDmaTest, LengthsSkipsAndShortSources) {
    bringUp();
    // Both lengths round up to a multiple of 32 bytes: 10 samples of 20 bits are 25 bytes, 9 of 4
    // bytes are 36.
    EXPECT_EQ(hals0dma_Len(*hal, 10, dma_FMT_10, dma_SPACE_CHIP), 32u);
    EXPECT_EQ(hals0dma_Len(*hal, 9, dma_FMT_16, dma_SPACE_HOST), 64u);
    wrapIov_t v[] = {{0x1000, 64}, {0, 0}};
    wrapIov_t* p = v;
    // Skipping 3 passes one group of 2 samples, or 4 bytes, and leaves phase 1.
    EXPECT_EQ(hals0dma_Skip(*hal, &p, dma_FMT_8, 3, 4), 1u);
    EXPECT_EQ(p->Addr, 0x1004u);
    EXPECT_EQ(p->Len, 12u);  // phase 1 + 4 samples = 5 samples = 3 words
    wrapIov_t src[] = {{0x20000, 64}, {0, 0}};
    // Wants 4 bytes more than the source holds, so the source runs out first and the driver must
    // report it as fatal.
    wrapIov_t dst[] = {{addr(0x4000), 68}, {0, 0}};
    EXPECT_EQ(fatalOf([&] { hals0dma_Add(*hal, &list, src, dst, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0); }),
              "srcLen > 0 && dstLen > 0");
    EXPECT_EQ(fatalOf([this] { hals0dma_Len(*hal, 0, dma_FMT_8, 0); }), "numSamp > 0");
}

}  // namespace
