/*
 * Runs the chip's FFT statistics for a dwell and turns the collected records into gain, noise,
 * per-bin and per-range figures. hals0st_Setup programs the block and starts it, hals0st_End stops
 * it, reads the FFT count and has the data collected, and hals1st_Process pulls and evaluates that
 * data. They must run in this order, because the dwell record carries the ranges and overrun count
 * from the first and the FFT count from the second to the third. Gain and noise figures go to the
 * statistics state, the activity to the chip layer's LED state.
 */
#include "sensor/src/dwell/hals_st.h"

#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dwell/hals_st_stages.h"
#include "sensor/src/hal/hal.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The data buffers' host copies (descriptors are hals0bufData_t).
uint32_t pullBuffer(void* descriptor, const uint8_t** out) {
    auto* data = static_cast<hals0bufData_t*>(descriptor);
    if (!data->Owner)
        return 0;  // never cut: nothing to hand on
    uint32_t* words = nullptr;
    uint32_t n = hals1buf_pull(*data->Owner, data, &words);
    *out = reinterpret_cast<const uint8_t*>(words);
    return n;
}

}  // namespace

uint32_t hals_PullBuffer(void* descriptor, const uint8_t** out) { return pullBuffer(descriptor, out); }


namespace {

constexpr uint32_t ST_CTRL = 0x940;
constexpr uint32_t ST_SHIFT = 0x944;
constexpr uint32_t ST_FFTCNT = 0x950;

// Rounds to the nearest, with halves away from zero, so both signs behave alike: 48 gives 2 and
// -48 gives -2, where a plain (v + 16) / 32 would give -1.
int32_t roundDiv32(int32_t v) { return v >= 0 ? (v + 16) / 32 : -((-v + 16) / 32); }

}  // namespace

int32_t hals_Db64(uint64_t x, int frac) { return smc2aq_Db64(x, frac); }

