/*
 * Drives the chip blocks on the fixture's card and checks the registers, dwell fields and
 * environment calls that result. SetUp gives the blocks an environment whose calls record into
 * file-level variables, then builds a radio, schedule and dwell that the tests alter before they
 * call a block. Where a test needs a certain end state it writes the card's registers by hand, and
 * fatalOf yields the text of a failed check. The schedule limits are tested apart, on a bare chip
 * layer without the fixture.
 */
#include "sensor/src/blocks/hals0_blocks.h"

#include <deque>
#include <vector>

#include "sensor/src/hal/tests/ChipFixture.h"

namespace {

using chipfixture::ChipFixture;

// A deque, because the alloc hook hands out pointers to its elements and push_back must not move
// the earlier ones.
std::deque<halsBlk_t> blocks;
// These records live at file level since the hooks that fill them are plain function pointers,
// whose lambdas cannot capture the fixture.
std::vector<uint32_t> allocated;
std::vector<std::pair<int, bool>> collected;
int freed = 0;

halsBlk_t block(uint32_t addr, uint32_t bytes) {
    halsBlk_t b{};
    b.Addr = addr;
    b.Size = bytes;
    return b;
}
uint32_t trimmedTo = 0;

const halsDf_t kDf2 = {2, -385, 100, {1, 2, 3, 4, 5, 6, 7, 8}, 9};
halsWin_t kWin = {0, 0, {}};
// The built-in window tables (the fixture's blocks use kWin instead).
const auto& kBuiltIn = hals_win;

class BlocksTest : public ChipFixture {
protected:
    // The file-level records outlive a test, so they are cleared here; otherwise counts such as
    // freed would carry over from the test before.
    void SetUp() override {
        ChipFixture::SetUp();
        blocks.clear();
        allocated.clear();
        collected.clear();
        freed = 0;
        trimmedTo = 0;
        halsBlocksEnv_t env;
        env.alloc = [](uint32_t bytes) {
            allocated.push_back(bytes);
            // Each block gets its own address, the first at 0x100000 and the next at 0x200000, so
            // register checks can tell channels apart.
            blocks.push_back(block(0x100000u * static_cast<uint32_t>(blocks.size() + 1), bytes));
            return &blocks.back();
        };
        env.free = [](halsBlk_t*) { ++freed; };
        env.trim = [](halsBlk_t*, uint32_t n) { trimmedTo = n; };
        env.collect = [](halCtx_t&, halsDwell_t*, int b, bool keep) { collected.push_back({b, keep}); };
        b = hals_BlocksCreate(*hal, env);
        // With the all-zero table in each slot, the window's level corrections drop out of the
        // expected analyser values.
        for (auto& w : b->win)
            w = &kWin;
        radio = {1, 1, 1, {}};
        radio.Df[2] = &kDf2;
        sched = {1, {400000}, 1000, 0, 0, 0, nullptr, 0, 0, 0, 0};
        dwell = {};
        dwell.Radio = &radio;
        dwell.Sched = &sched;
        dwell.Dec = 1;
        dwell.DwellTime = 1000;
        dwell.CF = 2437000;
        dwell.BinWidth = 100 * 256;
        // -1 leaves the gain to the AGC; AgcFollowsGainMode sets an index of 0 or more to fix it,
        // and finds gainEnd again in register 0x844.
        hal->wrap.gainIndex = -1;
        hal->wrap.gainEnd = 90;
    }
    void TearDown() override {
        // The blocks hold a raw pointer to the fixture's chip layer, so they go before it does.
        b.reset();
        ChipFixture::TearDown();
    }
    uint32_t reg(uint32_t o) { return card->read32(o); }
    halsRadio_t radio;
    halsSched_t sched;
    halsDwell_t dwell;
    std::unique_ptr<halsBlocks_t> b;  // the blocks under test
};

// Channel A is made valid before the second check, so that failure comes from B alone: 12 bits
// together with the FFT flag.
TEST_F(BlocksTest, BadSnapshotWidthsStopTheDaemon) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    dwell.sbSizeA = 9;
    EXPECT_EQ(fatalOf([&] { hals0sb_Enable(*b, &dwell); }), "hals0sb_Enable: Bad sbSizeA");
    dwell.sbSizeA = 8;
    dwell.sbSizeB = 12;
    dwell.Flags |= smc1sched_flag_SB_FFT;
    EXPECT_EQ(fatalOf([&] { hals0sb_Enable(*b, &dwell); }), "! (sb_Ctrl & sb_Ctrl_FFT)");
}

