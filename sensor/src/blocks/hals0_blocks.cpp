/*
 * Sets up, starts and stops the receive blocks of a radio chip for one dwell at a time through
 * memory-mapped registers. Setup routines turn the dwell's schedule, gain and widths into register
 * values. The matching end routines wait for a block to go idle, take over or drop its data, and
 * clear the dwell's flag for data that was dropped. Counters, the trigger state and the last
 * loaded window and filter live in halscb and carry over from dwell to dwell. The decimation
 * filter setup adjusts the dwell's RefLvl and Gain, so it has to run before the analyser setup and
 * the RER threshold, which compute from them.
 */
#include "sensor/src/blocks/hals0_blocks.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sensor/src/hal/hal.h"

namespace {

// Default collect hook. The hardware buffer is collected even when the data is unwanted or the
// dwell has no Data array; the null destination then says that nothing is to be kept.
void bufferCollect(halCtx_t& hal, halsDwell_t* dwell, int buffer, bool keep) {
    hals0buf_Collect(hal, buffer, keep && dwell->Data ? &dwell->Data[buffer] : nullptr);
}

}  // namespace

// Keeps a pointer to hal, which must outlive the result, and a copy of env. Empty free, trim and
// collect hooks get defaults here, while an empty alloc is handled in allocChannel and an empty
// endDwell is skipped. A caller with its own alloc needs a matching free and trim, because blocks
// from it are passed to those hooks.
std::unique_ptr<halsBlocks_t> hals_BlocksCreate(halCtx_t& hal, const halsBlocksEnv_t& env) {
    auto b = std::make_unique<halsBlocks_t>();
    b->hal = &hal;
    halsBlocksEnv_t& e = b->env;
    e = env;
    if (!e.free)
        e.free = smc0poolV_free;
    if (!e.trim)
        e.trim = smc0poolV_trim;
    if (!e.collect)
        e.collect = bufferCollect;
    return b;
}

// Without a blocks object the answer is yes.
bool hals0sb_CanTrigger(const halsBlocks_t* b) { return !b || b->env.sbTrigger; }

