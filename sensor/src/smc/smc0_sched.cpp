/*
 * Drives the radio from dwell to dwell. step() either arms the timer and stays idle, or takes a
 * free record, sets it up for the schedule due first or for a pending demand, and makes it
 * current. smc0sched_TuneDone then starts the dwell's time and smc0sched_DwellIrq ends it;
 * dwellEnd queues the record for its data and calls step() again. Finished dwells return through
 * smc0sched_DwellDone to the done list for the second level. The state lives in the engine's
 * smcCB, and an event that arrives in the wrong SchedState is fatal.
 */
#include "sensor/src/smc/smc0_sched.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"


namespace {
constexpr const char* SRC = "smc0_sched";
// The flags that ending a chip block may take away from a dwell; foldFlags leaves the others
// alone.
constexpr uint32_t kBlockFlags = smc1sched_flag_Stats | smc1sched_flag_SB | smc1sched_flag_RER |
                                 smc1sched_flag_PD | smc1sched_flag_TDPD;
// The longest mains cycle (50 Hz): a sweep spread over it meets every phase of an oven's cycle.
constexpr uint32_t kMainsCycleUs = 20000;
// Hold time by pulse priority, from 0.5 s at priority 0 to 3 s at priority 7.
constexpr uint32_t kHoldUs[8] = {500000, 600000, 800000, 1000000, 1500000, 2000000, 2500000, 3000000};

// Fallback random source when the daemon's pool is not hooked in (tests, fixed seed).
uint32_t nextFallback(smcEngine_t& engine) {
    // This xorshift maps zero to zero, so the state has to start nonzero.
    uint32_t& fallbackState = engine.sched.fallbackState;
    fallbackState ^= fallbackState << 13;
    fallbackState ^= fallbackState >> 17;
    fallbackState ^= fallbackState << 5;
    return fallbackState;
}
uint16_t rand16(smcEngine_t& engine) { return engine.If.sched.rand16 ? engine.If.sched.rand16() : uint16_t(nextFallback(engine) >> 8); }
uint32_t rand32(smcEngine_t& engine) { return engine.If.sched.rand32 ? engine.If.sched.rand32() : nextFallback(engine); }

// Rounds to nearest with halves away from zero, so offsets below and above a reference behave
// alike: 7/2 gives 4 and -7/2 gives -4. The divisor must be positive.
int64_t roundDiv(int64_t num, int64_t den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

void timerCb(hals0tmr_t* tmr);

// Re-arms the scheduler timer with a random jitter; the period counts as idle time.
void arm(smcEngine_t& engine, uint64_t ticks) {
    smcCB_t& smcCB = engine.smcCB;
    // The cap leaves room for the largest jitter: 0x7FFF0000 + 0xFFFF is 0x7FFFFFFF, the most the
    // timer's signed 32-bit period can hold.
    uint64_t period = std::min<uint64_t>(ticks, 0x7FFF0000) + rand16(engine);
    // The whole period is booked as idle in advance; timerCb takes back what a cancelled timer did
    // not use.
    smcCB.TimeIdle += period;
    smcCB.TimerArmed = hals0tmr_Now(*engine.If.hal);
    smcCB.TimerPeriod = static_cast<int32_t>(period);
    smcCB.Timer.Callback = timerCb;
    hals0tmr_start(*engine.If.hal, &smcCB.Timer, static_cast<int32_t>(period));
}

// The ticks by which Due moves on after a good ordinary dwell. Alpha is a fraction of 32768:
// MinSweep 1000, MaxSweep 4000 and Alpha 16384 give 1000 + 2000 = 3000.
uint32_t period(smcEngine_t& engine, const smc1sched_t* s) {
    smcCB_t& smcCB = engine.smcCB;
    return s->MinSweep + static_cast<uint32_t>((uint64_t(s->MaxSweep) * smcCB.Alpha) >> 15);
}

// Moves the schedules' busy maxima into their history rings, at most once per HistPeriod and only
// if a sweep has ended since the last time. The peak covers the ring and the running maximum.
void busyHistory(smcEngine_t& engine, uint64_t now) {
    smcCB_t& smcCB = engine.smcCB;
    if (now < smcCB.HistNext)
        return;
    smcCB.HistNext += smcCB.HistPeriod;
    // After a long gap the next turn is counted from now, so missed periods are not made up one
    // after another.
    if (smcCB.HistNext <= now)
        smcCB.HistNext = now + smcCB.HistPeriod;
    if (!smcCB.HistPending)
        return;
    smcCB.HistPending = 0;
    bool changed = false;
    for (smc1sched_t* s = smcCB.Active; s; s = s->next) {
        s->BusyHist[smcCB.HistIndex % SMC1SCHED_HIST] = s->BusyMax;
        // The new maximum starts from the current and the previous sweep, so a busy sweep still in
        // progress is not forgotten.
        s->BusyMax = std::max(s->BusyCur, s->BusyPrev);
        int32_t peak = s->BusyMax;
        for (int32_t h : s->BusyHist)
            peak = std::max(peak, h);
        if (peak != s->BusyPeak) {
            s->BusyPeak = peak;
            changed = true;
        }
    }
    // Alpha is shared by the schedules, so it is recalculated once, after all the peaks are up to
    // date.
    if (changed)
        smc1sched_CalcAlpha(engine, nullptr, 0);
    ++smcCB.HistIndex;
}

// Schedule bin of a frequency (kHz).
int schedBin(const smc1sched_t* s, int64_t f) {
    // A bin is F/G kHz wide. With SampleRate 128 and DecRate 1 that is 16000/128 = 125 kHz, so a
    // frequency 1000 kHz above LBE falls in bin 8.
    const int64_t F = int64_t(s->radio->SampleRate) * 125, G = int64_t(s->DecRate) * 128;
    return static_cast<int>(roundDiv((f - int64_t(s->LBE)) * G, F));
}

// Counts the different flag bits found within M bins of f, not the bins, so the score is 0 to 8.
// SpurFlags must be readable for SMC1SCHED_MARGIN entries on both sides of the schedule's bins,
// including negative indexes.
int spurScore(const smc1sched_t* s, int64_t f, int M) {
    const int c = schedBin(s, f);
    uint8_t acc = 0;
    for (int b = std::max(c - M, -SMC1SCHED_MARGIN); b <= std::min(c + M, s->nBins - 1 + SMC1SCHED_MARGIN); ++b)
        acc |= s->SpurFlags[b];
    return std::popcount(acc);
}

uint32_t avoidSpurs(const smc1sched_t* s, uint32_t cf) {
    const smc1reg_t* r = s->radio;
    const int64_t step = r->TuneStep;
    // M is 200 kHz expressed in bins, at least 2: with 125 kHz bins, 25600/16000 = 1.6 rounds to
    // 2.
    const int M = std::max<int>(2, static_cast<int>(roundDiv(int64_t(s->DecRate) * 25600, int64_t(r->SampleRate) * 125)));
    if (spurScore(s, cf, M) < 2)
        return cf;
    // The search covers two tuning steps to either side. A limit beyond the schedule's span is
    // pulled back to the span's edge, rounded outward to a whole step but never past cf, and then
    // to the radio's tuning range.
    int64_t lower = int64_t(cf) - 2 * step;
    if (lower < int64_t(s->LBE))
        lower = std::min<int64_t>(int64_t(s->LBE) / step * step, cf);
    lower = std::max<int64_t>(lower, r->TuneLBE);
    int64_t upper = int64_t(cf) + 2 * step;
    if (upper > int64_t(s->RBE))
        upper = std::max<int64_t>((int64_t(s->RBE) + step - 1) / step * step, cf);
    upper = std::min<int64_t>(upper, r->TuneRBE);
    // One more than the highest possible score, so the first frequency tried is taken.
    int best = 9;
    int64_t pick = cf;
    for (int64_t f = lower; f <= upper; f += step) {
        const int score = spurScore(s, f, M);
        // Frequencies are tried upwards, so on equal scores the highest one at or below cf wins;
        // one above cf needs a strictly lower score.
        if (score < best || (score == best && f <= int64_t(cf))) {
            best = score;
            pick = f;
        }
    }
    return static_cast<uint32_t>(pick);
}

// Tunes the radio to the dwell's centre; a dwell that stays tuned (immediate) keeps the last
// tuning and its gain error. The chip layer steps the gain after every tuning.
void tuneRadio(smcEngine_t& engine, smc0dwell_t* d) {
    halCtx_t& hal = *engine.If.hal;
    if (d->Flags & smc1sched_flag_Immediate) {
        d->PowOffset = static_cast<int16_t>(wrap_LastGainErr(hal));
        return;
    }
    const smcRadioIf_t& radio = engine.If.radio;
    if (!radio.tune)
        halFatal(hal, SRC, __LINE__, "radio.tune != nullptr");
    // The mode depends on the antenna and on whether a snapshot block is attached, so placeDwell
    // and the snapshot set-up have to come before tuning.
    uint32_t mode = 0;
    if (d->Antenna != 3)
        mode |= 1;
    if (d->Blk.SbA)
        mode |= 2;
    radTuneResult_t tuned{};
    tuned.cfKhz = d->CF;
    if (radio.tune(d->CF, mode, &tuned) != 0)
        halFatal(hal, SRC, __LINE__, "rc == 0");
    // The tuner may settle on another frequency than the one asked for; the bin and spur
    // calculations that follow must use the real one.
    d->CF = tuned.cfKhz;
    d->PowOffset = static_cast<int16_t>(tuned.gainErr1);
    wrap_GainStep(hal, tuned.gainErr1, tuned.maxGain);
}

// Copies the dwell's fields into the chip layer's views.
void fillViews(smc0dwell_t* d) {
    smc1sched_t* s = d->sch;
    halsDwell_t& b = d->Blk;
    b.Flags = d->Flags;
    b.Radio = &d->radio->Hw;
    b.Sched = s ? &s->Hw : nullptr;
    b.CF = static_cast<int32_t>(d->CF);
    b.Gain = d->PowOffset;
    b.RefLvl = d->LvlCorr2;
    b.Dec = d->DecRate;
    b.sbSizeA = d->Bps;
    b.sbSizeB = d->Bps2;
    b.Window = d->Window;
    // Bin width in 1/256 kHz: SampleRate 128 and DecRate 1 give 32000, which is 125 kHz.
    b.BinWidth = static_cast<int32_t>(int64_t(d->radio->SampleRate) * 125 * 256 / (int64_t(d->DecRate) * 128));
    b.pd_lbe = d->pdLBE;
    b.pd_rbe = d->pdRBE;
    b.Spurs = d->Spurs;
    b.nSpurs = d->nSpurs;
    b.DwellTime = static_cast<int32_t>(d->DwellTime);
    b.Data = d->Buf.Data;
    halsStDwell_t& st = d->St;
    st.Flags = d->Flags;
    st.Sched = s ? &s->St : nullptr;
    st.CF = static_cast<int32_t>(d->CF);
    st.Tstamp = d->Start;
    st.StData = &d->Buf.Data[0];
    if (s) {
        // FirstBin is stored minus 128, so this yields the schedule bin of the first of the bins
        // centred on the dwell. With half = 100 and FirstBin 0 the view starts at bin 28.
        const int half = std::min<int>(s->St.BinsPerDwell, HALS_ST_BINS) / 2;
        st.FirstBin = d->FirstBin + 128 - half;
    }
    const halsWin_t* win = d->Window < hals_win_MAX ? hals_win[d->Window] : nullptr;
    st.SaLevel = d->PowOffset + (win ? win->w1 : 0);
    std::memcpy(st.SpurBin, b.SpurBin, sizeof st.SpurBin);
    std::memcpy(st.SpurLvl, b.SpurLvl, sizeof st.SpurLvl);
    halsRerDwell_t& r = d->Rer;
    r.Flags = d->Flags;
    r.CF = static_cast<int32_t>(d->CF);
    r.Gain = d->PowOffset;
    r.BaseTime = d->Start;
    r.DwellTime = static_cast<int32_t>(d->DwellTime);
    r.RateNum = d->radio->Hw.RateNum;
    r.RateDen = uint32_t(d->radio->Hw.RateDen) * d->DecRate;
    r.RerData = &d->Buf.Data[1];
    r.SbA = b.SbA != nullptr;
    r.SbB = b.SbB != nullptr;
    d->Buf.Flags = d->Flags;
    d->Buf.Owner = d;
}

// Block bits the chip ends removed, folded back into the dwell.
void foldFlags(smc0dwell_t* d) {
    // A block bit stays set only if it survived in both views. This has to follow the block ends,
    // and precede the queueing, because the data buffers and RER view take their flags from the
    // result.
    const uint32_t keep = d->Blk.Flags & d->St.Flags & kBlockFlags;
    d->Flags = (d->Flags & ~kBlockFlags) | (d->Flags & keep);
    d->Buf.Flags = d->Flags;
    d->Rer.Flags = d->Flags;
    d->Sb[0] = d->Blk.SbA;
    d->Sb[1] = d->Blk.SbB;
}

void freeDwellBlocks(smc0dwell_t* d) {
    smc0poolV_free(d->Blk.SbA);
    smc0poolV_free(d->Blk.SbB);
    // Both copies of the pointers are cleared, so neither the chip view nor the record still
    // refers to a freed block.
    d->Blk.SbA = d->Blk.SbB = nullptr;
    d->Sb[0] = d->Sb[1] = nullptr;
}

void resetDwell(smc0dwell_t* d) {
    // setUp resets a record that is still the head of the free list; without its link the rest of
    // the list would be lost. Engine is left alone too, since callbacks find the engine through
    // it.
    smc0dwell_t* next = d->next;
    const uint8_t index = d->Index;
    const uint32_t nr = d->Nr;
    // Heavy views are cleared field-wise; the record keeps its list link and number.
    d->Blk = halsDwell_t{};
    d->St = halsStDwell_t{};
    d->Rer = halsRerDwell_t{};
    d->Buf = hals0bufDwell_t{};
    d->sch = nullptr;
    d->refCnt = 0;
    d->Start = 0;
    d->DwellTime = 0;
    d->CF = 0;
    d->PowOffset = d->LvlCorr2 = 0;
    d->FirstBin = 0;
    d->binLBE = d->binRBE = d->nBins = d->pdLBE = d->pdRBE = 0;
    d->PriMask = 0;
    std::fill(std::begin(d->PriCnt), std::end(d->PriCnt), 0u);
    d->Antenna = 0;
    d->Spurs = nullptr;
    d->nSpurs = 0;
    d->nAq = 0;
    d->AqBlocks = nullptr;
    d->Pulses = nullptr;
    d->nPulses = 0;
    d->PulseBlk = nullptr;
    d->nPD = d->nRER = d->nTDPD = 0;
    d->TdpdData = nullptr;
    d->pdOff = 0;
    d->pdWideBusy = 0;
    d->Sb[0] = d->Sb[1] = nullptr;
    d->radio = nullptr;
    d->Flags = 0;
    d->BW = 0;
    d->DecRate = d->Bps = d->Bps2 = d->Window = 0;
    d->Stage = 0;
    d->next = next;
    d->Index = index;
    d->Nr = nr;
}

void step(smcEngine_t& engine);

// Ends the current dwell: stops the chip blocks, advances the schedule, passes the record on or
// frees it, and runs the next step.
void dwellEnd(smcEngine_t& engine, int ok) {
    smcCB_t& smcCB = engine.smcCB;
    const smc0schedIf_t& smc0sched_hooks = engine.If.sched;
    smc0dwell_t* d = smcCB.Current;
    smc1sched_t* s = d->sch;
    const uint64_t now = hals0tmr_Now(*engine.If.hal);
    hals0misc_ClearDwellTime(*engine.If.hal);
    hals0rer_AgcOff(*engine.If.blocks);
    if (d->radio->Hw.Df[d->DecRate])
        hals0df_End(*engine.If.blocks);
    // A dwell that appears to have lasted longer than this many ticks is treated as failed.
    if (now - d->Start > 0x3FFFFFFE)
        ok = 0;
    // The block ends read the views, which need the dwell's final fields.
    fillViews(d);
    const uint32_t f = d->Flags;
    if (f & (smc1sched_flag_Stats | smc1sched_flag_SB_FFT | smc1sched_flag_PD))
        hals0sa_End(*engine.If.blocks);
    int r = ok;
    // The result of the RER end replaces ok for the pulse detector and snapshot ends, so it has to
    // come before them. The statistics end still gets the plain ok.
    if (f & (smc1sched_flag_RER | smc1sched_flag_TDPD))
        r = hals0rer_End(*engine.If.blocks, &d->Blk, ok);
    if (f & smc1sched_flag_Stats)
        hals0st_End(*engine.If.hal, engine.If.dwell->st, &d->St, ok);
    if (f & smc1sched_flag_PD)
        hals0pd_End(*engine.If.blocks, &d->Blk, r);
    if (f & smc1sched_flag_SB)
        hals0sb_End(*engine.If.blocks, &d->Blk, r);
    foldFlags(d);

    const bool demanded = d->Flags & smc1dwell_flag_Demanded;
    // Failed and demanded dwells leave the sweep where it was: Due and the position counters do
    // not move, so the same position is still to be done.
    if (ok && s && !demanded) {
        s->Due += period(engine, s);
        if (d->Flags & smc1dwell_flag_First) {
            if (s->Flags & (smc1sched_flag_Random | smc1sched_flag_Spread)) {
                // The previous sweep's jitter is taken out before a new one is added, so the
                // offsets do not pile up over the sweeps.
                s->Due -= s->Jitter;
                // The jitter spans a quarter of the period, with the period held between 0x10000
                // ticks and the slip limit. Spread schedules get at least one mains cycle, 20 ms.
                uint32_t span = std::clamp<uint32_t>(period(engine, s), 0x10000, smcCB.SlipLimit) / 4;
                if (s->Flags & smc1sched_flag_Spread)
                    span = std::max(span, hals0tmr_UsToTicks(*engine.If.hal, kMainsCycleUs));
                s->Jitter = span ? rand32(engine) % span : 0;
                s->Due += s->Jitter;
            }
            s->SweepStart = d->Start;
        }
        if (d->Flags & smc1dwell_flag_Last) {
            s->PrevSweepStart = s->SweepStart;
            s->BusyPrev = s->BusyCur;
            s->BusyCur = 0;
            // The largest value marks that no sweep is in progress.
            s->SweepStart = ~uint64_t(0);
            smcCB.HistPending = 1;
        }
        // CF1_Left counts coarse positions down and CF2_Left fine offsets. With CF1_Cnt 3 and
        // CF2_Cnt 2, three dwells make a sweep and six cover every pair. The antenna rotation
        // moves on once per sweep.
        if (--s->CF1_Left == 0) {
            ++smcCB.Sweeps;
            s->NextAnt = static_cast<uint8_t>(d->Antenna + 1);
            s->CF1_Left = s->CF1_Cnt;
            if (--s->CF2_Left == 0)
                s->CF2_Left = s->CF2_Cnt;
        }
    }
    if (ok) {
        // Only good dwells take a number, so the sequence has no gaps for failed ones.
        d->Nr = smcCB.NextNr++;
        if (d->Nr == 64 && smc0sched_hooks.seedFile)
            smc0sched_hooks.seedFile();
        if (s) {
            smcCB.TimeSched += d->DwellTime;
            ++smcCB.DwellsSched;
        } else {
            smcCB.TimeNoSched += d->DwellTime;
            ++smcCB.DwellsNoSched;
        }
        hals0buf_Queue(*engine.If.hal, &d->Buf);
    } else {
        // A failed dwell skips the buffer queue and goes straight back to the free list with its
        // snapshot blocks freed. It also gives back its reference on the schedule; when that was
        // the last one, the second level is woken.
        freeDwellBlocks(d);
        d->refCnt = 0;
        d->sch = nullptr;
        d->next = smcCB.FreeList;
        smcCB.FreeList = d;
        if (s) {
            ++smcCB.Abort;
            if (--s->refCnt == 0)
                smc0sched_WakeL2(engine);
        } else {
            ++smcCB.FailNoSched;
        }
    }
    // Current and the state must be cleared before step(), which may make another dwell current or
    // arm the timer, whose callback insists on the idle state.
    smcCB.Current = nullptr;
    smcCB.SchedState = smc0sched_state_idle;
    step(engine);
}

// The dwell's centre (the schedule's next position and fine offset, spurs avoided) and antenna.
void placeDwell(smcEngine_t& engine, smc0dwell_t* d, smc1sched_t* s, bool demanded) {
    const smcCB_t& smcCB = engine.smcCB;
    const smc1reg_t* radio = s->radio;
    if (!demanded) {
        const bool random = s->Flags & smc1sched_flag_Random;
        // A full counter means that this dwell opens a sweep. With a single coarse position the
        // same dwell is both First and Last.
        if (s->CF1_Left == s->CF1_Cnt) {
            d->Flags |= smc1dwell_flag_First;
            if (random && s->CF2_Left > 1)
                std::swap(s->CF2[rand16(engine) % s->CF2_Left], s->CF2[s->CF2_Left - 1]);
        }
        if (s->CF1_Left == 1)
            d->Flags |= smc1dwell_flag_Last;
        else if (random)
            std::swap(s->CF1[rand16(engine) % s->CF1_Left], s->CF1[s->CF1_Left - 1]);
        const uint64_t cf = uint64_t(s->CF1[s->CF1_Left - 1]) + s->CF2[s->CF2_Left - 1];
        d->CF = static_cast<uint32_t>(std::clamp<uint64_t>(cf, radio->TuneLBE, radio->TuneRBE));
    }
    if ((s->Flags & smc1sched_flag_Stats) && s->CF2_Cnt > 1 && !smcCB.SpurOff && s->SpurFlags)
        d->CF = avoidSpurs(s, d->CF);
    if (s->Antenna & 0x80) {
        // With bit 7 set, the low seven bits name the antennas 1 to 7 to rotate over: 0x83 doubled
        // and cut to eight bits is 0x06, antennas 1 and 2. If the radio has none of them, its own
        // antennas are used.
        uint8_t allowed = radio->AntMask & static_cast<uint8_t>(s->Antenna * 2);
        if (!allowed)
            allowed = radio->AntMask;
        for (int k = 0; k < 8; ++k) {
            // The search starts at NextAnt and wraps after 7, so successive sweeps take turns.
            const int idx = (s->NextAnt + k) & 7;
            if (allowed & (1u << idx)) {
                d->Antenna = static_cast<uint8_t>(idx);
                break;
            }
        }
    }
}

// The radio's spurs inside the dwell's band (they are sorted by frequency).
void findSpurs(smc0dwell_t* d) {
    const smc1reg_t* radio = d->radio;
    // The band is widened by 3 kHz on each side: a BW of 20000 looks 10003 kHz either way. The
    // result points into the radio's table, so that table must outlive the dwell's use of it.
    const int64_t half = d->BW / 2 + 3;
    const smc1regSpur_t* first = std::lower_bound(
        radio->Spurs, radio->Spurs + radio->nSpurs, int64_t(d->CF) - half,
        [](const smc1regSpur_t& e, int64_t f) { return int64_t(e.Freq) < f; });
    const smc1regSpur_t* last = std::lower_bound(
        first, radio->Spurs + radio->nSpurs, int64_t(d->CF) + half,
        [](const smc1regSpur_t& e, int64_t f) { return int64_t(e.Freq) < f; });
    d->Spurs = first;
    d->nSpurs = static_cast<int32_t>(last - first);
}

// The dwell's bins inside the schedule's span and the detector's part of them.
void setBinWindow(smcEngine_t& engine, smc0dwell_t* d, const smc1sched_t* s, bool demanded) {
    const smc1reg_t* radio = s->radio;
    const int64_t F = int64_t(radio->SampleRate) * 125, G = int64_t(s->DecRate) * 128;
    // The tuned centre is FFT bin 128. If it falls on schedule bin 100, FirstBin is -28.
    d->FirstBin = static_cast<int16_t>(roundDiv((int64_t(d->CF) - s->LBE) * G, F) - 128);
    // A Fixed schedule uses FFT bins 2 to 254 whatever its BW.
    const int w = (s->Flags & smc1sched_flag_Fixed) ? 253 : s->BW;
    const int pw = radio->DecFilt[s->DecRate - 1]->PdWidth;
    int lbe = 128 - w / 2, rbe = 128 + w / 2, plbe = 128 - pw / 2, prbe = 128 + pw / 2;
    // Bins outside the schedule's span are cut off: with FirstBin -28 the window starts at FFT bin
    // 28, which is schedule bin 0. A demanded dwell is not cut, as its centre comes from the
    // demand and may lie near or past the span's edge.
    if (!demanded) {
        lbe = std::max(lbe, -d->FirstBin);
        rbe = std::min(rbe, s->nBins - 1 - d->FirstBin);
        plbe = std::max(plbe, -d->FirstBin);
        prbe = std::min(prbe, s->nBins - 1 - d->FirstBin);
    }
    if (!(lbe <= rbe))
        halFatal(*engine.If.hal, SRC, __LINE__, "dwell->binLBE <= dwell->binRBE");
    if (!(plbe <= prbe))
        halFatal(*engine.If.hal, SRC, __LINE__, "dwell->pdLBE <= dwell->pdRBE");
    d->binLBE = static_cast<uint8_t>(std::clamp(lbe, 0, 255));
    d->binRBE = static_cast<uint8_t>(std::clamp(rbe, 0, 255));
    d->pdLBE = static_cast<uint8_t>(std::clamp(plbe, 0, 255));
    d->pdRBE = static_cast<uint8_t>(std::clamp(prbe, 0, 255));
    d->nBins = static_cast<uint8_t>(d->binRBE - d->binLBE + 1);
    fillViews(d);
    hals0sa_Setup(*engine.If.blocks, &d->Blk);
}

// Fills, tunes and sets up a dwell of the candidate; false when a resource is short.
bool setUp(smcEngine_t& engine, smc0dwell_t* d, smc1sched_t* s, uint64_t now) {
    halCtx_t* hal = engine.If.hal;
    smc1reg_t* radio = s->radio;
    const bool demanded = d->Flags & smc1dwell_flag_Demanded;
    // Read before resetDwell clears them.
    const uint32_t presetCF = d->CF;
    const uint32_t presetTime = demanded ? d->DwellTime : 0;
    resetDwell(d);
    d->sch = s;
    d->radio = radio;
    d->Flags = (s->Flags & 0xFFFFFFu) | (demanded ? smc1dwell_flag_Demanded : 0);
    d->DecRate = s->DecRate;
    d->Bps = s->Bps;
    d->Bps2 = s->Bps2;
    d->Antenna = s->Antenna;
    d->DwellTime = presetTime ? presetTime : s->DwellTime;
    d->Window = s->Window;
    if (s->RerThresh != SMC_LEVEL_NOT_SET)
        d->Flags |= smc1dwell_flag_RerThresh;
    d->BW = static_cast<uint32_t>(roundDiv(int64_t(radio->SampleRate) * 250, s->DecRate));
    d->CF = presetCF;
    fillViews(d);
    if (d->Flags & smc1sched_flag_SB) {
        if (!hals0sb_Setup(*engine.If.blocks, &d->Blk)) {
            freeDwellBlocks(d);
            return false;
        }
    }
    placeDwell(engine, d, s, demanded);
    // Tuning and the filter's gain table.
    tuneRadio(engine, d);
    fillViews(d);
    if (radio->Hw.Df[d->DecRate])
        hals0df_Setup(*engine.If.blocks, &d->Blk);
    // The filter set-up works on the view's gain and reference level. They are read back here,
    // before the next fillViews would overwrite them.
    d->PowOffset = d->Blk.Gain;
    d->LvlCorr2 = d->Blk.RefLvl;
    if (radio->nSpurs)
        findSpurs(d);
    // The schedule's manual gain applies only while no gain index is set, and it is taken relative
    // to the corrected PowOffset.
    if (s->ManGain != SMC_LEVEL_NOT_SET && hal->wrap.gainIndex < 0)
        wrap_GainIndex(*hal, s->ManGain - d->PowOffset);
    if (d->Flags & (smc1sched_flag_Stats | smc1sched_flag_SB_FFT | smc1sched_flag_PD))
        setBinWindow(engine, d, s, demanded);
    if (s->Flags & smc1sched_flag_Stats) {
        // When the bitmap test finds nothing for the window's bins, the short time is used, except
        // in 3 of 256 random cases (low byte 0 to 2), which keep the full time.
        if (!demanded && !smc1sched_BitmapTest(s, d->FirstBin + d->binLBE, d->FirstBin + d->binRBE) &&
            s->ShortDwellTime < s->DwellTime && (rand16(engine) & 0xFF) > 2) {
            d->Flags |= smc1dwell_flag_Short;
            d->DwellTime = s->ShortDwellTime;
            // The snapshot blocks were requested for the full time, so they are given back and
            // requested again with the shorter one; fillViews has to pass on the new time first.
            if (d->Flags & smc1sched_flag_SB) {
                freeDwellBlocks(d);
                fillViews(d);
                if (!hals0sb_Setup(*engine.If.blocks, &d->Blk)) {
                    freeDwellBlocks(d);
                    return false;
                }
            }
        }
        fillViews(d);
        hals0st_Setup(*engine.If.hal, &d->St);
    }
    fillViews(d);
    if (d->Flags & smc1sched_flag_PD)
        hals0pd_Setup(*engine.If.blocks, &d->Blk);
    if (d->Flags & smc1sched_flag_SB)
        hals0sb_Enable(*engine.If.blocks, &d->Blk);
    if (d->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD))
        hals0rer_Setup(*engine.If.blocks, &d->Blk);
    d->Sb[0] = d->Blk.SbA;
    d->Sb[1] = d->Blk.SbB;
    (void)now;
    return true;
}

// The side whose demand is to be served now, or -1. Demands older than the maximum age lapse;
// none is served before the demand start nor within the demand gap of the last demanded dwell,
// so demanded dwells take at most one dwell time per gap of the chip's time.
int demandSide(smcEngine_t& engine, uint64_t now) {
    smcCB_t& smcCB = engine.smcCB;
    // Level -1 marks an empty slot. The first comparison guards the unsigned subtraction against a
    // Since later than now.
    for (smc0demand_t& m : smcCB.Demand)
        if (m.Level >= 0 && now > m.Since && now - m.Since > smcCB.DemandMaxAge)
            m = smc0demand_t{0, 0, -1, 0, 0};
    if (!smcCB.DemandSched || now < smcCB.DemandStart)
        return -1;
    if (smcCB.DemandLast != 0 && now < smcCB.DemandLast + smcCB.DemandGap)
        return -1;
    // The preferred side is tried first; without a pending demand there, side 0 comes before side
    // 1 and the excluded side is passed over.
    const int first = smcCB.DemandFirst;
    if (first >= 0 && first <= 1 && smcCB.Demand[first].Level >= 0)
        return first;
    for (int side = 0; side < 2; ++side)
        if (smcCB.Demand[side].Level >= 0 && side != smcCB.DemandExcluded)
            return side;
    return -1;
}

// A demand's frequency lies just beyond the far edge of a transmitter that a dwell cut off: past
// its upper edge when its lower part was cut (side 0), below its lower edge otherwise. The
// demanded dwell puts that edge of its pulse-detection window there, so the whole transmitter
// lies inside it; a dwell centred on the frequency would cut it again.
uint32_t demandCentre(uint32_t freq, int side, const smc1reg_t* radio, int decRate) {
    const smc1regDf_t* df = decRate >= 1 && decRate <= 8 ? radio->DecFilt[decRate - 1] : nullptr;
    if (!df)
        return freq;
    // Half the detector window in kHz. PdWidth 200, SampleRate 128 and decRate 1 give 12500, so a
    // side 0 demand at 5200000 is centred on 5187500.
    const int64_t half = int64_t(df->PdWidth) * radio->SampleRate * 250 / decRate / 512;
    return static_cast<uint32_t>(std::max<int64_t>(side == 0 ? int64_t(freq) - half : int64_t(freq) + half, 0));
}

// A demanded dwell lasts the time its classifiers asked for, at least the schedule's dwell time
// and at most the time of the demand's level, so one ask cannot hold the chip for long.
uint32_t demandTime(smcEngine_t& engine, const smc0demand_t& m, const smc1sched_t* s) {
    const smcCB_t& smcCB = engine.smcCB;
    // An ask of 40 ms at level 1 is cut to 25 ms. A schedule whose own dwell time is 30 ms still
    // gets 30 ms, because that minimum is applied last.
    const uint32_t cap = m.Level >= 0 && m.Level <= 3 ? smcCB.DemandTimes[m.Level] : 0;
    return std::max(s->DwellTime, std::min(m.Time, cap));
}

// Places a demanded dwell of the demand-driven schedule at a pending demand's frequency; true
// when one was placed (the step is done).
bool demandStep(smcEngine_t& engine, uint64_t now) {
    smcCB_t& smcCB = engine.smcCB;
    const int side = demandSide(engine, now);
    if (side < 0)
        return false;
    smc1sched_t* s = smcCB.DemandSched;
    smc0dwell_t* d = smcCB.FreeList;
    if (!d)
        return false;
    // A copy, because the slot is emptied below while the log line still needs the level.
    const smc0demand_t m = smcCB.Demand[side];
    const smc1reg_t* radio = s->radio;
    const uint32_t cf =
        radio ? std::clamp(demandCentre(m.Freq, side, radio, s->DecRate), radio->TuneLBE, radio->TuneRBE) : m.Freq;
    // Without room for the samples of the longer dwell, the schedule's own dwell time.
    auto place = [&](uint32_t time) {
        d->Flags = smc1dwell_flag_Demanded;
        d->CF = cf;
        d->DwellTime = time;
        return setUp(engine, d, s, now);
    };
    const uint32_t time = demandTime(engine, m, s);
    if (!place(time) && (time == s->DwellTime || !place(s->DwellTime))) {
        // The record stays on the free list and the demand stays pending; the cleared flags keep
        // the next user of the record from taking it for a demanded dwell.
        d->Flags = 0;
        return false;
    }
    smcCB.Demand[side] = smc0demand_t{0, 0, -1, 0, 0};
    // The other side is preferred next if it has a demand waiting, so the two sides alternate.
    smcCB.DemandFirst = smcCB.Demand[side ^ 1].Level >= 0 ? static_cast<int8_t>(side ^ 1) : -1;
    smcCB.DemandLast = now;
    ++smcCB.DemandServed;
    smcCB.FreeList = d->next;
    d->next = nullptr;
    d->refCnt = 1;
    // The dwell's reference on its schedule; dwellEnd gives it back if the dwell fails.
    ++s->refCnt;
    smcCB.Current = d;
    smcCB.SchedState = smc0sched_state_tune;
    halLog(*engine.If.hal, "SMC", 2, "Demanded dwell CF=%u side=%d level=%d time=%uus", d->CF, side, m.Level,
           hals0tmr_TicksToUs(*engine.If.hal, d->DwellTime));
    return true;
}

// Held dwells: the earliest hold expiry limits the wait (a held dwell no one waits for wakes the
// second level at once).
uint64_t holdHorizon(smcEngine_t& engine, smcCB_t& smcCB, uint64_t now) {
    uint64_t horizon = now + smcCB.IdlePeriod;
    for (smc0dwell_t* d = smcCB.HoldList; d; d = d->next) {
        // A dwell that is still referenced cannot be released yet, so it does not limit the wait.
        if (d->refCnt != 0)
            continue;
        if (d->PriMask == 0) {
            smc0sched_WakeL2(engine);
            continue;
        }
        horizon = std::min(horizon, smc0sched_HoldExpiry(engine, d));
    }
    // Something has already expired. The second level is woken to deal with it, and the wait falls
    // back to the idle period so that the scheduler does not spin meanwhile.
    if (horizon <= now) {
        smc0sched_WakeL2(engine);
        horizon = now + smcCB.IdlePeriod;
    }
    return horizon;
}

// The wait until the candidate is due; schedules that slipped too far behind are brought up to
// half the slip limit and the wait is 0.
uint64_t waitOrCatchUp(smcCB_t& smcCB, uint64_t due, uint64_t now) {
    if (due + smcCB.SlipLimit < now) {
        // With a slip limit of 3 s, a schedule that is 4 s late is moved to 1.5 s late. Others
        // more than 1.5 s late are moved too, so the backlog is dropped while they remain due.
        const uint64_t floor = now - smcCB.SlipLimit / 2;
        for (smc1sched_t* s = smcCB.Active; s; s = s->next) {
            if (s->Due < floor) {
                s->Due = floor;
                ++smcCB.Slip;
            }
        }
        return 0;
    }
    return due > now ? due - now : 0;
}

// Whether the burst window lets a dwell start now (always without a burst limit).
bool inBurst(smcCB_t& smcCB, uint64_t now) {
    // A window at least as long as its period means no limit.
    if (smcCB.BurstUse >= smcCB.BurstPeriod)
        return true;
    if (smcCB.BurstState == 0) {
        if (now < smcCB.BurstNext)
            return false;
        smcCB.BurstNext += smcCB.BurstPeriod;
        // If a whole period was missed, or the last overrun exceeds a full window, the rhythm
        // restarts from now and the overrun is forgiven.
        if (smcCB.BurstNext <= now || smcCB.BurstOver > int64_t(smcCB.BurstUse)) {
            ++smcCB.Slip;
            smcCB.BurstNext = now + smcCB.BurstPeriod;
            smcCB.BurstOver = 0;
        }
        // The last window's overrun is taken off this one: 30 ms of use after an overrun of 5 ms
        // leaves 25 ms.
        smcCB.BurstEnd = now + smcCB.BurstUse - smcCB.BurstOver;
        smcCB.BurstState = 1;
    } else if (now >= smcCB.BurstEnd) {
        // The end is noticed only when a step runs, so a dwell that ran past it shows up here as
        // overrun.
        smcCB.BurstOver = static_cast<int64_t>(now - smcCB.BurstEnd);
        smcCB.BurstState = 0;
        return false;
    }
    return true;
}

// The set-up dwell d of cand becomes the current one, started at once when it is immediate.
void startDwell(smcEngine_t& engine, smcCB_t& smcCB, smc0dwell_t* d, smc1sched_t* cand) {
    smcCB.FreeList = d->next;
    d->next = nullptr;
    d->refCnt = 1;
    ++cand->refCnt;
    smcCB.Current = d;
    smcCB.SchedState = smc0sched_state_tune;
    if (!(d->Flags & smc1dwell_flag_Demanded)) {
        // The expected busy time is added when the dwell starts. A sweep that passes its known
        // maximum raises it at once instead of waiting for busyHistory.
        cand->BusyCur += (d->Flags & smc1dwell_flag_Short) ? cand->BusyShort : cand->BusyLong;
        if (cand->BusyCur > cand->BusyMax)
            smc1sched_CalcAlpha(engine, cand, cand->BusyCur);
    }
    // An immediate dwell is not tuned, so what smc0sched_TuneDone does for the others, taking the
    // start time, setting the dwell timer and the RER threshold, is done here.
    if (d->Flags & smc1sched_flag_Immediate) {
        d->Start = hals0tmr_Now(*engine.If.hal);
        fillViews(d);
        hals0misc_SetDwellTime(*engine.If.hal, d->DwellTime);
        smcCB.SchedState = smc0sched_state_dwell;
        if (d->Flags & smc1dwell_flag_RerThresh)
            hals0rer_SetThresh(*engine.If.blocks, &d->Blk);
    }
}

// Every way out either arms the timer or leaves a dwell current. A new early return has to do the
// same, or scheduling stops.
void step(smcEngine_t& engine) {
    halCtx_t* hal = engine.If.hal;
    smcCB_t& smcCB = engine.smcCB;
    const smc0schedIf_t& smc0sched_hooks = engine.If.sched;
    ++smcCB.NumSched;
    uint64_t now = hals0tmr_Now(*engine.If.hal);
    if (smc0sched_hooks.running && !smc0sched_hooks.running()) {
        arm(engine, smcCB.IdlePeriod);
        return;
    }
    if (hal->wrap.pauseCount) {
        // One count is used per step: a pauseCount of 3 sits out two idle periods and the third
        // step goes on.
        if (--hal->wrap.pauseCount != 0) {
            smcCB.Pause = hal->wrap.pauseCount;
            arm(engine, smcCB.IdlePeriod);
            return;
        }
        smcCB.Pause = 0;
        halLog(*hal, "SMC", 1, "Unpaused");
    }
    busyHistory(engine, now);

    const uint64_t horizon = holdHorizon(engine, smcCB, now);
    if (smc0sched_hooks.bufBusy && smc0sched_hooks.bufBusy(*engine.If.hal)) {
        ++smcCB.Space;
        arm(engine, smcCB.IdlePeriod);
        return;
    }
    smc1sched_t* cand = nullptr;
    for (smc1sched_t* s = smcCB.Active; s; s = s->next)
        if (s->Due < horizon && (!cand || s->Due < cand->Due))
            cand = s;
    const uint64_t due = cand ? cand->Due : horizon;
    // Done before the burst check, so late schedules are caught up even while the window is
    // closed.
    const uint64_t wait = waitOrCatchUp(smcCB, due, now);
    if (!inBurst(smcCB, now)) {
        arm(engine, smcCB.IdlePeriod);
        return;
    }
    // A demand that may be served now goes ahead of the ordinary candidate, even one that is due.
    if (demandStep(engine, now))
        return;
    if (wait > 0 || !cand) {
        arm(engine, wait > 0 ? wait : smcCB.IdlePeriod);
        return;
    }
    smc0dwell_t* d = smcCB.FreeList;
    if (!d) {
        ++smcCB.Space;
        arm(engine, smcCB.IdlePeriod);
        return;
    }
    d->Flags = 0;  // a record that served a demand last time is an ordinary dwell now
    // On failure the record was never taken off the free list, so counting the shortage and
    // waiting is enough.
    if (!setUp(engine, d, cand, now)) {
        ++smcCB.Space;
        arm(engine, smcCB.IdlePeriod);
        return;
    }
    startDwell(engine, smcCB, d, cand);
}

void timerCb(hals0tmr_t* tmr) {
    // The timer is a member of smcCB, so the control block, and through it the engine, is found
    // from the timer's address.
    smcEngine_t& engine = *reinterpret_cast<smcCB_t*>(reinterpret_cast<char*>(tmr) - offsetof(smcCB_t, Timer))->Engine;
    smcCB_t& smcCB = engine.smcCB;
    if (smcCB.SchedState != smc0sched_state_idle)
        halFatal(*engine.If.hal, SRC, __LINE__, "smcCB.SchedState == smc0sched_state_idle");
    if (tmr->State == hals0tmr_state_cancel) {
        const uint64_t now = hals0tmr_Now(*engine.If.hal);
        // A timer booked for 50 ms and cancelled with 20 ms to go leaves 30 ms counted as idle.
        // The step below runs in either case, so cancelling the timer makes the scheduler act at
        // once.
        if (tmr->When > now)
            smcCB.TimeIdle -= std::min<uint64_t>(tmr->When - now, smcCB.TimeIdle);
    }
    step(engine);
}
}  // namespace