// The sizes follow from the samples: 1000 ticks are counted as 1024, at 16 bits each 2048 bytes,
// plus 128 makes 2176. The cap of 0x3400 samples gives 26624 + 128 bytes.
TEST_F(BlocksTest, DwellWithoutRerCapturesIntoBoundedRing) {
    struct Case {
        int32_t dwellTime;
        uint8_t width;
        uint32_t bytes;
    } cases[] = {
        {1000, 8, (1024 * 8 + 15) / 16 * 4 + 128},             // short: all samples
        {20000, 8, 0x1A00 * 4 + 128},                         // capped at 0x3400 samples
        {20000, 10, 53 * 640},                                // 10-bit ring unit
        {0x100000, 8, (0x100018 / 32 * 8 + 15) / 16 * 4 + 128},  // from 0x68000 on: a 32nd
    };
    for (const Case& c : cases) {
        // Dropped for each case, so that allocated[0] is the size this case asked for.
        allocated.clear();
        dwell.Flags = smc1sched_flag_SB;
        dwell.DwellTime = c.dwellTime;
        dwell.sbSizeA = c.width;
        ASSERT_EQ(hals0sb_Setup(*b, &dwell), 1);
        ASSERT_EQ(allocated.size(), 1u);
        EXPECT_EQ(allocated[0], c.bytes) << c.dwellTime << "/" << int(c.width);
        EXPECT_EQ(dwell.SbA->Flags & 0x80, 0x80);
    }
}

// A dwell gets both of its channels or neither: when B finds no memory, the setup returns 0, gives
// A back and clears its pointer so that nothing frees it twice.
TEST_F(BlocksTest, ChannelBFailureFreesChannelA) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    dwell.sbSizeA = 8;
    dwell.sbSizeB = 8;
    // The hook is swapped after creation and grants only the first request, which is channel A's.
    b->env.alloc = [](uint32_t bytes) -> halsBlk_t* {
        if (!allocated.empty())
            return nullptr;
        allocated.push_back(bytes);
        blocks.push_back(block(0x100000, bytes));
        return &blocks.back();
    };
    EXPECT_EQ(hals0sb_Setup(*b, &dwell), 0);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(dwell.SbA, nullptr);
}

// The valid byte count comes from the write pointer: 100 words past the block's start are 400
// bytes, and the block is trimmed to just that.
TEST_F(BlocksTest, SnapshotEndKeepsCapturedBytes) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    dwell.sbSizeA = 8;
    ASSERT_EQ(hals0sb_Setup(*b, &dwell), 1);
    hals0sb_Enable(*b, &dwell);
    EXPECT_EQ(reg(0x8C0), 0x8003u + 0x20 + 8);
    EXPECT_EQ(reg(0xC48), dwell.SbA->Addr / 4);
    // The capture ran 100 words and stopped.
    card->write32(0xC58, dwell.SbA->Addr / 4 + 100);
    // Together these writes stand for a finished capture; without them an accepted end is fatal,
    // as SnapshotStillCapturingRejectsOrStops shows.
    card->write32(0x8C0, 0x1);
    card->write32(0x8C4, 0x040C0000);
    card->write32(0x8D4, 4);  // four words in the last line
    hals0sb_End(*b, &dwell, 1);
    EXPECT_EQ(dwell.SbValidA, 400u);
    EXPECT_EQ(trimmedTo, 400u);
    EXPECT_EQ(dwell.SbStat, 0x040C0000u);
    EXPECT_EQ(reg(0x8C0), 0x10u);
    EXPECT_TRUE(dwell.Flags & smc1sched_flag_SB);
}