namespace {

// Snapshot buffer.
constexpr uint32_t SB_CTRL = 0x8C0, SB_STAT = 0x8C4, sb_TrigPos = 0x8C8, sb_Tstamp = 0x8CC, sb_WrPos = 0x8D4;
constexpr uint32_t sb_Ctrl_FFT = 0x40000;
constexpr uint32_t sb_Stat_STATE_DONE = 0xC0000;
// Register offsets of one snapshot channel; start, end and cur hold word addresses, hence the
// divisions and multiplications by 4 around them.
struct SbChannel {
    uint32_t ctrl, cmd, start, end, cur;
};
constexpr SbChannel kChan[2] = {{0xC40, 0xC44, 0xC48, 0xC4C, 0xC58}, {0xC60, 0xC64, 0xC68, 0xC6C, 0xC78}};
// RER and AGC.
constexpr uint32_t rer_Ctrl = 0x81C, rer_Stat = 0x828;
constexpr uint32_t agc_Ctrl = 0x840;
// Pulse detector.
constexpr uint32_t pd_Ctrl = 0x980, pd_Bins = 0x998;
// Spectrum analyser.
constexpr uint32_t sa_Ctrl = 0x900, sa_Win = 0x1000;
// Decimation filter.
constexpr uint32_t df_Ctrl = 0x880, df_Coef = 0x884, df_Extra = 0x8A4, df_Idx = 0x8A8;
constexpr uint32_t df_Ctrl_FIFO_err = 0x200;
constexpr uint8_t kDfIndex[8] = {0x01, 0x0C, 0x15, 0x1F, 0x27, 0x28, 0x29, 0x00};
constexpr uint32_t gl_IF = 0x808;

// Chip registers of the blocks' chip layer.
uint32_t R(const halsBlocks_t& b, uint32_t o) { return halRegRead(*b.hal, o); }
void W(const halsBlocks_t& b, uint32_t o, uint32_t v) { halRegWrite(*b.hal, o, v); }

// Rounds x / d half away from zero.
int divRound(int x, int d) { return x >= 0 ? (x + d / 2) / d : -((-x + d / 2) / d); }

// Spins while busy() holds and stops fatally when it has been true for the given number of reads.
// The limit counts register reads, not time.
template <class Pred>
void poll(const halsBlocks_t& b, const char* source, int polls, Pred busy) {
    int TMO = polls;
    while (busy())
        if (!(--TMO != 0))
            halFatal(*b.hal, source, __LINE__, "--TMO != 0");
}

// Converts ticks to decimated samples, rounding down. The product is formed in 64 bits so that
// long dwells do not overflow before the division.
uint32_t samplesOf(const halsDwell_t* dwell, int64_t ticks) {
    return static_cast<uint32_t>(ticks * dwell->Radio->RateNum / (int64_t(dwell->Dec) * dwell->Radio->RateDen));
}

// Ring blocks are sized in whole units of this many bytes: a multiple of 128 that also holds a
// whole number of 10-bit or 12-bit groups (640 = 64 x 10, 384 = 32 x 12).
uint32_t ringUnit(uint8_t width) { return width == 10 ? 640 : width == 12 ? 384 : 128; }

// Adds 128 bytes to the requested words and rounds a ring up to whole units: 1000 words at width
// 10 give 4128 bytes, then 7 units or 4480 bytes. Flag 0x80 marks the block as a ring, which later
// keeps hals0sb_End from trimming it. Returns null when the allocation fails.
halsBlk_t* allocChannel(halsBlocks_t& blocks, uint32_t words, uint8_t width, bool ring) {
    const halsBlocksEnv_t& env = blocks.env;
    uint32_t bytes = words * 4 + 128;
    if (ring) {
        const uint32_t u = ringUnit(width);
        bytes = (bytes + u - 1) / u * u;
    }
    halsBlk_t* b = env.alloc ? env.alloc(bytes) : smc0poolV_alloc(&blocks.hal->wrap.L0_ZUrN, 7, bytes, 0x7F);
    if (b && ring)
        b->Flags |= 0x80;
    return b;
}

}  // namespace

// Clears the counters and forgets the loaded window and filter, so that the next setups write
// their coefficients again instead of assuming the chip still has them.
void hals0blocks_Reset(halsBlocks_t& b) {
    b.halscb = {0, 0, 0, 0, 0, -1, nullptr};
}

// Allocates the snapshot blocks and returns 0 if one cannot be had, leaving both pointers null. A
// width of zero means that the channel is unused, which is not a failure.
int hals0sb_Setup(halsBlocks_t& blocks, halsDwell_t* dwell) {
    const halsBlocksEnv_t& env = blocks.env;
    dwell->SbA = dwell->SbB = nullptr;
    const halsSched_t* sch = dwell->Sched;
    const int64_t a = (dwell->Flags & smc1dwell_flag_TRIG) ? sch->CaptureLen : dwell->DwellTime;
    uint32_t b = samplesOf(dwell, a) + 24;
    // A capture that keeps pre-trigger data runs round its blocks until the trigger.
    bool ring = (dwell->Flags & smc1dwell_flag_TRIG) && sch->TrigOffset < 0;
    if (!(dwell->Flags & smc1sched_flag_RER)) {
        // Without RER only a piece of the dwell is kept, in a ring: up to 0x3400 samples, or a
        // 32nd of the dwell once that is larger. The two rules meet at 0x68000 / 32 = 0x3400.
        b = b >= 0x68000 ? b / 32 : std::min<uint32_t>(b, 0x3400);
        ring = true;
    }
    if (dwell->sbSizeA) {
        // A sample takes twice the width in bits, so samples x width / 16 gives words, rounded up:
        // 1000 samples at width 10 need 625.
        dwell->SbA = allocChannel(blocks, (b * dwell->sbSizeA + 15) / 16, dwell->sbSizeA, ring);
        if (!dwell->SbA)
            return 0;
    }
    if (dwell->sbSizeB) {
        uint32_t words;
        // In FFT mode channel B takes one value of the given width per tick, hence 32 rather than
        // 16 in the division. FULLB also counts ticks, not decimated samples.
        if (dwell->Flags & smc1sched_flag_SB_FFT) {
            words = static_cast<uint32_t>(((a + 24) * dwell->sbSizeB + 31) / 32);
        } else {
            HAL_CHECK(*blocks.hal, "hals0_sb", dwell->Radio->Mimo);
            const uint64_t n = (dwell->Flags & smc1dwell_flag_SB_FULLB) ? uint64_t(a + 24) : b;
            words = static_cast<uint32_t>((n * dwell->sbSizeB + 15) / 16);
        }
        dwell->SbB = allocChannel(blocks, words, dwell->sbSizeB, ring);
        if (!dwell->SbB) {
            // Channel A is given back so that a failed setup leaves nothing allocated.
            if (dwell->SbA && env.free)
                env.free(dwell->SbA);
            dwell->SbA = nullptr;
            return 0;
        }
    }
    return 1;
}

