/*
 * Tests the wrapper's gain stepping, antenna choice, LED blinking and release of free chip memory,
 * and the mapping of host buffers for the card's DMA, on a simulated card. The gain and LED tests
 * set the fields of hal->wrap by hand, call one function and read the fields or the card back. The
 * mapping tests use a second fixture, which first brings the card up again to have its DMA memory.
 */
#include "sensor/src/hal/wrap.h"

#include "ChipFixture.h"
#include "sensor/src/hal/smc0_pool.h"

namespace {

using namespace chipfixture;
using WrapTest = ChipFixture;

// Levels on both sides of a rounding step: -64 gives (-64 - 64) / 128 = -1, so 55, while 63 gives
// 127 / 128 = 0, so 56. The returned index stays unclamped; only gainIndex is held between 0 and
// gainEnd.
TEST_F(WrapTest, GainIndexRoundsAndClamps) {
    struct Case {
        int level;
        int16_t end;
        int result;
        int16_t current;
    } cases[] = {{-7200, 30, 0, 0}, {-7300, 30, -1, 0}, {640, 30, 61, 30}, {640, 90, 61, 61}, {-64, 90, 55, 55},
                 {63, 90, 56, 56}, {64, 90, 57, 57}};
    for (const auto& c : cases) {
        hal->wrap.gainEnd = c.end;
        EXPECT_EQ(wrap_GainIndex(*hal, c.level), c.result) << c.level;
        EXPECT_EQ(hal->wrap.gainIndex, c.current) << c.level;
    }
}

TEST_F(WrapTest, GainStepKeepsTheGainErrorAndStepsTheIndex) {
    hal->wrap.gainStart = -1;
    wrap_GainStep(*hal, -21, 70);
    EXPECT_EQ(hal->wrap.gainIndex, -1);  // automatic
    EXPECT_EQ(hal->wrap.gainEnd, 70);
    EXPECT_EQ(wrap_LastGainErr(*hal), -21);
    hal->wrap.gainStart = 10;
    hal->wrap.gainEnd = 12;
    // The automatic call above left gainIndex at -1, which is below gainStart, so the first step
    // lands on 10.
    const int16_t steps[] = {10, 11, 12, 10};  // from outside the steps to the start, then around past the end
    for (int16_t want : steps) {
        wrap_GainStep(*hal, -22, 70);
        EXPECT_EQ(hal->wrap.gainIndex, want);
    }
    EXPECT_EQ(hal->wrap.gainEnd, 12);  // a stepped gain keeps its own end
    EXPECT_EQ(wrap_LastGainErr(*hal), -22);
    hal->wrap.gainStart = -1;
}

TEST_F(WrapTest, FreeChipMemoryGoesBackAndBlocksInUseKeepTheirWords) {
    auto& w = hal->wrap;
    smc0poolV_create(*hal, &w.L0_ZUrN, 0, 0x100000, 8, 0, "L0_ZUrN");
    smc0poolV_create(*hal, &w.L2_ZUrN, 0x100000, 0x40000, 8, 0, "L2_ZUrN");
    smc0blk_t* freed = smc0poolV_alloc(&w.L0_ZUrN, 7, 0x3000, 0xFFF);
    smc0blk_t* held = smc0poolV_alloc(&w.L0_ZUrN, 7, 0x5000, 0xFFF);
    smc0blk_t* heldL2 = smc0poolV_alloc(&w.L2_ZUrN, 7, 0x1000, 0xFFF);
    ASSERT_TRUE(freed && held && heldL2);
    auto& mem = card->chipMemory();
    // With bit 0 set, even address 0 holds a nonzero word, so a word that reads zero after the
    // release cannot pass for a kept one.
    for (uint32_t a = 0; a < 0x180000; a += 4)
        mem.write(a, a | 1);
    smc0poolV_free(freed);
    wrap_ReleaseFreeChipMemory(*hal);
    auto kept = [&](uint32_t a) { return mem.read(a) == (a | 1); };
    for (uint32_t a : {0x0u, 0x2FFCu, 0x8000u, 0xFFFFCu, 0x101000u, 0x13FFFCu})
        EXPECT_FALSE(kept(a)) << std::hex << a;  // free in a pool
    // The two pools end at 0x140000, so the last two addresses belong to neither and must be left
    // alone.
    for (uint32_t a : {held->Addr, held->Addr + held->Size - 4, heldL2->Addr, 0x140000u, 0x17FFFCu})
        EXPECT_TRUE(kept(a)) << std::hex << a;  // in a block, or in no pool
    smc0poolV_free(held);
    smc0poolV_free(heldL2);
}

TEST_F(WrapTest, AntennaSelect) {
    // Mask 0x05 has antennas 0 and 2. Request 1 is missing and the search goes up to 2; request 3
    // has nothing above it and starts again from 0.
    EXPECT_EQ(wrap_AntennaSelect(0x05, 1), 2);
    EXPECT_EQ(wrap_AntennaSelect(0x05, 3), 0);
    EXPECT_EQ(wrap_AntennaSelect(0x05, 2), 2);
    EXPECT_EQ(wrap_AntennaSelect(0x00, 1), 0);
    EXPECT_EQ(wrap_AntennaSelect(0x0A, 0x81), 0x81);  // pair request
    EXPECT_EQ(wrap_AntennaSelect(0x05, 0x82), 0x82);
    EXPECT_EQ(wrap_AntennaSelect(0x05, 0x84), 0);
}

// LED codes seen over `ticks` LED periods.
std::vector<int> ledTrace(halCtx_t& hal, SimulatedCard& card, int ticks) {
    std::vector<int> codes;
    // Card clock ticks, 40 to the microsecond: each advance lets the LED timer fall due once.
    const uint64_t period = 40ull * 66666;
    for (int k = 0; k < ticks; ++k) {
        card.advance(period);
        // Timers are processed under the engine lock, as on the interrupt thread.
        int sr = wrap_Lock(hal, "wrap_irqThread");
        if (card.read32(reg::kIrqCause) & reg::kIfTimer)
            hals0tmr_Process(hal);
        wrap_Unlock(hal, sr);
        codes.push_back(card.ledCode());
    }
    return codes;
}

TEST_F(WrapTest, IdleLedBlinksOnceInFifteenTicks) {
    hal->wrap.ledPattern = 0;
    hal->wrap.ledActivity = 0;
    hal->wrap.ledWarning = 0;
    wrap_LedStart(*hal);
    auto codes = ledTrace(*hal, *card, 30);
    std::vector<int> on;
    for (int k = 0; k < 30; ++k)
        if (codes[k] != 0)
            on.push_back(k);
    // The idle pattern 0x00004000 has only bit 14 set, so it lights on its fifteenth tick, is then
    // used up and is loaded again.
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[1] - on[0], 15);
    EXPECT_EQ(codes[on[0]], 3);
}