namespace {

constexpr uint32_t ST_THRESH01 = 0x948;
constexpr uint32_t ST_THRESH23 = 0x94C;
constexpr uint32_t ST_RANGES = 0x1200;
constexpr int ST_CLASSES = 4;

// The statistics block's ranges for the schedule's monitors that meet the dwell's bins: sorted
// by level, one class per (width, threshold) pair, at most four classes whose ranges never
// overlap within a class, at most 31 ranges.
void setupRanges(halCtx_t& hal, halsStDwell_t* dwell) {
    halsStSched_t* sch = dwell->Sched;
    // The usable window is centred on bin 128 and at most 124 bins to each side, so bin numbers
    // and range lengths fit in eight bits.
    const int half = std::min(std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2, 124);
    const int lo = 128 - half, hi = 128 + half;
    // Not capped at 124, so that trimming the window does not shift the bins. With 100 bins per
    // dwell base is 78, and for a dwell starting at bin 1000 a monitor on 1010 to 1020 lands on 88
    // to 98.
    const int base = 128 - std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2;
    struct Cand {
        halsStMon_t* mon;
        int first, last;
    };
    std::vector<Cand> cands;
    for (halsStMon_t* m = sch->Monitors; m; m = m->next) {
        const int first = std::max(lo, m->FirstBin - dwell->FirstBin + base);
        const int last = std::min(hi, m->LastBin - dwell->FirstBin + base);
        if (first <= last)
            cands.push_back({m, first, last});
    }
    // Monitors with the lowest levels come first and so get their ranges before the ranges or
    // classes run out; equal levels keep the schedule's order.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.mon->Level < b.mon->Level; });
    struct Class {
        uint8_t width;
        int16_t level;
    };
    Class cls[ST_CLASSES];
    int nCls = 0;
    int n = 0;
    for (const Cand& c : cands) {
        if (n == HALS_ST_MAX_RANGES)
            break;
        // Looks for a class with the same width and level in which this range overlaps no other.
        // If each such class has an overlap, the same pair takes a further class.
        int k = -1;
        for (int j = 0; j < nCls && k < 0; ++j) {
            if (cls[j].width != c.mon->Width || cls[j].level != c.mon->Level)
                continue;
            bool overlap = false;
            for (int i = 0; i < n && !overlap; ++i) {
                const halsStRange_t& r = dwell->Ranges[i];
                overlap = r.Class == j && c.first <= r.FirstBin + r.nBins - 1 && r.FirstBin <= c.last;
            }
            if (!overlap)
                k = j;
        }
        if (k < 0) {
            // Skips only this candidate, since a later one may still fit a class that exists.
            if (nCls == ST_CLASSES)
                continue;
            k = nCls++;
            cls[k] = {c.mon->Width, c.mon->Level};
        }
        halsStRange_t& r = dwell->Ranges[n++];
        r = halsStRange_t{};
        r.FirstBin = static_cast<uint8_t>(c.first);
        r.nBins = static_cast<uint8_t>(c.last - c.first + 1);
        r.Class = static_cast<uint8_t>(k);
        r.Mon = c.mon;
        // Counts the dwells that currently hold a range for this monitor; hals0st_End takes it
        // back.
        ++c.mon->Slots;
    }
    dwell->nRanges = n;
    if (n == 0)
        return;
    sch->RangeCount += n;
    uint32_t cw[ST_CLASSES] = {}, dw[ST_CLASSES] = {};
    for (int k = 0; k < nCls; ++k) {
        // The level goes into a signed ten-bit field, so it is held to -512 to 511 before masking;
        // a wrapped value would change sign.
        const int32_t c = std::clamp(roundDiv32(cls[k].level + dwell->SaLevel), -512, 511);
        const int32_t db = smc2aq_Db32((static_cast<uint32_t>(cls[k].width) + 1) << 24, 7) + 5389;
        const int32_t d = db >= 0 ? (db + 64) / 128 : -((-db + 64) / 128);
        cw[k] = static_cast<uint32_t>(c) & 0x3FF;
        dw[k] = static_cast<uint32_t>(d) & 0x3F;
    }
    // Each register takes two classes, the even one in the upper half, with ten bits of level
    // below six bits derived from the width. Unused classes are written as 0.
    halRegWrite(hal, ST_THRESH01, cw[1] | dw[1] << 10 | cw[0] << 16 | dw[0] << 26);
    halRegWrite(hal, ST_THRESH23, cw[3] | dw[3] << 10 | cw[2] << 16 | dw[2] << 26);
    const uint32_t r4 = 4u * static_cast<uint32_t>(n);
    halRegWrite(hal, ST_CTRL, 0x80480000 + r4 + 0x40000000);
    for (int i = 0; i < n; ++i) {
        const halsStRange_t& r = dwell->Ranges[i];
        // Class 1 over bins 88 to 98 is written as 0x16258: the class from bit 16, then the last
        // bin, then the first.
        halRegWrite(hal, ST_RANGES + 4 * i,
                      static_cast<uint32_t>(r.Class) << 16 | static_cast<uint32_t>(r.FirstBin + r.nBins - 1) << 8 | r.FirstBin);
    }
}

}  // namespace

void hals0st_Setup(halCtx_t& hal, halsStDwell_t* dwell) {
    // Cleared before the start, so the count hals0st_End reads belongs to this dwell alone.
    halRegWrite(hal, ST_FFTCNT, 0);
    int32_t d = roundDiv32(dwell->Sched->LevelOffset + dwell->SaLevel);
    if (d > 511)
        halFatal(hal, "hals0_st", __LINE__, "stmp <= 511");
    // A value too low is held at the field's minimum, while one too high has already taken the
    // fatal path.
    d = std::max(d, -512);
    uint32_t shift = (static_cast<uint32_t>(d) & 0x3FF) | 0x3000;
    if (dwell->Flags & hals_st_flag_SumMode)
        shift |= 0x10000;
    halRegWrite(hal, ST_SHIFT, shift);
    dwell->nRanges = 0;
    // Taken before the block starts, so that hals1st_Process can tell whether records were lost
    // during this dwell.
    dwell->Overruns = hal.buf.overruns[0].load(std::memory_order_relaxed);
    if (hal.wrap.gainIndex < 0 && dwell->Sched->Monitors)
        setupRanges(hal, dwell);
    const uint32_t r4 = 4u * static_cast<uint32_t>(dwell->nRanges);
    // The write with bit 0 set comes last, once the shift, thresholds and ranges are in place.
    halRegWrite(hal, ST_CTRL, 0x80480001 + r4);
}