// Programs the snapshot buffer from the blocks made by hals0sb_Setup. The control word is written
// first without bit 3 and again with it only after the channel addresses are in place, so capture
// cannot start on old addresses.
void hals0sb_Enable(halsBlocks_t& b, halsDwell_t* dwell) {
    halscb_t& halscb = b.halscb;
    const halsSched_t* sch = dwell->Sched;
    uint32_t sb_Ctrl;
    if (dwell->Flags & smc1dwell_flag_TRIG) {
        HAL_CHECK(*b.hal, "hals0_sb", sch->CF1_Cnt == 1 && smc1sched_flag_RER == (dwell->Flags & (smc1sched_flag_RER + smc1sched_flag_TDPD + smc1sched_flag_PD + smc1sched_flag_Stats)));
        // End of the capture relative to the trigger: an offset of -100 with a length of 400
        // leaves 300 ticks to record after it. It must fall within the dwell.
        const int32_t stmp = sch->TrigOffset + sch->CaptureLen;
        HAL_CHECK(*b.hal, "hals0_sb", stmp >= 0 && stmp < sch->DwellTime[0]);
        W(b, sb_TrigPos, samplesOf(dwell, stmp));
        // Negative marks a capture with pre-trigger data, which may wrap its block; hals0sb_End
        // relies on the sign and hals0sb_Irq on its being non-zero.
        halscb.SB_Trig = sch->TrigOffset < 0 ? -1 : 1;
        sb_Ctrl = sch->TrigOffset < 0 ? 0x803 : 0x801;
    } else {
        W(b, sb_TrigPos, (dwell->Flags & smc1sched_flag_RER) ? 0 : 0x400);
        sb_Ctrl = 0x8003;
    }
    switch (dwell->sbSizeA) {
    case 0: break;
    case 8: sb_Ctrl |= 0x20; break;
    case 10: sb_Ctrl |= 0x40; break;
    case 12: sb_Ctrl |= 0x60; break;
    default: halFatal(*b.hal, "hals0_sb", __LINE__, "hals0sb_Enable: Bad sbSizeA");
    }
    if (dwell->Flags & smc1sched_flag_SB_FFT)
        sb_Ctrl |= sb_Ctrl_FFT;
    switch (dwell->sbSizeB) {
    case 0: break;
    case 8: sb_Ctrl |= 0x80; break;
    case 10: sb_Ctrl |= 0x100; break;
    case 12:
        HAL_CHECK(*b.hal, "hals0_sb", ! (sb_Ctrl & sb_Ctrl_FFT));
        sb_Ctrl |= 0x180;
        break;
    default: halFatal(*b.hal, "hals0_sb", __LINE__, "hals0sb_Enable: Bad sbSizeB");
    }
    W(b, SB_CTRL, sb_Ctrl);
    halsBlk_t* blks[2] = {dwell->SbA, dwell->SbB};
    for (int c = 0; c < 2; ++c) {
        if (!blks[c])
            continue;
        W(b, kChan[c].start, blks[c]->Addr / 4);
        // The end register names the last word of the block, not the one after it.
        W(b, kChan[c].end, (blks[c]->Addr + blks[c]->Size - 4) / 4);
        W(b, kChan[c].cur, blks[c]->Addr / 4);
        W(b, kChan[c].ctrl, 1);
    }
    W(b, SB_CTRL, sb_Ctrl + 8);
}