void smc0sched_Init(smcEngine_t& engine) {
    smcCB_t& smcCB = engine.smcCB;
    smcCB.DemandTimes[0] = hals0tmr_UsToTicks(*engine.If.hal, 10000);
    smcCB.DemandTimes[1] = hals0tmr_UsToTicks(*engine.If.hal, 25000);
    smcCB.DemandTimes[2] = hals0tmr_UsToTicks(*engine.If.hal, 50000);
    smcCB.DemandTimes[3] = hals0tmr_UsToTicks(*engine.If.hal, 100000);
    // One minute in ticks is calculated in 64 bits and capped, since it may not fit the 32-bit
    // field.
    smcCB.DemandMaxAge = static_cast<uint32_t>(std::min<uint64_t>(hals0tmr_UsToTicks64(*engine.If.hal, 60000000), 0xFFFFFFFF));
    smcCB.DemandDelay = hals0tmr_UsToTicks(*engine.If.hal, 50000);
    smcCB.DemandGap = hals0tmr_UsToTicks(*engine.If.hal, 1500000);
    for (int p = 0; p < 8; ++p)
        smcCB.HoldTime[p] = hals0tmr_UsToTicks(*engine.If.hal, kHoldUs[p]);
    smc0sched_DemandReset(engine);
    smcCB.K = SMC_ADMIT_K;
    smcCB.SchedState = smc0sched_state_idle;
    smcCB.IdlePeriod = hals0tmr_UsToTicks(*engine.If.hal, 50000);
    smcCB.HistPeriod = static_cast<uint32_t>(hals0tmr_UsToTicks64(*engine.If.hal, 30000000) / 16);
    smcCB.HistNext = hals0tmr_Now(*engine.If.hal) + smcCB.HistPeriod;
    smcCB.SlipLimit = hals0tmr_UsToTicks(*engine.If.hal, 3000000);
    smcCB.FreeList = nullptr;
    // Going backwards and pushing at the head leaves Dwell[0] first on the free list.
    for (int k = SMC0_NDWELL - 1; k >= 0; --k) {
        smc0dwell_t* d = &smcCB.Dwell[k];
        d->Index = static_cast<uint8_t>(k);
        d->Engine = &engine;
        resetDwell(d);
        d->next = smcCB.FreeList;
        smcCB.FreeList = d;
    }
    // Comes last, as the first step uses the periods, limits and free list set above.
    arm(engine, smcCB.IdlePeriod);
}

