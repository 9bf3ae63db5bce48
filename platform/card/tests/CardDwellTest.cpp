// The card renders a dwell by itself when its dwell timer ends, as the blocks were programmed.

#include "platform/card/SimulatedCard.h"

#include "platform/card/CardRegisters.h"
#include "platform/card/DetectorRecords.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/tests/StoredSamples.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kRadioWord = cardreg::kRadioBlock;
constexpr uint32_t kBufAt[3] = {0x10000, 0x100000, 0x180000};
constexpr uint32_t kBufRegs[3] = {cardreg::kBuffer0, cardreg::kBuffer1, cardreg::kBuffer2};

// Sets the synthesizer's divider for a 2.4 GHz frequency the way radio control sends it.
void tune(SimulatedCard& card, uint32_t khz) {
    const uint32_t ratio = static_cast<uint32_t>((uint64_t(khz) * 65536 + 7500) / 15000);
    card.write32(kRadioWord + 9 * 4, 0x10110);
    card.write32(kRadioWord + 11 * 4, ((ratio & 0x0FFF0000) | 0x3000 | (ratio << 28)) * 4);
    card.write32(kRadioWord + 11 * 4, ((ratio & ~2u) | 1) << 16);
}

// One started ping half per buffer.
void startBuffers(SimulatedCard& card) {
    for (int b = 0; b < 3; ++b) {
        card.write32(kBufRegs[b] + 8, kBufAt[b] / 4);
        card.write32(kBufRegs[b] + 12, (kBufAt[b] + 0x40000 - 4) / 4);
        card.write32(kBufRegs[b] + 24, kBufAt[b] / 4);
        card.write32(kBufRegs[b], 3);
    }
}

std::vector<uint32_t> bufferWords(SimulatedCard& card, int b) {
    std::vector<uint32_t> out;
    const uint32_t end = card.read32(kBufRegs[b] + 24) * 4;
    for (uint32_t a = kBufAt[b]; a < end; a += 4)
        out.push_back(card.chipMemory().read(a));
    return out;
}

// The receiver's threshold byte for a level: dB over the receiver's nominal gain.
uint8_t thresholdByte(int dbm) { return static_cast<uint8_t>(dbm + DetectorRecords::kPowerOffset / 128); }

std::shared_ptr<const Scene> testScene() {
    return std::make_shared<const Scene>(SceneParser::parse("seed 7\nnoise -166\n"
                                                            "emitter tone freq=2440 power=-50\n"
                                                            "emitter burst freq=2430 bw=2000 power=-45 duty=30 period=1000\n",
                                                            "card.scene"));
}

class CardDwellTest : public ::testing::Test {
protected:
    void SetUp() override {
        CardOptions o;
        o.virtualClock = true;
        o.virtualTicksPerRead = 0;
        card = std::make_unique<SimulatedCard>(o);
        card->setScene(testScene());
        tune(*card, 2437000);
        startBuffers(*card);
    }
    void programAllBlocks() {
        card->write32(cardreg::kStLevelShift, (static_cast<uint32_t>(-3) & 0x3FF) | 0x3000);
        card->write32(cardreg::kStControl, 0x80480001);
        card->write32(cardreg::kRerControl, 0x8800000A | uint32_t(thresholdByte(-80)) << 8);
        card->write32(cardreg::kPdBins, 247 << 8 | 8);
        card->write32(cardreg::kPdControl, 3);
    }
    std::unique_ptr<SimulatedCard> card;
};