// Valid only between the enable and the end of a triggered dwell, while SB_Trig is non-zero.
void hals0sb_Irq(halsBlocks_t& b) {
    const halsBlocksEnv_t& env = b.env;
    halscb_t& halscb = b.halscb;
    HAL_CHECK(*b.hal, "hals0_sb", halscb.SB_Trig);
    if (env.endDwell)
        env.endDwell();
}

// Stops the snapshot buffer and settles who owns the blocks: accepted, non-empty ones stay with
// the dwell, others are freed and their pointers cleared.
void hals0sb_End(halsBlocks_t& b, halsDwell_t* dwell, int Accept) {
    const halsBlocksEnv_t& env = b.env;
    halscb_t& halscb = b.halscb;
    if (!(dwell->Flags & smc1sched_flag_RER))
        W(b, sb_TrigPos, 0);
    const uint32_t ctrl = R(b, SB_CTRL);
    // Bit 3, set by the enable, must have dropped while bit 0 stays set. Otherwise the capture did
    // not complete, which is allowed only for a triggered or rejected dwell; it is aborted and its
    // data dropped.
    if ((ctrl & 9) != 1) {
        HAL_CHECK(*b.hal, "hals0_sb", (dwell->Flags & smc1dwell_flag_TRIG) || ! Accept);
        W(b, sb_TrigPos, 0);
        W(b, SB_CTRL, ctrl & ~9u);
        Accept = 0;
    }
    const uint32_t sb_Stat = R(b, SB_STAT);
    if (Accept) {
        const uint32_t utmp = (dwell->Flags & smc1dwell_flag_TRIG) ? 0x400000 : 0x4000000;
        HAL_CHECK(*b.hal, "hals0_sb", (sb_Stat & 0x0FFF0000) == utmp + sb_Stat_STATE_DONE);
        dwell->SbStat = sb_Stat;
        dwell->SbTstamp = R(b, sb_Tstamp);
    } else {
        dwell->SbStat = 0;
        dwell->SbTstamp = 0;
        HAL_CHECK(*b.hal, "hals0_sb", ! (sb_Stat & 0x30000));
    }
    halsBlk_t** blks[2] = {&dwell->SbA, &dwell->SbB};
    uint32_t* valid[2] = {&dwell->SbValidA, &dwell->SbValidB};
    for (int c = 0; c < 2; ++c) {
        halsBlk_t* blk = *blks[c];
        *valid[c] = 0;
        if (!blk)
            continue;
        const SbChannel& ch = kChan[c];
        blk->Flags |= 0x40;
        W(b, ch.cmd, 2);
        poll(b, "hals0_sb", 10000, [&] { return (R(b, ch.ctrl) & 2) != 0; });
        // The subtraction is unsigned, so a write position below the block's start also fails the
        // check that follows.
        uint32_t size = R(b, ch.cur) * 4 - blk->Addr;
        HAL_CHECK(*b.hal, "hals0_sb", size < blk->Size);
        // The channel has wrapped. Adding the block size makes the byte count exceed the block,
        // which tells a reader of SbValid that the data starts past the write position.
        if (R(b, ch.ctrl) & 0x10000) {
            HAL_CHECK(*b.hal, "hals0_sb", halscb.SB_Trig < 0 || (c == 0 && !(dwell->Flags & smc1sched_flag_RER)));
            blk->Flags |= 0x80;
            size += blk->Size;
        }
        const uint32_t wp = R(b, sb_WrPos);
        const uint32_t field = c == 0 ? (wp & 0x1F) : ((wp >> 5) & 0x1F);
        // The status field holds the low five bits of a word position, so the gap is taken modulo
        // 128 bytes. With size 4100 and field 30, (4100 - 120) & 0x7C = 12, leaving 4088 valid
        // bytes.
        const uint32_t trailing = (size - 4 * field) & 0x7C;
        HAL_CHECK(*b.hal, "hals0_sb", trailing < 32 && trailing <= size);
        *valid[c] = size - trailing;
        halscb.sbBytes32 += size / 32;
        W(b, ch.cmd, 1);
        W(b, ch.ctrl, R(b, ch.ctrl) & ~1u);
        W(b, ch.cmd, 0);
        if (Accept && size > 0) {
            // A ring keeps its full length, since its data may extend to the block's end.
            if (!(blk->Flags & 0x80) && env.trim)
                env.trim(blk, size);
        } else {
            if (env.free)
                env.free(blk);
            *blks[c] = nullptr;
            *valid[c] = 0;
        }
    }
    W(b, SB_CTRL, 0x10);
    if (!Accept)
        dwell->Flags &= ~smc1sched_flag_SB;
    halscb.SB_Trig = 0;
    HAL_CHECK(*b.hal, "hals0_sb", ! (R(b, gl_IF) & gl_IE_SB));
}