void smc0sched_TuneDone(smcEngine_t& engine, int lock1, int lock2) {
    smcCB_t& smcCB = engine.smcCB;
    if (smcCB.SchedState != smc0sched_state_tune)
        halFatal(*engine.If.hal, SRC, __LINE__, "smcCB.SchedState == smc0sched_state_tune");
    smc0dwell_t* d = smcCB.Current;
    // A missing lock is counted, flagged and logged, but the dwell still runs.
    if (!lock1 || !lock2) {
        ++smcCB.Syn;
        smcCB.ErrBits |= 0x01;
        halLog(*engine.If.hal, "SMC", 1, "@LD: %d %d", smcCB.PrevCF, d->CF);
    }
    smcCB.PrevCF = d->CF;
    smcCB.SchedState = smc0sched_state_dwell;
    // The dwell's time counts from here, so settling is not part of it. The views need this start
    // before the gain control is set up from them.
    d->Start = hals0tmr_Now(*engine.If.hal);
    fillViews(d);
    hals0rer_AgcSetup(*engine.If.blocks, &d->Blk);
    hals0misc_SetDwellTime(*engine.If.hal, d->DwellTime);
    if (d->Flags & smc1dwell_flag_RerThresh)
        hals0rer_SetThresh(*engine.If.blocks, &d->Blk);
}