// Here no end state is written by hand: the card's own timer finishes the capture. At rate 1/1 and
// decimation 1 a tick is one sample, so 4000 ticks fill 8000 bytes.
TEST_F(BlocksTest, ASnapshotEndsWithTheCardsDwellTimer) {
    // Channel A (8 bits) of an RER dwell: the card captures the whole dwell into the block.
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    dwell.sbSizeA = 8;
    dwell.DwellTime = 4000;
    ASSERT_EQ(hals0sb_Setup(*b, &dwell), 1);
    hals0sb_Enable(*b, &dwell);
    card->write32(platform::cardreg::kDwellTimer, 4000);
    card->advance(4000);
    hals0sb_End(*b, &dwell, 1);
    EXPECT_EQ(dwell.SbValidA, 4000u * 2);  // 4,000 samples of two bytes
    EXPECT_EQ(trimmedTo, 4000u * 2);
    EXPECT_EQ(dwell.SbStat & 0x0FFF0000, 0x040C0000u);
    EXPECT_TRUE(dwell.Flags & smc1sched_flag_SB);
    EXPECT_FALSE(dwell.SbA->Flags & 0x80);  // not a ring
}

// An untriggered capture must have finished by the time its dwell is accepted. A rejected dwell
// may end early: the block is freed and the SB flag cleared, so later readers see no snapshot.
TEST_F(BlocksTest, SnapshotStillCapturingRejectsOrStops) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    dwell.sbSizeA = 8;
    ASSERT_EQ(hals0sb_Setup(*b, &dwell), 1);
    hals0sb_Enable(*b, &dwell);
    EXPECT_EQ(fatalOf([&] { hals0sb_End(*b, &dwell, 1); }), "(dwell->Flags & smc1dwell_flag_TRIG) || ! Accept");
    // The fatal check above fired before the block was given up, so this call is the one that
    // frees it and the count is 1.
    hals0sb_End(*b, &dwell, 0);
    EXPECT_EQ(dwell.SbA, nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(dwell.Flags & smc1sched_flag_SB);
}

// The trigger stamp is the capture length plus the offset: 1000 - 400 = 600, and the negative
// offset selects pre-trigger data. With -1001 the stamp would be -1, which is outside the dwell.
TEST_F(BlocksTest, TriggeredSnapshotChecksItsSchedule) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER | smc1dwell_flag_TRIG;
    dwell.sbSizeA = 8;
    sched.CaptureLen = 1000;
    sched.TrigOffset = -400;
    hals0sb_Enable(*b, &dwell);
    EXPECT_EQ(b->halscb.SB_Trig, -1);
    EXPECT_EQ(reg(0x8C8), 600u);
    EXPECT_EQ(reg(0x8C0), 0x803u + 0x20 + 8);
    sched.TrigOffset = -1001;
    EXPECT_EQ(fatalOf([&] { hals0sb_Enable(*b, &dwell); }), "stmp >= 0 && stmp < sch->DwellTime[0]");
    // A valid offset again, so the next failure is due to the pulse detector flag and not to the
    // stamp.
    sched.TrigOffset = 0;
    dwell.Flags |= smc1sched_flag_PD;
    EXPECT_NE(fatalOf([&] { hals0sb_Enable(*b, &dwell); }), "");
}

// The second-lowest byte of 0x81C holds the threshold in whole dB as a signed byte. -200 dB is
// held at -128, or 0x80, and -1 reads 0xFF; 128 dB does not fit and is fatal rather than clamped.
TEST_F(BlocksTest, RerThresholdClampsLowAndStopsHigh) {
    dwell.Flags = smc1sched_flag_SB | smc1sched_flag_RER;
    sched.RerThresh = -200 * 128;
    hals0rer_SetThresh(*b, &dwell);
    EXPECT_EQ(reg(0x81C), 0x8800800Au);
    dwell.Dec = 2;
    sched.RerThresh = -64;  // -0.5 dB rounds away from zero to -1
    hals0rer_SetThresh(*b, &dwell);
    EXPECT_EQ(reg(0x81C), 0x8F00FF0Au);
    sched.RerThresh = 128 * 128;
    EXPECT_EQ(fatalOf([&] { hals0rer_SetThresh(*b, &dwell); }), "thresh <= 127");
}