void hals0rer_Setup(halsBlocks_t& b, halsDwell_t*) { W(b, rer_Ctrl, 0x88007F0A); }

void hals0rer_SetThresh(halsBlocks_t& b, halsDwell_t* dwell) {
    HAL_CHECK(*b.hal, "hals0_rer", (dwell->Flags & smc1sched_flag_SB) && !(dwell->Flags & smc1sched_flag_TDPD));
    hals0tmr_BusyWait(*b.hal, 7);
    // The sum is in 128ths: -200 rounds to -2, stored as 0xFE in bits 8 to 15. Values that are too
    // low are clamped, while those above 127 fail the check.
    int thresh = divRound(dwell->Sched->RerThresh + dwell->Gain, 128);
    if (thresh < -128)
        thresh = -128;
    HAL_CHECK(*b.hal, "hals0_rer", thresh <= 127);
    W(b, rer_Ctrl, (dwell->Dec == 1 ? 0x8800000Au : 0x8F00000Au) | uint32_t(uint8_t(int8_t(thresh))) << 8);
}

// Returns whether the data was kept, which can be 0 although the caller accepted: a high count in
// the status field rejects the dwell. The buffer is collected either way.
int hals0rer_End(halsBlocks_t& b, halsDwell_t* dwell, int accept) {
    const halsBlocksEnv_t& env = b.env;
    W(b, rer_Ctrl, (R(b, rer_Ctrl) | 0x80) & ~0x80000000u);
    poll(b, "hals0_rer", 10000, [&] { return (R(b, rer_Ctrl) & 0x10000000) != 0; });
    const uint32_t st = R(b, rer_Stat);
    if (((st >> 13) & 0x3F) >= 0x1D) {
        W(b, rer_Stat, st & ~(0x3Fu << 13));
        halLog(*b.hal, "HAL", 0, "*** RER Death: CF=%d", dwell->CF);
        accept = 0;
    }
    if (env.collect)
        env.collect(*b.hal, dwell, 1, accept != 0);
    if (!accept)
        dwell->Flags &= ~(smc1sched_flag_RER | smc1sched_flag_TDPD);
    return accept ? 1 : 0;
}

void hals0rer_AgcSetup(halsBlocks_t& b, halsDwell_t* dwell) {
    // A fixed gain index needs only the wait; the AGC registers are left alone.
    if (b.hal->wrap.gainIndex >= 0) {
        hals0tmr_BusyWait(*b.hal, 10);
        return;
    }
    const uint32_t m = uint32_t(b.hal->wrap.gainEnd) & 0x7F;
    W(b, 0x844, 0x1B0F0000 + m * 0x101);
    W(b, 0x848, 0x14141E06);
    W(b, 0x84C, (hals0tmr_UsToTicks(*b.hal, 6) << 16) + 0x8406);
    W(b, 0x850, hals0tmr_UsToTicks(*b.hal, 200));
    W(b, 0x854, 0x60030005);
    const bool chanB = (dwell->Flags & smc1sched_flag_SB) && dwell->sbSizeB && !(dwell->Flags & smc1sched_flag_SB_FFT);
    W(b, agc_Ctrl, chanB ? 0x1B : 3);
}