void smc0sched_DwellIrq(smcEngine_t& engine) {
    smcCB_t& smcCB = engine.smcCB;
    if (smcCB.SchedState != smc0sched_state_dwell)
        halFatal(*engine.If.hal, SRC, __LINE__, "smcCB.SchedState == smc0sched_state_dwell");
    // Reported as good; dwellEnd itself turns down a dwell that took too long.
    dwellEnd(engine, 1);
}

void smc0sched_DwellDone(smc0dwell_t* dwell) {
    smcEngine_t& engine = *dwell->Engine;
    smcCB_t& smcCB = engine.smcCB;
    // The record becomes the tail, so dwells are processed in the order they completed. A null
    // DoneTail stands for an empty list.
    dwell->next = nullptr;
    if (smcCB.DoneTail)
        smcCB.DoneTail->next = dwell;
    else
        smcCB.DoneHead = dwell;
    smcCB.DoneTail = dwell;
    smc0sched_WakeL2(engine);
}

void smc0sched_WakeL2(smcEngine_t& engine) {
    smcCB_t& smcCB = engine.smcCB;
    const smc0schedIf_t& smc0sched_hooks = engine.If.sched;
    if (!smcCB.WakeMsg || !smc0sched_hooks.wake)
        return;
    void* msg = smcCB.WakeMsg;
    // Taking the message before the call makes further wakes do nothing until smc0sched_PutWake
    // brings one back, and a message put back during the call is not lost.
    smcCB.WakeMsg = nullptr;
    smc0sched_hooks.wake(msg);
}