TEST_F(CardDwellTest, RendersTheProgrammedDwellIntoTheBuffersAtTheDwellTimersEnd) {
    programAllBlocks();
    const uint64_t start = card->now();
    card->write32(cardreg::kDwellTimer, 400000);  // 10 ms
    card->advance(399999);
    EXPECT_EQ(card->dwellsRendered(), 0u);  // nothing before the timer ends
    EXPECT_TRUE(bufferWords(*card, 0).empty());
    card->advance(1);
    ASSERT_EQ(card->dwellsRendered(), 1u);
    EXPECT_TRUE(card->read32(cardreg::kIrqCause) & cardreg::kIfDwellEnd);

    // What the chip delivers is the scene rendered for the dwell as programmed.
    SceneDwell d = card->programmedDwell();
    EXPECT_DOUBLE_EQ(d.centreHz, 2437e6);
    EXPECT_DOUBLE_EQ(d.spanHz, 40e6);
    EXPECT_EQ(d.levelShift, -3);
    EXPECT_EQ(d.startTick, start);
    EXPECT_EQ(d.ticks, 400000u);
    EXPECT_NE(d.radioDriftQ7, 0);
    EXPECT_DOUBLE_EQ(d.rerThresholdDbm, -80.0 - d.radioDriftQ7 / 128.0);  // over the radio's gain here
    Scene scene = *testScene();
    SceneRenderer r(scene);
    uint32_t numFft = 0;
    EXPECT_EQ(bufferWords(*card, 0), r.renderStatistics(d, &numFft));
    EXPECT_EQ(card->read32(cardreg::kStFftCounter), numFft);
    EXPECT_EQ(numFft, 1562u);  // 10 ms of 6.4 us FFTs
    EXPECT_EQ(bufferWords(*card, 1), r.renderEvents(d));
    const std::vector<uint32_t> pulses = bufferWords(*card, 2);
    EXPECT_EQ(pulses, r.renderPulses(d));
    // Ten or eleven bursts of 300 us, and the tone cut into seven pieces of at most 255 x 256 ticks.
    EXPECT_GE(pulses.size(), 4u * 17);
    EXPECT_LE(pulses.size(), 4u * 18);
}

TEST_F(CardDwellTest, StatisticsRangesFollowTheirTableAndThresholds) {
    // Two ranges: class 0 over the tone's bins (147 +- 1) at -90 dBm, class 1 over quiet bins at -90 dBm.
    const int32_t shift = -3;
    const uint32_t c = static_cast<uint32_t>(shift + 4 * -90) & 0x3FF;  // threshold in the shift's scale
    card->write32(cardreg::kStLevelShift, (static_cast<uint32_t>(shift) & 0x3FF) | 0x3000);
    card->write32(cardreg::kStThresh01, c | c << 16);
    card->write32(cardreg::kStRanges, 0u << 16 | 148 << 8 | 146);
    card->write32(cardreg::kStRanges + 4, 1u << 16 | 40 << 8 | 30);
    card->write32(cardreg::kStControl, 0x80480001 + 4 * 2);
    card->write32(cardreg::kDwellTimer, 40000);
    card->advance(40000);
    const SceneDwell d = card->programmedDwell();
    ASSERT_EQ(d.ranges.size(), 2u);
    EXPECT_EQ(d.ranges[0].firstBin, 146);
    EXPECT_EQ(d.ranges[0].lastBin, 148);
    EXPECT_DOUBLE_EQ(d.ranges[1].thresholdDbm, -90.0);
    const std::vector<uint32_t> st = bufferWords(*card, 0);
    ASSERT_EQ(st.size(), 466u + 2 * 2);  // one record of 156 FFTs with its two ranges
    const uint32_t nFft = st[1] & 0x7FF;
    EXPECT_EQ(nFft, 156u);
    EXPECT_EQ(st[466] >> 21, nFft);  // the tone's range is over its threshold in every FFT
    EXPECT_EQ(st[468] >> 21, 0u);    // the quiet range never
}

TEST_F(CardDwellTest, OnlyRunningBlocksGetDataAndACardWithoutASceneGetsNone) {
    card->write32(cardreg::kStControl, 0x80480001);
    card->write32(cardreg::kDwellTimer, 40000);
    card->advance(40000);
    EXPECT_FALSE(bufferWords(*card, 0).empty());
    EXPECT_TRUE(bufferWords(*card, 1).empty());  // RER and PD not started
    EXPECT_TRUE(bufferWords(*card, 2).empty());

    card->setScene(nullptr);
    const size_t before = bufferWords(*card, 0).size();
    card->write32(cardreg::kDwellTimer, 40000);
    card->advance(40000);
    EXPECT_EQ(bufferWords(*card, 0).size(), before);
    EXPECT_EQ(card->dwellsRendered(), 1u);
}