void hals0rer_AgcOff(halsBlocks_t& b) { W(b, agc_Ctrl, 0); }

void hals0pd_Setup(halsBlocks_t& b, halsDwell_t* dwell) {
    HAL_CHECK(*b.hal, "hals0_pd", dwell->Flags & smc1sched_flag_RER);
    // Widens the excluded edges by 8 bins each, within 8 to 247: a left edge of 20 becomes 12, and
    // one of 12 becomes 8.
    const uint32_t rbe = std::min<uint32_t>(dwell->pd_rbe + 8u, 247);
    const uint32_t lbe = dwell->pd_lbe >= 16 ? dwell->pd_lbe - 8u : 8u;
    W(b, pd_Bins, rbe << 8 | lbe);
    W(b, pd_Ctrl, 3);
}

void hals0pd_End(halsBlocks_t& b, halsDwell_t* dwell, int accept) {
    const halsBlocksEnv_t& env = b.env;
    halscb_t& halscb = b.halscb;
    poll(b, "hals0_pd", 10000, [&] { return (R(b, pd_Ctrl) & 0x20) != 0; });
    // Overflow and fill level are taken from this one read, before the detector is switched off.
    const uint32_t c = R(b, pd_Ctrl);
    if (c & 0x08)
        ++halscb.pdOverflows;
    halscb.pdHwm = std::max<uint8_t>(halscb.pdHwm, static_cast<uint8_t>((c >> 6) & 0x1F));
    W(b, pd_Ctrl, c & ~1u);
    if (env.collect)
        env.collect(*b.hal, dwell, 2, accept != 0);
    if (!accept)
        dwell->Flags &= ~smc1sched_flag_PD;
}

void hals0sa_Setup(halsBlocks_t& b, halsDwell_t* dwell) {
    halscb_t& halscb = b.halscb;
    HAL_CHECK(*b.hal, "hals0_sa", dwell->Window < hals_win_MAX);
    const halsWin_t* win = b.win[dwell->Window];
    HAL_CHECK(*b.hal, "hals0_sa", win != 0);
    // The 64 coefficients are written only when the window changes.
    if (halscb.lastWindow != dwell->Window) {
        for (int k = 0; k < 64; ++k)
            W(b, sa_Win + 4 * k, win->Coef[k]);
        halscb.lastWindow = dwell->Window;
    }
    const int e = dwell->RefLvl + win->w0 - win->w1 - 3083;
    const int saLevel = dwell->Gain + win->w1;
    int count = 0, nextBin = 2;
    for (int k = 0; k < 4; ++k) {
        dwell->SpurBin[k] = 0;
        dwell->SpurLvl[k] = 0;
    }
    for (int i = 0; i < dwell->nSpurs; ++i) {
        const halsSpur_t& s = dwell->Spurs[i];
        const int64_t off = int64_t(s.Freq) - dwell->CF;
        if (off == 0)
            continue;  // the centre bin itself is never programmed
        // Rounds to the nearest bin, with the centre at 128: an offset of 1000 with BinWidth 10000
        // gives 26, so bin 154.
        const int bin = static_cast<int>(off >= 0 ? (off * 256 + dwell->BinWidth / 2) / dwell->BinWidth
                                                  : -((-off * 256 + dwell->BinWidth / 2) / dwell->BinWidth)) + 128;
        // At most four spurs are taken, at least three bins apart and clear of the centre and the
        // edges. Spurs have to come in rising frequency, since one below the last taken is
        // dropped: of bins 40, 42 and 43, the first and last stay.
        if (bin < nextBin || (bin >= 126 && bin <= 130) || bin > 253 || count == 4)
            continue;
        const int corr = divRound(saLevel + s.Level + 771, 128);
        HAL_CHECK(*b.hal, "hals0_sa", corr >= -128 && corr <= 127);
        dwell->SpurBin[count] = static_cast<uint8_t>(bin);
        dwell->SpurLvl[count] = static_cast<int8_t>(corr);
        ++count;
        nextBin = bin + 3;
    }
    // This is -e / 32 rounded to nearest, for the control word's top byte: e = -3200 gives 100. An
    // e of 16 or more turns negative and fails the check.
    const int stmp = e <= 0 ? (16 - e) / 32 : -((e + 16) / 32);
    HAL_CHECK(*b.hal, "hals0_sa", stmp >= 0 && stmp <= 255);
    uint32_t ctrl = 0;
    W(b, 0x904, (b.debugFlags & 0x01) ? 0x1DC92A30 : 0x1DC92A33);
    if (count && !(b.debugFlags & 0x04)) {
        uint32_t lv = 0, bins = 0;
        for (int k = 0; k < 4; ++k) {
            lv |= uint32_t(uint8_t(dwell->SpurLvl[k])) << (8 * k);
            bins |= uint32_t(dwell->SpurBin[k]) << (8 * k);
        }
        W(b, 0x908, lv);
        W(b, 0x90C, bins);
        // Adding 815 to the power of two gives 0x330 plus one low bit per used spur slot: three
        // spurs give 0x337.
        ctrl += ((1u << count) + 815) << 12;
    }
    W(b, 0x910, 0x11000);
    if (!(b.debugFlags & 0x02))
        ctrl += 1694;
    ctrl += uint32_t(stmp) << 24;
    W(b, sa_Ctrl, ctrl);
    W(b, sa_Ctrl, ctrl + 1);
}