// An overflow costs the dwell its RER and TDPD flags and its RER data, while the pulse detector's
// flag stays, so its results can still be used.
TEST_F(BlocksTest, RerOverflowRejectsOnlyRerData) {
    dwell.Flags = smc1sched_flag_RER | smc1sched_flag_TDPD | smc1sched_flag_PD;
    card->write32(0x828, 0x1D << 13);
    EXPECT_EQ(hals0rer_End(*b, &dwell, 1), 0);
    EXPECT_EQ(dwell.Flags, smc1sched_flag_PD);
    EXPECT_EQ(count("*** RER Death: CF=2437000"), 1);
    EXPECT_EQ(reg(0x828) & (0x3F << 13), 0u);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], std::make_pair(1, false));
    // The first end cleared the overflow field in 0x828, so the same call now succeeds and keeps
    // its data.
    dwell.Flags = smc1sched_flag_RER;
    EXPECT_EQ(hals0rer_End(*b, &dwell, 1), 1);
    EXPECT_EQ(collected[1], std::make_pair(1, true));
}

// Each edge moves out by 8 bins but stays within 8 to 247: 10 would become 2 and is held at 8, 240
// would become 248 and is held at 247, while 100 and 150 reach 92 and 158 freely.
TEST_F(BlocksTest, PulseDetectorEdgesWidenWithinLimits) {
    dwell.Flags = smc1sched_flag_RER;
    dwell.pd_lbe = 10;
    dwell.pd_rbe = 240;
    hals0pd_Setup(*b, &dwell);
    EXPECT_EQ(reg(0x998), (247u << 8) | 8u);
    EXPECT_EQ(reg(0x980), 3u);
    dwell.pd_lbe = 100;
    dwell.pd_rbe = 150;
    hals0pd_Setup(*b, &dwell);
    EXPECT_EQ(reg(0x998), (158u << 8) | 92u);
    dwell.Flags = 0;
    EXPECT_EQ(fatalOf([&] { hals0pd_Setup(*b, &dwell); }), "dwell->Flags & smc1sched_flag_RER");
}

// At 100 kHz a bin and 128 as centre, the first three spurs land in bins 127, 129 and 130 and are
// skipped. The others give 10, 20, 30, 40 and 50, of which the last finds no free slot.
TEST_F(BlocksTest, SpurBinsSkipCentreAndStopAtFour) {
    const halsSpur_t spurs[] = {{2437000 - 100, -256}, {2437000 + 100, -256}, {2437000 + 200, -256},
                                {2437000 - 11800, -256}, {2437000 - 10800, -256}, {2437000 - 9800, -256},
                                {2437000 - 8800, -256}, {2437000 - 7800, -256}};
    dwell.Spurs = spurs;
    dwell.nSpurs = 8;
    hals0sa_Setup(*b, &dwell);
    EXPECT_EQ(reg(0x90C), 10u | 20u << 8 | 30u << 16 | 40u << 24);
    const uint32_t ctrl = reg(0x900);
    EXPECT_EQ(ctrl & 1, 1u);
    EXPECT_EQ(ctrl >> 24, 96u);  // (16 + 3083) / 32
    EXPECT_EQ(ctrl & 0xFFFFFE, (((1u << 4) + 815) << 12) + 1694);
    // Level correction: (0 + 0 - 256 + 771) / 128 = 4.02 -> 4.
    EXPECT_EQ(reg(0x908), 0x04040404u);
}