TEST_F(CardDwellTest, DecimationGainAndThresholdComeFromTheirRegisters) {
    struct Case {
        uint32_t dfControl;
        uint32_t gainControl;
        uint8_t rerThresh;
        uint32_t decimation;
        double spanHz;
        int32_t gainWord;
        double thresholdDbm;
    };
    const Case cases[] = {
        // The threshold does not move with the gain index: it is over the radio's gain at the
        // frequency (nominal here; its drift is taken off below).
        {0, 0, 0x7F, 1, 40e6, 0, 127.0 - 56},                                         // filter off, automatic gain
        {((0x600000u + 3) << 4) | 1, 0x580 | 60, static_cast<uint8_t>(-20), 4, 10e6, 60 * 128, -76.0},  // filter 3
        {((0x600000u + 5) << 4), 0x580 | 30, 0, 1, 40e6, 30 * 128, -56.0},           // loaded but not started
        {((0x600000u + 1) << 4) | 1, 0xA00, 10, 2, 20e6, 0, -46.0},                   // gain loop held
    };
    for (const Case& c : cases) {
        card->write32(cardreg::kDfControl, c.dfControl);
        card->write32(kRadioWord + 41 * 4, c.gainControl);
        card->write32(cardreg::kRerControl, 0x8800000A | uint32_t(c.rerThresh) << 8);
        const SceneDwell d = card->programmedDwell();
        EXPECT_EQ(d.decimation, c.decimation) << std::hex << c.dfControl;
        EXPECT_DOUBLE_EQ(d.spanHz, c.spanHz) << std::hex << c.dfControl;
        EXPECT_EQ(d.gainWord, c.gainWord) << std::hex << c.gainControl;
        EXPECT_DOUBLE_EQ(d.rerThresholdDbm, c.thresholdDbm - d.radioDriftQ7 / 128.0) << int(c.rerThresh);
    }
}

