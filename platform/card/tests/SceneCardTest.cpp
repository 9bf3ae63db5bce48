/*
 * Drives SceneCard on a SimulatedCard. One test programs capture buffers through registers,
 * renders a single dwell and compares the returned counts with registers and chip memory; the
 * other loads a faulty scene through KESTRANE_SCENE and then loads again without it. The registers
 * have to be programmed before renderDwell, because they decide where the records land.
 */
#include "platform/card/SceneCard.h"

#include "platform/card/CardRegisters.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace platform;

TEST(SceneCardTest, DwellDataLandsInTheBuffersWithTheProgrammedShift) {
    CardOptions o;
    o.virtualClock = true;
    SimulatedCard card(o);
    // Buffers 0 and 1: one ping half each, started.
    const uint32_t st = 0x10000, rer = 0x100000;
    for (auto [reg, at] : {std::pair{cardreg::kBuffer0, st}, std::pair{cardreg::kBuffer1, rer}}) {
        // The address registers count 32-bit words, hence the division by 4, and the end register
        // names the last word of the 0x40000-byte half, not the one after it.
        card.write32(reg + 8, at / 4);
        card.write32(reg + 12, (at + 0x40000 - 4) / 4);
        card.write32(reg + 24, at / 4);
        card.write32(reg, 3);
    }
    card.write32(0x944, (static_cast<uint32_t>(-3) & 0x3FF) | 0x3000);
    Scene scene = SceneParser::parse("seed 2\nemitter tone freq=2437 power=-50\n"
                                     "emitter burst freq=2440 bw=1000 power=-60 duty=50 period=1000\n",
                                     "s");
    SceneCard sc(card, scene);
    SceneDwell d;
    d.ticks = 40000;  // 1 ms
    SceneCard::Produced p = sc.renderDwell(d);
    // 40000 ticks at 512 ticks per FFT give 78.125; the unfinished FFT is not counted.
    EXPECT_EQ(p.numFft, 78u);  // 1 ms of 12.8 us FFTs
    EXPECT_EQ(card.read32(0x950), 78u);
    EXPECT_EQ(p.statisticsWords, 466u);
    EXPECT_GT(p.eventWords, 4u);
    // The record's level value is the programmed shift (-3), its nFFT the counter.
    uint32_t w1 = card.chipMemory().read(st + 4);
    EXPECT_EQ((w1 >> 20) & 0x3FF, static_cast<uint32_t>(-3) & 0x3FF);
    EXPECT_EQ(w1 & 0x7FF, 78u);
    EXPECT_EQ(card.chipMemory().read(rer) & 0x80000000u, 0x80000000u);
}

TEST(SceneCardTest, ABadSceneIsReportedAndTheCardRunsOnNoise) {
    std::string path = ::testing::TempDir() + "/scene_card_bad.scene";
    std::ofstream(path) << "noise -170\n\nemitter radar freq=5500 power=loud\n";
    setenv("KESTRANE_SCENE", path.c_str(), 1);
    std::string error;
    Scene s = SceneCard::loadOrReport(&error);
    unsetenv("KESTRANE_SCENE");
    EXPECT_EQ(error, path + ":3: 'power' needs a number, got 'loud'");
    EXPECT_TRUE(s.emitters.empty());
    // The string still holds the first message here, so the check below also proves that a good
    // load clears it.
    s = SceneCard::loadOrReport(&error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(s.emitters.empty());
}