void hals0st_End(halCtx_t& hal, halsStState_t& st, halsStDwell_t* dwell, int accept) {
    halRegWrite(hal, ST_CTRL, halRegRead(hal, ST_CTRL) & ~1u);
    if (dwell->nRanges > 0) {
        halsStSched_t* sch = dwell->Sched;
        for (int k = 0; k < dwell->nRanges; ++k) {
            halsStMon_t* m = dwell->Ranges[k].Mon;
            if (!m)
                continue;
            // Gives back the slot taken in setupRanges whether or not the dwell is accepted; the
            // ages advance only for an accepted one.
            if (m->Slots)
                --m->Slots;
            if (accept) {
                ++m->Age;
                m->MaxAge = std::max(m->MaxAge, m->Age);
            }
        }
        // A rejected dwell returns its ranges to the schedule's count and drops them, so they are
        // not evaluated later.
        if (!accept) {
            sch->RangeCount = std::max(0, sch->RangeCount - dwell->nRanges);
            dwell->nRanges = 0;
        }
    }
    // Waits for bit 1 to clear before the FFT count is read and the data collected, for at most
    // 10000 reads, so a stuck block ends in the fatal path instead of a hang.
    int tmo = 10000;
    while (halRegRead(hal, ST_CTRL) & 2)
        if (--tmo == 0)
            halFatal(hal, "hals0_st", __LINE__, "--TMO != 0");
    dwell->statNumFFT = halRegRead(hal, ST_FFTCNT);
    const halsStEnv_t& halsStEnv = st.env;
    // Called for a rejected dwell too, with keep false; the default from dwell_Create then passes
    // no destination for the data.
    if (halsStEnv.collect)
        halsStEnv.collect(hal, dwell, accept != 0);
    if (!accept)
        dwell->Flags &= ~0x04u;  // smc1sched_flag_Stats
}