// Spacing is measured from the last bin kept, not the last one seen: 5 is three away from 2 and
// stays, though the dropped 4 is its neighbour.
TEST_F(BlocksTest, SpurBinsKeepTheirSpacing) {
    const halsSpur_t spurs[] = {{2437000 - 12600, 0}, {2437000 - 12500, 0}, {2437000 - 12400, 0},
                                {2437000 - 12300, 0}};
    dwell.Spurs = spurs;  // bins 2, 3, 4, 5: 3 and 4 are too close to 2
    dwell.nSpurs = 4;
    hals0sa_Setup(*b, &dwell);
    EXPECT_EQ(reg(0x90C), 2u | 5u << 8);
}

// Decimation 2 picks kDf2 from the radio, whose corrections are added to the dwell's reference
// level and gain word.
TEST_F(BlocksTest, DecimationFilterLoadsOnceAndCorrects) {
    dwell.Dec = 2;
    dwell.RefLvl = 0;
    dwell.Gain = 0;
    hals0df_Setup(*b, &dwell);
    EXPECT_EQ(dwell.RefLvl, -385);
    EXPECT_EQ(dwell.Gain, 100);
    EXPECT_EQ(reg(0x884), 1u);
    EXPECT_EQ(reg(0x8A8), 0x15u * 0x1001);
    EXPECT_EQ(reg(0x880), ((0x600000u + 2) << 4) + 1);
    // A marker over the first coefficient: a reload would put 1 back there.
    card->write32(0x884, 0xDEAD);
    hals0df_Setup(*b, &dwell);
    EXPECT_EQ(reg(0x884), 0xDEADu);  // the same filter is not loaded again
    hals0df_End(*b);
    EXPECT_EQ(reg(0x880) & 1, 0u);
}

// 90 * 0x101 puts gainEnd into both low bytes of 0x844, as 0x5A5A.
TEST_F(BlocksTest, AgcFollowsGainMode) {
    dwell.Flags = smc1sched_flag_SB;
    dwell.sbSizeB = 8;
    hals0rer_AgcSetup(*b, &dwell);
    EXPECT_EQ(reg(0x840), 0x1Bu);
    EXPECT_EQ(reg(0x844), 0x1B0F0000u + 90 * 0x101);
    EXPECT_EQ(reg(0x850), 8000u);
    // Switched off first, so that the zero read below shows the second setup did not turn it on
    // again.
    hals0rer_AgcOff(*b);
    hal->wrap.gainIndex = 40;  // a fixed gain: the AGC stays off
    hals0rer_AgcSetup(*b, &dwell);
    EXPECT_EQ(reg(0x840), 0u);
}

}  // namespace

namespace {

// In the snapshot case, 2 * (12 + 12) = 48 bits a tick allow 17920 / 48 = 373 units of 8192 ticks.
// In the last case the capture is cut to the dwell first, and the offset is then reset to minus
// that new length.
TEST(SchLimitsTest, ClampsDwellCaptureAndTrigger) {
    const halOwner_t hal = hal_Create({});  // the chip layer a failed limit check stops through
    halsRadio_t radio = {1, 1, 1, {}};
    struct Case {
        uint32_t flags;
        int32_t dwell, capture, offset;
        uint8_t sbA, sbB;
        int32_t wantDwell, wantCapture, wantOffset;
    } cases[] = {
        {smc1sched_flag_Stats, 4, 0, 0, 0, 0, 8192, 8192, 0},   // statistics need 8,192 ticks
        {0, 4, 0, 0, 0, 0, 8, 8, 0},
        {0, 100, 50, 60, 0, 0, 100, 50, -50},  // trigger past the dwell end
        {0, 0x7FFFFFF, 100, 0, 0, 0, 0x7FFF80, 100, 0},
        {smc1sched_flag_SB, 0x7FFF80, 100, 50, 12, 12, 373 * 8192, 100, 50},  // 17,920 KiB / 48 bits a tick
        {smc1sched_flag_PD, 100000, 200000, -300000, 0, 0, 100000, 100000, -100000},
    };
    for (const Case& c : cases) {
        halsSched_t s{};
        // None of the cases sets the RER flag, so TDPD must be dropped from each.
        s.Flags = c.flags | smc1sched_flag_TDPD;
        s.Radio = &radio;
        s.DecRate = 1;
        s.DwellTime[0] = c.dwell;
        s.CaptureLen = c.capture;
        s.TrigOffset = c.offset;
        s.sbSizeA = c.sbA;
        s.sbSizeB = c.sbB;
        hals0misc_SchLimits(*hal, &s);
        EXPECT_EQ(s.DwellTime[0], c.wantDwell) << c.dwell;
        EXPECT_EQ(s.CaptureLen, c.wantCapture) << c.dwell;
        EXPECT_EQ(s.TrigOffset, c.wantOffset) << c.dwell;
        EXPECT_FALSE(s.Flags & smc1sched_flag_TDPD);
    }
    // Time-domain detection stays only with a snapshot and an RER block without a threshold.
    for (int16_t thresh : {int16_t(-32768), int16_t(-80 * 128)}) {
        halsSched_t s{};
        // The widths stay 0, so the snapshot uses no bits and the memory budget leaves the dwell
        // time alone.
        s.Flags = smc1sched_flag_SB | smc1sched_flag_RER | smc1sched_flag_TDPD;
        s.Radio = &radio;
        s.DecRate = 1;
        s.DwellTime[0] = 100000;
        s.CaptureLen = 100000;
        s.RerThresh = thresh;
        hals0misc_SchLimits(*hal, &s);
        EXPECT_EQ((s.Flags & smc1sched_flag_TDPD) != 0, thresh == -32768) << thresh;
    }
}

}  // namespace