void hals0sa_End(halsBlocks_t& b) {
    halscb_t& halscb = b.halscb;
    poll(b, "hals0_sa", 1000, [&] { return (R(b, sa_Ctrl) & 0x80000) != 0; });
    // The low 12 bits were zeroed by the setup's write of 0x11000, so they hold this dwell's count
    // alone.
    halscb.fftCount += R(b, 0x910) & 0xFFF;
    W(b, sa_Ctrl, R(b, sa_Ctrl) & ~1u);
}

// Loads the filter for the dwell's decimation; factors above 8 use entry 0. A missing filter or
// index 0 leaves coefficients, RefLvl and Gain untouched. The corrections are added in place, so a
// second call on the same dwell would apply them twice.
void hals0df_Setup(halsBlocks_t& b, halsDwell_t* dwell) {
    halscb_t& halscb = b.halscb;
    const halsDf_t* df = dwell->Radio->Df[dwell->Dec <= 8 ? dwell->Dec : 0];
    const uint8_t index = df ? df->Index : 0;
    if (index) {
        // Filters are compared by address, so a table changed in place would not be reloaded.
        if (df != halscb.lastDf) {
            for (int k = 0; k < 8; ++k)
                W(b, df_Coef + 4 * k, df->Coef[k]);
            W(b, df_Extra, df->Extra);
            halscb.lastDf = df;
        }
        dwell->RefLvl = static_cast<int16_t>(dwell->RefLvl + df->RefCorr);
        dwell->Gain = static_cast<int16_t>(dwell->Gain + df->GainCorr);
    }
    // The multiplier puts the same value at bits 0 and 12: 0x1F becomes 0x1F01F.
    W(b, df_Idx, kDfIndex[index & 7] * 0x1001u);
    W(b, df_Ctrl, (0x600000u + index) << 4);
    W(b, df_Ctrl, ((0x600000u + index) << 4) + 1);
}

void hals0df_End(halsBlocks_t& b) {
    const uint32_t c = R(b, df_Ctrl);
    HAL_CHECK(*b.hal, "hals0_df", ! (c & df_Ctrl_FIFO_err));
    W(b, df_Ctrl, c & ~1u);
}