TEST_F(CardDwellTest, ASnapshotCaptureHoldsTheDwellsSamplesAndARingTheNewest) {
    // Channel A at 12 bits: a block of 32,768 words (no wrap) and one of 8,192 words (wraps).
    struct Case {
        uint32_t words;
        bool wrapped;
    };
    for (const Case& c : {Case{32768, false}, Case{8192, true}}) {
        SCOPED_TRACE(c.words);
        const uint32_t at = 0x800000;
        card->write32(cardreg::kSbChannel[0] + 8, at / 4);
        card->write32(cardreg::kSbChannel[0] + 0xC, (at + c.words * 4 - 4) / 4);
        card->write32(cardreg::kSbChannel[0] + 0x18, at / 4);
        card->write32(cardreg::kSbChannel[0], 1);
        card->write32(cardreg::kSbControl, 0x8003 | 0x60);
        card->write32(cardreg::kSbControl, 0x8003 | 0x60 | 8);
        EXPECT_EQ(card->read32(cardreg::kSbChannel[0]) & 2, 2u);  // busy capturing
        card->write32(cardreg::kDwellTimer, 40000);  // 1 ms: 40,000 samples
        card->advance(40000);
        EXPECT_EQ(card->read32(cardreg::kSbControl) & 9, 1u);  // done
        EXPECT_EQ(card->read32(cardreg::kSbStatus) & 0x0FFF0000, 0x040C0000u);
        EXPECT_EQ(card->read32(cardreg::kSbChannel[0]) & 2, 0u);  // idle
        EXPECT_EQ((card->read32(cardreg::kSbChannel[0]) & 0x10000) != 0, c.wrapped);
        const uint32_t cur = card->read32(cardreg::kSbChannel[0] + 0x18) * 4 - at;
        const uint32_t capacity = c.words / 3 * 4;  // 12-bit: four samples in three words
        const uint32_t oldest = c.wrapped ? 40000 - capacity : 0;
        EXPECT_EQ(cur, c.wrapped ? (40000 % capacity) / 4 * 12 : 30000u * 4);
        EXPECT_EQ(card->read32(cardreg::kSbWritePos) & 0x1F, (cur / 4) & 0x1F);

        // The samples are the scene's: the oldest at the write position, in time order round the ring.
        Scene scene = *testScene();
        const std::vector<IqSample> want = asStored(SceneRenderer(scene).renderIq(card->programmedDwell(), oldest, 40000 - oldest), 2);
        SampleCodec codec(2);
        const uint32_t from = c.wrapped ? cur : 0, ringBytes = capacity / 4 * 12;
        std::vector<IqSample> got;
        for (uint32_t k = 0; got.size() < want.size(); ++k) {
            codec.pushWord(card->chipMemory().read(at + (from + 4 * k) % ringBytes));
            while (codec.canPop())
                got.push_back(codec.pop());
        }
        ASSERT_EQ(got.size(), want.size());
        int differ = 0;
        for (size_t k = 0; k < want.size(); ++k)
            differ += got[k].i != want[k].i || got[k].q != want[k].q;
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(CardDwellTest, ATriggeredCaptureEndsItsSamplesAfterTheReceiversFirstLevelOverTheThreshold) {
    // A burst of 200 us every millisecond, starting 500 us into each: the dwell starts on a
    // millisecond, so receiver A first reports it 20,000 ticks (samples) in, and again 40,000
    // ticks later. A pre-trigger ring takes the trigger only once it holds what comes before it.
    card->setScene(std::make_shared<const Scene>(SceneParser::parse(
        "seed 3\nnoise -166\nemitter burst freq=2437 bw=2000 power=-45 duty=20 period=1000 offset=500\n", "t.scene")));
    struct Case {
        const char* what;
        uint32_t control;  // trigger mode, 12-bit channel A
        int8_t thresholdDbm;
        bool fires;
        uint32_t words;      // the block's size
        uint32_t triggerAt;  // ticks into the dwell
    } cases[] = {
        {"post-trigger", 0x801 | 0x60, -80, true, 8192, 20000},
        {"pre-trigger ring", 0x803 | 0x60, -80, true, 8192, 20000},
        {"pre-trigger ring not yet full at the first burst", 0x803 | 0x60, -80, true, 24576, 60000},
        {"nothing over the threshold", 0x803 | 0x60, -30, false, 8192, 20000},
    };
    const uint32_t at = 0x800000, trigPos = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t words = c.words, capacity = words / 3 * 4 / 4 * 4;  // whole groups of four 12-bit samples
        card->advance(40000 - card->now() % 40000);
        const uint64_t start = card->now();
        card->write32(cardreg::kSbChannel[0] + 8, at / 4);
        card->write32(cardreg::kSbChannel[0] + 0xC, (at + words * 4 - 4) / 4);
        card->write32(cardreg::kSbChannel[0] + 0x18, at / 4);
        card->write32(cardreg::kSbChannel[0], 1);
        card->write32(cardreg::kSbTrigPos, trigPos);
        card->write32(cardreg::kSbControl, c.control);
        card->write32(cardreg::kSbControl, c.control | 8);
        card->write32(cardreg::kDwellTimer, 400000);
        card->write32(cardreg::kRerControl, 0x8800000A | uint32_t(thresholdByte(c.thresholdDbm)) << 8);
        card->advance(c.triggerAt + trigPos - 1);
        EXPECT_EQ(card->read32(cardreg::kIrqCause) & cardreg::kIfSbTrigger, 0u) << "before the capture's end";
        card->advance(1);
        if (!c.fires) {
            card->advance(400000);
            EXPECT_EQ(card->read32(cardreg::kIrqCause) & cardreg::kIfSbTrigger, 0u);
            EXPECT_EQ(card->read32(cardreg::kSbControl) & 9, 9u) << "still waiting at the dwell's end";
            EXPECT_EQ(card->read32(cardreg::kSbStatus) & 0x0FFF0000, 0u);
            card->write32(cardreg::kSbControl, 0x10);
            continue;
        }
        ASSERT_NE(card->read32(cardreg::kIrqCause) & cardreg::kIfSbTrigger, 0u);
        EXPECT_EQ(card->read32(cardreg::kSbControl) & 9, 1u);
        EXPECT_EQ(card->read32(cardreg::kSbStatus) & 0x0FFF0000, cardreg::kSbStatusTriggered);
        EXPECT_EQ(card->read32(cardreg::kSbTimeStamp), static_cast<uint32_t>(start + c.triggerAt));
        // Post-trigger: the samples from the trigger on; pre-trigger: the ring's newest.
        const bool ring = c.control & cardreg::kSbCtrlPreTrigger;
        const uint32_t end = c.triggerAt + trigPos, oldest = ring ? end - capacity : c.triggerAt;
        EXPECT_EQ((card->read32(cardreg::kSbChannel[0]) & 0x10000) != 0, ring);
        const uint32_t cur = card->read32(cardreg::kSbChannel[0] + 0x18) * 4 - at;
        const std::vector<IqSample> want =
            asStored(SceneRenderer(*card->scene()).renderIq(card->programmedDwell(), oldest, end - oldest), 2);
        SampleCodec codec(2);
        const uint32_t from = ring ? cur : 0, ringBytes = capacity / 4 * 12;
        std::vector<IqSample> got;
        for (uint32_t k = 0; got.size() < want.size(); ++k) {
            codec.pushWord(card->chipMemory().read(at + (from + 4 * k) % ringBytes));
            while (codec.canPop())
                got.push_back(codec.pop());
        }
        int differ = 0;
        for (size_t k = 0; k < want.size(); ++k)
            differ += got[k].i != want[k].i || got[k].q != want[k].q;
        EXPECT_EQ(differ, 0);
        // The burst begins at the trigger: quiet before it, strong after.
        auto power = [&](size_t from, size_t n) {
            double p = 0;
            for (size_t k = from; k < from + n; ++k)
                p += double(got[k].i) * got[k].i + double(got[k].q) * got[k].q;
            return p / n;
        };
        const size_t t = c.triggerAt - oldest;
        if (ring)
            EXPECT_GT(power(t + 50, 500), 100 * power(t - 550, 500));
        EXPECT_GT(power(t + 50, 500), 1e5);
        card->write32(cardreg::kSbControl, 0x10);
        EXPECT_EQ(card->read32(cardreg::kIrqCause) & cardreg::kIfSbTrigger, 0u) << "cleared by the control's bit 4";
        card->write32(cardreg::kDwellTimer, 0);
    }
}

TEST_F(CardDwellTest, SnapshotSamplesAreThereWhenTheMemoryWindowReadsThem) {
    // Two dwells capture into the same block; the window then reads the second dwell's samples.
    const uint32_t at = 0x900000, words = 16384;
    SceneDwell second;
    for (int dwell = 0; dwell < 2; ++dwell) {
        card->write32(cardreg::kSbChannel[0] + 8, at / 4);
        card->write32(cardreg::kSbChannel[0] + 0xC, (at + words * 4 - 4) / 4);
        card->write32(cardreg::kSbChannel[0] + 0x18, at / 4);
        card->write32(cardreg::kSbChannel[0], 1);
        card->write32(cardreg::kSbControl, 0x8003 | 0x20);  // 8-bit
        card->write32(cardreg::kSbControl, 0x8003 | 0x20 | 8);
        card->write32(cardreg::kDwellTimer, 20000);
        card->advance(20000);
        second = card->programmedDwell();
    }
    Scene scene = *testScene();
    const std::vector<IqSample> want = asStored(SceneRenderer(scene).renderIq(second, 0, 20000), 0);
    card->write32(cardreg::kMemPage, at / 4 / cardreg::kMemWindowWords);
    const uint32_t w0 = card->read32(cardreg::kMemWindow + (at / 4 % cardreg::kMemWindowWords) * 4);
    SampleCodec codec(0);
    codec.pushWord(w0);
    for (int k = 0; k < 2; ++k) {
        const IqSample got = codec.pop();
        EXPECT_EQ(got.i, want[k].i) << k;
        EXPECT_EQ(got.q, want[k].q) << k;
    }
}

TEST_F(CardDwellTest, ANewerCaptureOverPartOfAnOlderOneLeavesTheRestOfTheOlderSamples) {
    // Dwell 1 fills a block at 8 bits; dwell 2's block starts inside it. Only what is read
    // through the window is rendered, chunk by chunk, and each part holds its own dwell's samples.
    const uint32_t at = 0xA00000, words = 20000, second = at + 48000;
    SceneDwell dwells[2];
    for (int k = 0; k < 2; ++k) {
        const uint32_t start = k == 0 ? at : second;
        card->write32(cardreg::kSbChannel[0] + 8, start / 4);
        card->write32(cardreg::kSbChannel[0] + 0xC, (start + words * 4 - 4) / 4);
        card->write32(cardreg::kSbChannel[0] + 0x18, start / 4);
        card->write32(cardreg::kSbChannel[0], 1);
        card->write32(cardreg::kSbControl, 0x8003 | 0x20);
        card->write32(cardreg::kSbControl, 0x8003 | 0x20 | 8);
        card->write32(cardreg::kDwellTimer, 36000);  // 36,000 samples: 18,000 words, no wrap
        card->advance(36000);
        dwells[k] = card->programmedDwell();
    }
    Scene scene = *testScene();
    const std::vector<IqSample> one = asStored(SceneRenderer(scene).renderIq(dwells[0], 0, 36000), 0);
    const std::vector<IqSample> two = asStored(SceneRenderer(scene).renderIq(dwells[1], 0, 36000), 0);
    auto windowWord = [&](uint32_t address) {
        card->write32(cardreg::kMemPage, address / 4 / cardreg::kMemWindowWords);
        return card->read32(cardreg::kMemWindow + (address / 4 % cardreg::kMemWindowWords) * 4);
    };
    // Words of the first block before the second, and of the second, each two samples.
    auto expectWords = [&](uint32_t block, std::initializer_list<uint32_t> wordIndices, const std::vector<IqSample>& want) {
        for (uint32_t word : wordIndices) {
            SampleCodec codec(0);
            codec.pushWord(windowWord(block + 4 * word));
            for (int k = 0; k < 2; ++k) {
                const IqSample got = codec.pop(), w = want[2 * word + k];
                EXPECT_EQ(got.i, w.i) << word;
                EXPECT_EQ(got.q, w.q) << word;
            }
        }
    };
    expectWords(at, {0u, 5000u, 11999u}, one);
    expectWords(second, {0u, 9000u, 17999u}, two);
}

TEST_F(CardDwellTest, AHostWriteInsideASampleGroupKeepsItsWordAndTheGroupsOtherWordsTheirSamples) {
    // 12 bits: four samples in three words. The host writes the middle word of group 100 before
    // anything is read; what is filled around it must stop and start inside that group.
    const uint32_t at = 0xB00000, words = 32768, written = 100 * 3 + 1;
    card->write32(cardreg::kSbChannel[0] + 8, at / 4);
    card->write32(cardreg::kSbChannel[0] + 0xC, (at + words * 4 - 4) / 4);
    card->write32(cardreg::kSbChannel[0] + 0x18, at / 4);
    card->write32(cardreg::kSbChannel[0], 1);
    card->write32(cardreg::kSbControl, 0x8003 | 0x60);
    card->write32(cardreg::kSbControl, 0x8003 | 0x60 | 8);
    card->write32(cardreg::kDwellTimer, 36000);
    card->advance(36000);
    const std::vector<IqSample> samples = asStored(SceneRenderer(*testScene()).renderIq(card->programmedDwell(), 0, 36000), 2);
    std::vector<uint32_t> want(SampleCodec::wordsFor(36000, 2) + 1);
    want.resize(SampleCodec(2).putRun(samples.data(), 36000, want.data()));
    auto window = [&](uint32_t word) {
        card->write32(cardreg::kMemPage, (at / 4 + word) / cardreg::kMemWindowWords);
        return cardreg::kMemWindow + ((at / 4 + word) % cardreg::kMemWindowWords) * 4;
    };
    card->write32(window(written), 0xDEADBEEF);
    for (uint32_t word : {0u, written - 2, written - 1, written + 1, written + 2, 340u, 5000u})
        EXPECT_EQ(card->read32(window(word)), want[word]) << word;
    EXPECT_EQ(card->read32(window(written)), 0xDEADBEEFu);
    // Settled whole, every other word is the capture's.
    int differ = 0;
    for (uint32_t word = 0; word < want.size(); ++word)
        differ += word != written && card->chipMemory().read(at + 4 * word) != want[word];
    EXPECT_EQ(differ, 0);
}

TEST_F(CardDwellTest, HostShortOfHalvesHoldsTheDwellsEndUntilItSuppliesOneOrTheWaitEnds) {
    constexpr uint32_t kPing = 0x200000, kPong = 0x210000, kHalfWords = 16;
    const uint32_t regs = kBufRegs[2];
    for (const bool hostSupplies : {true, false}) {
        SCOPED_TRACE(hostSupplies ? "the host supplies the next half" : "the host supplies nothing");
        SetUp();
        programAllBlocks();
        // The pulse detector gets one small half: the dwell's records need more than it holds.
        card->write32(regs + 8, kPing / 4);
        card->write32(regs + 12, (kPing + 4 * kHalfWords - 4) / 4);
        card->write32(regs + 24, kPing / 4);
        card->write32(regs, 3);
        card->write32(cardreg::kDwellTimer, 400000);  // 10 ms
        card->advance(400000);
        ASSERT_EQ(card->dwellsRendered(), 1u);
        const std::vector<uint32_t> pulses = SceneRenderer(*testScene()).renderPulses(card->programmedDwell());
        ASSERT_GT(pulses.size(), kHalfWords);
        // The full half is the host's; the rest waits, and so does the dwell's end.
        EXPECT_EQ(card->read32(cardreg::kIrqCause) & (cardreg::kIfDwellEnd | cardreg::kIfBuffer2), cardreg::kIfBuffer2);
        EXPECT_EQ(card->read32(regs) & cardreg::kBufCtrlOverrun, 0u);
        card->advance(400000);
        EXPECT_EQ(card->read32(cardreg::kIrqCause) & cardreg::kIfDwellEnd, 0u);  // a late host is waited for
        card->write32(regs + 4, 4);  // the full half is taken
        if (hostSupplies) {
            card->write32(regs + 16, kPong / 4);
            card->write32(regs + 20, (kPong + 0x10000 - 4) / 4);
        } else {
            card->advance(40'000'000);  // a second: no host is waited for that long
        }
        EXPECT_EQ(card->read32(cardreg::kIrqCause) & cardreg::kIfDwellEnd, cardreg::kIfDwellEnd);
        EXPECT_EQ(card->read32(regs) & cardreg::kBufCtrlOverrun, hostSupplies ? 0u : cardreg::kBufCtrlOverrun);
        std::vector<uint32_t> stored;
        for (uint32_t k = 0; k < kHalfWords; ++k)
            stored.push_back(card->chipMemory().read(kPing + 4 * k));
        if (hostSupplies) {
            for (uint32_t k = kHalfWords; k < pulses.size(); ++k)
                stored.push_back(card->chipMemory().read(kPong + 4 * (k - kHalfWords)));
            EXPECT_EQ(card->read32(regs + 24) * 4, kPong + 4 * (pulses.size() - kHalfWords));
        }
        EXPECT_EQ(stored, std::vector<uint32_t>(pulses.begin(), pulses.begin() + stored.size()));
    }
}

TEST(CardDwellRealTimeTest, TheDwellIsRenderedOnTheRealTimeClockToo) {
    SimulatedCard card;  // real-time clock
    card.setScene(testScene());
    tune(card, 2437000);
    startBuffers(card);
    card.write32(cardreg::kIrqEnable, 0x7CF);
    card.write32(cardreg::kIrqControl, 2);
    card.write32(cardreg::kStControl, 0x80480001);
    card.write32(cardreg::kDwellTimer, 40000);  // 1 ms
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        if (card.waitInterrupt(std::chrono::milliseconds(100)))
            ended = (card.read32(cardreg::kIrqCause) & cardreg::kIfDwellEnd) != 0;
        card.write32(cardreg::kIrqControl, 2);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(card.dwellsRendered(), 1u);
    EXPECT_EQ(card.read32(cardreg::kStFftCounter), 156u);  // 1 ms of 6.4 us FFTs
    EXPECT_FALSE(bufferWords(card, 0).empty());
}

}  // namespace