// The expected words are two Q15 values each, the even index low. For Hann, index 0 is 0 and index
// 1 is 0.5 - 0.5 * cos(2 * pi / 256), about 0.00015, which times 32768 rounds to 5: 0x00050000.
TEST_F(BlocksTest, BuiltInWindowsAreSetUpAndLoaded) {
    for (const halsWin_t* w : kBuiltIn)
        ASSERT_NE(w, nullptr);
    EXPECT_EQ(kBuiltIn[0], kBuiltIn[2]);  // entries 0 and 2 are one table
    struct Case {
        int index;
        int16_t w0, w1;
        uint32_t first, last;  // coefficient words 0 and 63 (computed apart from the tables)
    };
    const Case cases[] = {
        {0, 771, 225, 0x00050000u, 0x7FFB7FECu},   // Hann: rises from 0 to the top at the middle
        {1, 0, 0, 0x7FFF7FFFu, 0x7FFF7FFFu},       // rectangular
        {3, 685, 172, 0x0A420A3Du, 0x7FFB7FEEu},   // Hamming: 0.08 at the edge
        {4, 1140, 387, 0x00020002u, 0x7FF57FD2u},  // Blackman-Harris
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const halsWin_t* w = kBuiltIn[c.index];
        EXPECT_EQ(w->w0, c.w0);
        EXPECT_EQ(w->w1, c.w1);
        // The halves are compared apart, since a difference of one in the upper half would count
        // as 65536 in the whole word.
        EXPECT_NEAR(double(w->Coef[0] & 0xFFFF), double(c.first & 0xFFFF), 2);
        EXPECT_NEAR(double(w->Coef[0] >> 16), double(c.first >> 16), 2);
        EXPECT_NEAR(double(w->Coef[63] & 0xFFFF), double(c.last & 0xFFFF), 2);
        EXPECT_NEAR(double(w->Coef[63] >> 16), double(c.last >> 16), 2);
    }
    // The analyser loads the Hann table and corrects the reference by it: (16 + 3083 - 771 + 225) / 32.
    b->win[0] = kBuiltIn[0];
    dwell.Window = 0;
    hals0sa_Setup(*b, &dwell);
    // The last of the 64 words is read, so a load that stopped early would show.
    EXPECT_EQ(reg(0x1000 + 63 * 4), kBuiltIn[0]->Coef[63]);
    EXPECT_EQ(reg(0x900) >> 24, (16u + 3083 - 771 + 225) / 32);
}