int hals1st_Process(halCtx_t& hal, halsStState_t& st, halsStDwell_t* dwell) {
    const halsStEnv_t& halsStEnv = st.env;
    const halsStCal_t& hals_Cal = st.hals_Cal;
    int32_t* const hals1st_Agc = st.hals1st_Agc;
    int32_t* const hals1st_Noise = st.hals1st_Noise;
    wrapState_t& wrap = hal.wrap;
    halsStSched_t* sch = dwell->Sched;
    const bool sumMode = dwell->Flags & hals_st_flag_SumMode;
    if (sch->FirstTstamp == 0)
        sch->FirstTstamp = dwell->Tstamp;

    // Join the pulled pieces; a record may span two of them.
    std::vector<uint32_t> words;
    const uint8_t* piece = nullptr;
    for (uint32_t len; (len = halsStEnv.pull(dwell->StData, &piece)) != 0;)
        for (uint32_t i = 0; i + 4 <= len; i += 4)
            words.push_back(piece[i] | piece[i + 1] << 8 | piece[i + 2] << 16 | static_cast<uint32_t>(piece[i + 3]) << 24);
    halsStEnv.pull(dwell->StData, &piece);  // frees the host copy

    // Ranges set up for this dwell; the count also tells hals1st_Sum how many to expect in the
    // records.
    const int R = dwell->nRanges;
    // The dwell gives no figures: the gain, the noise floor and its ranges read nothing.
    auto unmeasured = [&] {
        std::fill(hals1st_Agc, hals1st_Agc + 3, 0);
        std::fill(hals1st_Noise, hals1st_Noise + 2, 0);
        for (int k = 0; k < R; ++k) {
            halsStRange_t& rg = dwell->Ranges[k];
            rg.DutySum = rg.SumFFT = 0;
            rg.MaxLevel = 0;
            rg.BinSum = rg.RecSum = rg.Average = 0;
        }
        return 0;
    };
    auto sums = std::make_unique<halsStSums_t>();
    const char* failed = hals1st_Sum(words.data(), words.size(), R, sumMode, sums.get());
    // Records the chip lost to an overrun while the dwell ran leave its set cut or short: the
    // dwell goes unmeasured (the overrun is counted and said) instead of ending the daemon.
    if (hal.buf.overruns[0].load(std::memory_order_relaxed) != dwell->Overruns &&
        (failed || sums->SumFFT != dwell->statNumFFT))
        return unmeasured();
    // Reached with a failure only if no overrun was counted during the dwell, so a broken set of
    // records is then fatal.
    if (failed)
        halFatal(hal, "hals1_st", __LINE__, failed);
    if (sums->nRecords > 0 && halsStEnv.randomAdd)
        halsStEnv.randomAdd(sums->Seed, 2);

    // Must come before the check below, which demands at least one FFT. The dwell gets zeroed
    // figures, a warning bit and a log line instead of a fatal error.
    if (dwell->statNumFFT == 0) {
        wrap.ledWarning |= 1;
        halLog(hal, "hals1_st", 0, "*** AGC Death: CF=%d Events=%d", dwell->CF, dwell->nEvents);
        return unmeasured();
    }
    const uint32_t SumFFT = sums->SumFFT;
    HAL_CHECK(hal, "hals1_st", SumFFT > 0 && SumFFT + 0 == dwell->statNumFFT);

    const int32_t SA = dwell->SaLevel;
    const halsStLevels_t levels = hals1st_Levels(sums.get(), SA, sumMode, st.debugFlags & 0x01);
    std::copy(levels.Agc, levels.Agc + 3, hals1st_Agc);
    const int32_t ref = levels.Ref;
    // Runs after the levels, whose reference it needs, and before the noise, bin and range steps,
    // because it gets the sums writable and they read them afterwards.
    if (!(st.debugFlags & 0x04))
        hals1st_Spurs(sums.get(), dwell->SpurBin, dwell->SpurLvl, SA, ref, sumMode);

    // Zeroed first, so a dwell in sum mode or without calibration does not keep the previous
    // dwell's noise figures.
    hals1st_Noise[0] = hals1st_Noise[1] = 0;
    if (hals_Cal.BinWidth != 0 && !sumMode) {
        HAL_CHECK(hal, "hals1_st", hals1st_CalValid(hals_Cal));
        const halsStNoise_t noise = hals1st_NoiseFloor(*sums, hals_Cal, ref, st.debugFlags & 0x02);
        std::copy(noise.Noise, noise.Noise + 2, hals1st_Noise);
    }

    hals1st_BinResults(dwell, *sums, ref, halsStEnv.makeBusy, (st.debugFlags & 0x08) ? halsStEnv.reportPeak : nullptr);
    if (!sumMode && halsStEnv.channels) {
        const int half = std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2;
        const halsStBins_t bins{sums->Sum, sums->Duty, sums->Max, SumFFT, ref, SA, 128 - half,
                                std::min(128 + half + 1, HALS_ST_BINS), dwell->FirstBin};
        halsStEnv.channels(dwell, &bins);
    }
    hals1st_RangeResults(dwell, *sums, ref);
    // Only a calibrated dwell outside sum mode and without ranges gets a whole level; otherwise
    // the field keeps its value.
    if (hals_Cal.BinWidth != 0 && !sumMode && R == 0)
        dwell->WholeLevel = hals1st_WholeLevel(*sums, ref);

    const uint32_t result = hals1st_Activity(*sums);
    uint8_t activity = wrap.ledActivity.load();
    // Holds the highest activity so far, limited to 255, while the return value is not limited: a
    // result of 300 stores 255 and returns 300.
    wrap.ledActivity = result > 255 ? 255 : std::max<uint32_t>(activity, result);
    return static_cast<int>(result);
}