void smc0sched_PutWake(smcEngine_t& engine, void* msg) { engine.smcCB.WakeMsg = msg; }

void smc0sched_DemandReset(smcEngine_t& engine) {
    smcCB_t& smcCB = engine.smcCB;
    for (auto& s : smcCB.Demand)
        s = smc0demand_t{0, 0, -1, 0, 0};
    smcCB.DemandExcluded = -1;
    smcCB.DemandFirst = -1;
    smcCB.DemandStart = 0;
    smcCB.DemandLast = 0;
}

// Records or merges a request for a dwell just beyond an edge. Returns 0 when the dwell has
// nothing to do with demands, -1 when the request cannot be accepted, and 1 when it was taken.
int smc0sched_DemandReq(smcEngine_t& engine, smc0dwell_t* dwell, int side, uint32_t freq, int level, uint32_t time) {
    smcCB_t& smcCB = engine.smcCB;
    smc1sched_t* s = dwell->sch;
    const bool related = (dwell->Flags & smc1dwell_flag_Demanded) || (s && (s->Flags & smc1sched_flag_Demand));
    if (!related)
        return 0;
    if (!s || s->Load == 0 || level < 0 || level > 3 || smcCB.DemandTimes[level] == 0 || side < 0 || side > 1 ||
        side == smcCB.DemandExcluded)
        return -1;
    if (time == 0)
        time = s->DwellTime;
    const int sr = wrap_Lock(*engine.If.hal, "smc0sched_DemandReq");
    smc0demand_t& mine = smcCB.Demand[side];
    const smc0demand_t& other = smcCB.Demand[side ^ 1];
    if (mine.Level < 0) {
        mine = smc0demand_t{freq, time, static_cast<int8_t>(level), dwell->Antenna, hals0tmr_Now(*engine.If.hal)};
        // With nothing else pending, serving is put off by DemandDelay, which leaves time for more
        // requests to merge.
        if (other.Level < 0)
            smcCB.DemandStart = std::max(smcCB.DemandStart, hals0tmr_Now(*engine.If.hal) + smcCB.DemandDelay);
    } else {
        // Merging keeps the farthest edge, the highest frequency for side 0 and the lowest for
        // side 1: 5200000 and 5205000 on side 0 become 5205000. Since is kept, so repeated
        // requests do not extend a demand's age.
        mine.Freq = side == 0 ? std::max(mine.Freq, freq) : std::min(mine.Freq, freq);
        mine.Time = std::max(mine.Time, time);
        if (level > mine.Level) {
            mine.Level = static_cast<int8_t>(level);
            mine.Antenna = dwell->Antenna;
        }
    }
    // The stronger side is served first; an empty other side has level -1 and so gives way. On
    // equal levels the earlier choice stands.
    if (other.Level < mine.Level)
        smcCB.DemandFirst = static_cast<int8_t>(side);
    wrap_Unlock(*engine.If.hal, sr);
    return 1;
}