TEST_F(WrapTest, BusyLedTogglesEveryTickInTheWarningColour) {
    hal->wrap.ledPattern = 0;
    // Bit 7 is the highest activity bit and picks the last pattern, 0x2AAAAAAA, whose bits
    // alternate.
    hal->wrap.ledActivity = 0x80;
    hal->wrap.ledWarning = 1;
    wrap_LedStart(*hal);
    auto codes = ledTrace(*hal, *card, 8);
    for (int k = 1; k < 8; ++k)
        EXPECT_NE(codes[k] == 0, codes[k - 1] == 0) << k;
    EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), 1);
}

class WrapDmaTest : public ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        zurnClose(*hal);
        zurnBringUp(*hal);
        // The register access is fetched again because the close and bring-up replaced the one the
        // base fixture had set.
        hal->regs = zurnRegs(*hal);
        base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hal->zurn.pDmaHostMem));
    }
    uint32_t base = 0;
};

TEST_F(WrapDmaTest, MapsHostBuffersToSegments) {
    wrapIov_t bufs[] = {{base + 0x1000, 0x200}, {base + 0x5000, 0x40}, {0, 0}};
    wrapIov_t segs[4];
    hals0dma_Map(*hal, bufs, segs, 4, 1);
    EXPECT_EQ(segs[0].Len, 0x200u);
    EXPECT_EQ(segs[1].Len, 0x40u);
    EXPECT_EQ(segs[1].Addr - segs[0].Addr, 0x4000u);
    // A zero length ends the segment list, just as {0, 0} ends the buffer list.
    EXPECT_EQ(segs[2].Len, 0u);
    EXPECT_EQ(card->dmaHostPointer(segs[0].Addr, 4), reinterpret_cast<uint8_t*>(hal->zurn.pDmaHostMem) + 0x1000);
}

TEST_F(WrapDmaTest, MappingFaultsStop) {
    wrapIov_t segs[300];
    wrapIov_t two[] = {{base, 4}, {base + 8, 4}, {0, 0}};
    // Two segments do not fit a list of two: the count must stay below the maximum, which leaves
    // room for the end entry.
    EXPECT_EQ(fatalOf([&] { hals0dma_Map(*hal, two, segs, 2, 1); }), "rc < maxPhysVec");
    wrapIov_t outside[] = {{base - 0x1000, 4}, {0, 0}};
    EXPECT_EQ(fatalOf([&] { hals0dma_Map(*hal, outside, segs, 4, 1); }), "rc == 0");
    // 257 buffers and the end entry: the limit on buffers stops this although the segment list has
    // room for 300.
    std::vector<wrapIov_t> many(258, wrapIov_t{base, 4});
    many.back() = {0, 0};
    EXPECT_EQ(fatalOf([&] { hals0dma_Map(*hal, many.data(), segs, 300, 1); }), "--rc >= 0");
}

}  // namespace