smc0dwell_t* smc0sched_DoneHead(smcEngine_t& engine) { return engine.smcCB.DoneHead; }

uint64_t smc0sched_HoldExpiry(smcEngine_t& engine, const smc0dwell_t* dwell) {
    smcCB_t& smcCB = engine.smcCB;
    // The highest priority present decides: PriMask 0x12 has bit 4 on top, which means 1.5 s.
    // Three of the schedule's dwell times are added to that.
    const int pri = dwell->PriMask ? 7 - std::countl_zero(dwell->PriMask) : 0;
    const uint64_t three = dwell->sch ? 3ull * dwell->sch->DwellTime : 0;
    return dwell->Start + smcCB.HoldTime[pri] + three;
}

void smc0sched_HoldExpire(smcEngine_t& engine, uint64_t now, const std::function<int(smc0dwell_t* dwell)>& canDwell) {
    smcCB_t& smcCB = engine.smcCB;
    // Pick the due dwells under the lock (other tasks move dwells onto the hold list), then
    // release them outside it: aborting calls and freeing pulses may take a while.
    smc0dwell_t* due[SMC0_NDWELL];
    int n = 0;
    const int sr = wrap_Lock(*engine.If.hal, "smc0sched_HoldExpire");
    for (smc0dwell_t* d = smcCB.HoldList; d && n < SMC0_NDWELL; d = d->next)
        if (d->refCnt == 0 && (d->PriMask == 0 || smc0sched_HoldExpiry(engine, d) <= now))
            due[n++] = d;
    wrap_Unlock(*engine.If.hal, sr);
    for (int k = 0; k < n; ++k) {
        smc0dwell_t* d = due[k];
        const int r = canDwell ? canDwell(d) : 0;
        // A nonzero answer from canDwell keeps the dwell, unless no priority is left by then; the
        // mask is read after the call because the callback may have changed it.
        if (r == 0 || d->PriMask == 0)
            smc1sched_DwellFree0(engine, d);
    }
}

