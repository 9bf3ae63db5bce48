/*
 * Admits schedules, lays out their frequency tables, shares out radio time among them and recycles
 * their dwells. The geometry step turns band, resolution and sweep times into a grid of centres
 * and bins; smc1sched_Check uses it to report a bad schedule as text, smc1sched_Add to size and
 * fill one table block. References tie the two lifetimes together: the active list holds one and
 * dwells hold others, so smc1sched_Cancel only moves a schedule to the cancelled list, and
 * smc1sched_Release may free the tables once the count is 0. Lists and counters in smcCB are
 * changed under wrap_Lock.
 */
#include "sensor/src/smc/smc1_sched.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"


namespace {
constexpr const char* SRC = "smc0_sched";

// Rounds num / den half away from zero (den > 0).
int64_t roundDiv(int64_t num, int64_t den) {
    // Adding half the divisor before truncation rounds to nearest; negatives are mirrored, so 5 /
    // 2 gives 3 and -5 / 2 gives -3.
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}
// Rounds towards plus infinity for den > 0: 7 / 4 gives 2, and -7 / 4 gives -1 because plain
// truncation already rounds a negative up.
int64_t ceilDiv(int64_t num, int64_t den) { return num >= 0 ? (num + den - 1) / den : -((-num) / den); }

void* tableAlloc(smcEngine_t& engine, uint32_t bytes) {
    const smc1schedIf_t& smc1sched_hooks = engine.If.sched1;
    // The alloc and free hooks are tested separately, so they must be set as a pair; otherwise a
    // block would go back to an allocator it did not come from.
    if (smc1sched_hooks.tableAlloc)
        return smc1sched_hooks.tableAlloc(bytes);
    return kiMemAlloc(bytes, 8);
}
void tableFree(smcEngine_t& engine, void* block) {
    const smc1schedIf_t& smc1sched_hooks = engine.If.sched1;
    if (smc1sched_hooks.tableFree)
        smc1sched_hooks.tableFree(block);
    else
        kiMemFree(block);
}

// Failed geometry check: the text, or a stop of the daemon when no one asked for it.
bool check(const halCtx_t& hal, bool ok, int line, const char* text, const char** why) {
    if (ok)
        return true;
    if (why) {
        *why = text;
        return false;
    }
    halFatal(hal, SRC, line, text);
}
#define GEOM(cond) check(hal, (cond), __LINE__, #cond, why)

// The geometry a schedule's admission computes before any table exists.
struct Geometry {
    uint32_t LBE, RBE;
    int32_t nBins;
    uint8_t BW;
    uint16_t cf1Cnt, cf2Cnt;
    int64_t P, E;          // base position; span in tuning steps
    // Tuning steps that fit in the receive bandwidth; neighbouring centres are never planned
    // further apart than this.
    int64_t RxSteps;
    uint32_t fixedCentre;  // fixed schedules
    uint32_t minPer, slack;
    uint16_t load;
};

bool geometry(const halCtx_t& hal, const smc1sched_t* sch, Geometry& g, const char** why) {
    const smc1reg_t* radio = sch->radio;
    if (!GEOM(sch->DecRate > 0 && sch->DecRate <= 8 && radio->DecFilt[sch->DecRate-1] != 0))
        return false;
    // F / G is the width of one bin in kHz: SampleRate 160 and DecRate 1 give 20000 / 128 =
    // 156.25. Keeping the two apart lets the conversions below stay in integers and round once.
    const int64_t SR = radio->SampleRate, D = sch->DecRate, F = SR * 125, G = D * 128;
    const int64_t step = radio->TuneStep;
    int64_t lbe = sch->LBE, rbe = sch->RBE;
    g.cf2Cnt = 1;
    g.E = 0;
    g.RxSteps = 1;
    if (sch->Flags & smc1sched_flag_Fixed) {
        g.BW = 253;
        g.nBins = 253;
        g.cf1Cnt = 1;
        // A fixed schedule carries its wanted centre in LBE; its RBE is not read, and both edges
        // are recomputed around the tuned centre.
        int64_t centre = roundDiv(lbe, step) * step;
        centre = std::clamp<int64_t>(centre, radio->TuneLBE, radio->TuneRBE);
        // 253 bins span 252 bin widths, and 31500 is 125 * 252. For SampleRate 160 and DecRate 1
        // this gives 39375 kHz.
        const int64_t width = (SR * 31500 + D * 64) / G;
        lbe = centre - width / 2;
        rbe = lbe + width;
        g.P = centre;
        g.fixedCentre = static_cast<uint32_t>(centre);
    } else {
        // The cap comes before the odd-width check, so a filter's MaxBins must itself be odd and
        // above 16.
        int bw = std::min<int>(sch->BW, radio->DecFilt[sch->DecRate - 1]->MaxBins);
        g.BW = static_cast<uint8_t>(bw);
        if (!check(hal, (bw & 1) && bw > 0x10, __LINE__, "(sch->BW & 1) && sch->BW > 0x10", why))
            return false;
        int64_t rxBW = roundDiv((bw - 2) * F, G);
        // The band is cut to what the radio can receive: its own band, and half a receive
        // bandwidth beyond the outermost centres.
        lbe = std::max<int64_t>(lbe, std::max<int64_t>(radio->LBE, int64_t(radio->TuneLBE) - rxBW / 2));
        rbe = std::min<int64_t>(rbe, std::min<int64_t>(radio->RBE, int64_t(radio->TuneRBE) + rxBW / 2));
        if (!check(hal, rxBW > int64_t(radio->TuneErr) * 2, __LINE__, "RxBW > radio->TuneErr * 2", why))
            return false;
        // The worst tuning error is taken off both sides, so neighbouring centres still meet when
        // the synthesizer is off by that much.
        rxBW -= 2 * int64_t(radio->TuneErr);
        const int64_t rxSteps = rxBW / step;
        if (!check(hal, rxSteps >= 2, __LINE__, "RxSteps >= 2", why))
            return false;
        g.RxSteps = rxSteps;
        int64_t n = 1;
        // The number of fine offsets is the receive bandwidth over the wanted resolution, held to
        // 2..48 and to the steps available. With 16406 kHz and a resolution of 1000 it is 16; a
        // resolution of 0 leaves a single offset.
        if (sch->Resolution) {
            n = roundDiv(rxBW, sch->Resolution);
            n = std::clamp<int64_t>(n, 2, 48);
            n = std::min<int64_t>(n, rxSteps);
        }
        g.cf2Cnt = static_cast<uint16_t>(n);
        // The base is chosen so that base plus the largest fine offset puts the receive window's
        // lower edge near the band's lower edge. That offset is therefore subtracted, and the
        // result is rounded down to a tuning step.
        int64_t P = lbe + rxBW / 2;
        if (n > 1)
            P -= roundDiv(rxSteps * (n - 1), n) * step;
        P = (P >= 0 ? P / step : -ceilDiv(-P, step)) * step;
        // Bin grid anchored at the nearest tuning step.
        const int64_t V = roundDiv(lbe, step) * step;
        // The inner division turns the distance from V into whole bins, the outer one turns those
        // back into kHz.
        lbe = V + roundDiv(roundDiv((lbe - V) * G, F) * F, G);
        int64_t bins = rbe <= lbe ? 1 : roundDiv((rbe - lbe) * G, F) + 1;
        // The count ends up in the schedule's int16_t nBins.
        bins = std::min<int64_t>(bins, 0x7FFF);
        rbe = lbe + ((bins - 1) * F + D * 64) / G;
        g.nBins = static_cast<int32_t>(bins);
        // The span runs from the base to the first tuning step whose receive window reaches the
        // upper edge. A span of zero or less means one position covers the band.
        int64_t E = ceilDiv(rbe - rxBW / 2, step) * step - P;
        if (E <= 0) {
            g.cf1Cnt = 1;
            E = 0;
        } else {
            // The extra one counts both ends of the span. With a span of 50 steps and 16 steps per
            // window, ceil(50 / 16) + 1 = 5 positions, which lie 12 or 13 steps apart after
            // rounding.
            const int64_t cnt = ceilDiv(E, step * rxSteps) + 1;
            if (!check(hal, cnt < 512, __LINE__, "sch->CF1_Cnt < 512", why))
                return false;
            g.cf1Cnt = static_cast<uint16_t>(cnt);
            // From kHz to steps; nothing is lost, as both terms of the span are multiples of the
            // step.
            E /= step;
        }
        g.E = E;
        g.P = P;
    }
    g.LBE = static_cast<uint32_t>(lbe);
    g.RBE = static_cast<uint32_t>(rbe);
    // Periods per position.
    uint64_t minPer = hals0tmr_UsToTicks64(hal, sch->MinSweep) / g.cf1Cnt;
    minPer = std::min<uint64_t>(minPer, 0x7FFFFFFF);
    // The longest period is limited to 128 times the shortest and to 31 bits. A MaxSweep below
    // MinSweep is raised to it, which leaves no slack.
    const uint64_t top = std::min<uint64_t>(minPer * 128, 0x7FFFFFFF);
    uint64_t maxPer = hals0tmr_UsToTicks64(hal, sch->MaxSweep) / g.cf1Cnt;
    maxPer = std::clamp<uint64_t>(maxPer, minPer, top);
    g.minPer = static_cast<uint32_t>(minPer);
    g.slack = static_cast<uint32_t>(maxPer - minPer);
    // Load is the share of the longest period taken by one dwell plus tuning, where 3200 means the
    // whole period. 2000 ticks in a period of 40000 give 160. Periods under 1000 ticks and huge
    // dwell times get the cap of 6400.
    if (maxPer < 1000 || sch->DwellTime > 0x7FFFFFFE)
        g.load = 6400;
    else
        g.load = static_cast<uint16_t>(
            std::min<uint64_t>(ceilDiv((int64_t(sch->DwellTime) + radio->TuneTime) * 3200, int64_t(maxPer)), 6400));
    return true;
}
#undef GEOM

// Fills the chip-block view of a schedule from its fields.
void fillHw(smc1sched_t* sch) {
    // smc1sched_Add runs this twice: before the chip limits are applied, and again once the tables
    // have set CF1_Cnt. Hw keeps a pointer into the radio descriptor, so the descriptor must
    // outlive the schedule.
    halsSched_t& h = sch->Hw;
    h.CF1_Cnt = sch->CF1_Cnt;
    h.DwellTime[0] = static_cast<int32_t>(std::min<uint32_t>(sch->DwellTime, 0x7FFFFFFF));
    h.CaptureLen = static_cast<int32_t>(std::min<uint32_t>(sch->ShortDwellTime, 0x7FFFFFFF));
    h.TrigOffset = sch->TrigOffset;
    h.RerThresh = sch->RerThresh;
    h.Flags = sch->Flags;
    h.Radio = &sch->radio->Hw;
    h.DecRate = sch->DecRate;
    h.sbSizeA = sch->Bps;
    h.sbSizeB = sch->Bps2;
    h.Window = sch->Window;
}

// Total demand when every active schedule stretches its period by a / 32768 of its slack. After
// admission MaxSweep holds that slack, not a maximum: MinSweep 1000, MaxSweep 500 and a = 0x4000
// give a period of 1250. Each share is rounded up.
uint64_t sumFor(smcEngine_t& engine, uint32_t a) {
    smcCB_t& smcCB = engine.smcCB;
    uint64_t sum = 0;
    for (smc1sched_t* s = smcCB.Active; s; s = s->next) {
        uint64_t per = s->MinSweep + ((uint64_t(s->MaxSweep) * a) >> 15);
        if (per == 0)
            per = 1;  // a zero minimum sweep time must not divide by zero
        const int64_t peak = std::max<int32_t>(s->BusyPeak, 0);
        sum += (uint64_t(peak) * smcCB.K + per - 1) / per;
    }
    return sum;
}

// Finds the smallest stretch that brings the demand down to 4096 or less. Bisection works because
// sumFor never rises as its argument grows. If even full slack is not enough, the result is simply
// 0x8000. Callers change the active list or a BusyPeak first, then call this.
void recomputeAlpha(smcEngine_t& engine) {
    smcCB_t& smcCB = engine.smcCB;
    if (!smcCB.Active) {
        smcCB.Alpha = 0;
        return;
    }
    uint32_t lo = 0, hi = 0x8000;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (sumFor(engine, mid) > 4096)
            lo = mid + 1;
        else
            hi = mid;
    }
    smcCB.Alpha = static_cast<uint16_t>(lo);
}

// Unlinks a dwell from the done list; true when it was there.
bool unlinkDone(smcEngine_t& engine, smc0dwell_t* dwell) {
    smcCB_t& smcCB = engine.smcCB;
    smc0dwell_t* prev = nullptr;
    for (smc0dwell_t* d = smcCB.DoneHead; d; prev = d, d = d->next) {
        if (d != dwell)
            continue;
        (prev ? prev->next : smcCB.DoneHead) = d->next;
        // When the last dwell leaves, prev is null and the tail is cleared along with the head.
        if (smcCB.DoneTail == d)
            smcCB.DoneTail = prev;
        d->next = nullptr;
        return true;
    }
    return false;
}

bool unlinkHold(smcEngine_t& engine, smc0dwell_t* dwell) {
    smcCB_t& smcCB = engine.smcCB;
    for (smc0dwell_t** pp = &smcCB.HoldList; *pp; pp = &(*pp)->next) {
        if (*pp == dwell) {
            *pp = dwell->next;
            dwell->next = nullptr;
            return true;
        }
    }
    return false;
}

// A dwell carrying air-quality blocks leaves the done list.
void dropAq(smc0dwell_t* dwell) {
    // Runs just once per dwell, when it leaves the done list: a dwell moved to the hold list is
    // later found there and not counted again. It must run before nAq and sch are cleared.
    if (dwell->nAq && dwell->sch) {
        if (dwell->sch->AqInFlight > 0)
            --dwell->sch->AqInFlight;
        if (dwell->sch->AqOlder > 0)
            --dwell->sch->AqOlder;
    }
}
}  // namespace

// Returns null for an acceptable schedule, otherwise the text of the first condition that failed.
// The schedule itself is not changed, so a caller can test it before smc1sched_Add, where the same
// geometry failures stop the daemon.
const char* smc1sched_Check(const halCtx_t& hal, const halsBlocks_t* blocks, const smc1sched_t* sch) {
    const char* why = nullptr;
    // Tested first because the geometry step reads the radio at once.
    if (!sch->radio)
        return "sch->radio != 0";
    if (sch->Window >= hals_win_MAX)
        return "sch->Window < hals_win_MAX";
    Geometry g{};
    if (!geometry(hal, sch, g, &why))
        return why;
    // A receiver-triggered snapshot: the chip holds it to one centre and the receiver alone.
    if ((sch->Flags & smc1sched_flag_SB) && sch->RerThresh != SMC_LEVEL_NOT_SET) {
        if (!hals0sb_CanTrigger(blocks))
            return "the snapshot buffer takes no triggered capture";
        if (g.cf1Cnt != 1)
            return "a triggered capture has one centre";
        // Of these four flags exactly the receiver's must be set; comparing the masked value
        // rejects both a missing receiver and an extra consumer.
        if ((sch->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD | smc1sched_flag_PD | smc1sched_flag_Stats)) !=
            smc1sched_flag_RER)
            return "a triggered capture runs the receiver alone";
    }
    // Every dwell the scheduler can place must see at least one of the schedule's bins (a band
    // outside the radio's tuning range would give a dwell with an empty bin window).
    if (!(sch->Flags & (smc1sched_flag_Stats | smc1sched_flag_SB_FFT | smc1sched_flag_PD)))
        return nullptr;
    const smc1reg_t* r = sch->radio;
    const int64_t F = int64_t(r->SampleRate) * 125, G = int64_t(sch->DecRate) * 128, step = r->TuneStep;
    const bool fixed = sch->Flags & smc1sched_flag_Fixed;
    const int w = fixed ? 253 : g.BW;
    const int pw = r->DecFilt[sch->DecRate - 1]->PdWidth;
    // A dwell's centre is its bin 128, and first is the schedule bin under its bin 0. With f at
    // LBE, first is -128, so dwell bin 128 sees schedule bin 0. Both the usable width and the
    // pulse-detector width must overlap the schedule's bins.
    const auto fits = [&](int64_t f) {
        const int64_t first = roundDiv((f - int64_t(g.LBE)) * G, F) - 128;
        const int64_t last = g.nBins - 1 - first;
        return std::max<int64_t>(128 - w / 2, -first) <= std::min<int64_t>(128 + w / 2, last) &&
               std::max<int64_t>(128 - pw / 2, -first) <= std::min<int64_t>(128 + pw / 2, last);
    };
    // Avoids a division by zero when there is a single position.
    const int64_t lastIdx = std::max<int64_t>(1, g.cf1Cnt - 1);
    const bool spurs = (sch->Flags & smc1sched_flag_Stats) && g.cf2Cnt > 1;
    for (int i = 0; i < g.cf1Cnt; ++i) {
        // The same formulas for coarse and fine centres fill CF1 and CF2 in layTables; a change to
        // one place must be made in the other, or this check would test centres that are not the
        // ones used.
        const int64_t c1 = fixed ? g.fixedCentre : g.P + roundDiv(g.E * (g.cf1Cnt - 1 - i), lastIdx) * step;
        for (int k = 0; k < g.cf2Cnt; ++k) {
            const int64_t c2 = roundDiv(g.RxSteps * (g.cf2Cnt - 1 - k), g.cf2Cnt) * step;
            const int64_t cf = std::clamp<int64_t>(c1 + c2, r->TuneLBE, r->TuneRBE);
            // Spur avoidance may move the centre to a candidate of the step's range.
            int64_t lo = cf, hi = cf;
            if (spurs) {
                // Candidates reach two steps either side of the centre, cut to the band and the
                // tuning range. Each cut is bounded so that the interval still includes cf.
                lo = cf - 2 * step;
                if (lo < int64_t(g.LBE))
                    lo = std::min<int64_t>(int64_t(g.LBE) / step * step, cf);
                lo = std::max<int64_t>(lo, r->TuneLBE);
                hi = cf + 2 * step;
                if (hi > int64_t(g.RBE))
                    hi = std::max<int64_t>((int64_t(g.RBE) + step - 1) / step * step, cf);
                hi = std::min<int64_t>(hi, r->TuneRBE);
            }
            for (int64_t f = lo; f <= hi; f += step)
                if (!fits(f))
                    return "dwell->binLBE <= dwell->binRBE";
        }
    }
    return nullptr;
}

namespace {

// The schedule's tables in block: centre frequencies, fine offsets, and from mapsAt the
// statistics, activity, spur flags and occupancy maps of a statistics schedule (every bin busy).
void layTables(smc1sched_t* sch, const Geometry& g, uint8_t* block, uint32_t mapsAt) {
    const smc1reg_t* radio = sch->radio;
    const bool stats = sch->Flags & smc1sched_flag_Stats;
    // The margins give room for entries below bin 0 and above the last bin.
    const uint32_t B = static_cast<uint32_t>(g.nBins) + 2 * SMC1SCHED_MARGIN;
    sch->Tables = block;
    sch->CF1 = reinterpret_cast<uint32_t*>(block);
    sch->CF2 = sch->CF1 + g.cf1Cnt;
    sch->CF1_Cnt = g.cf1Cnt;
    sch->CF2_Cnt = g.cf2Cnt;
    const int64_t step = radio->TuneStep;
    if (sch->Flags & smc1sched_flag_Fixed) {
        sch->CF1[0] = g.fixedCentre;
    } else {
        const int64_t last = std::max<int64_t>(1, g.cf1Cnt - 1);
        // Positions run from the highest frequency down: index 0 is base plus span, the last is
        // the base itself. The fine offsets descend too; 16 steps in 4 offsets give 12, 8, 4 and
        // 0.
        for (int i = 0; i < g.cf1Cnt; ++i)
            sch->CF1[i] = static_cast<uint32_t>(g.P + roundDiv(g.E * (g.cf1Cnt - 1 - i), last) * step);
    }
    for (int k = 0; k < g.cf2Cnt; ++k)
        sch->CF2[k] = static_cast<uint32_t>(roundDiv(g.RxSteps * (g.cf2Cnt - 1 - k), g.cf2Cnt) * step);
    sch->LBE = g.LBE;
    sch->RBE = g.RBE;
    sch->BW = g.BW;
    sch->nBins = static_cast<int16_t>(g.nBins);
    // From here on the two sweep fields change meaning: MinSweep is the shortest period per
    // position in ticks and MaxSweep the slack above it. A schedule to be added again needs its
    // original values put back first.
    sch->MinSweep = g.minPer;
    sch->MaxSweep = g.slack;
    sch->Load = g.load;
    // Cleared first so that a schedule without statistics has no maps; smc1sched_BitmapTest relies
    // on a null Occ[0].
    sch->BinStats = nullptr;
    sch->BinClass = sch->SpurFlags = nullptr;
    sch->Occ[0] = sch->Occ[1] = sch->Occ[2] = nullptr;
    sch->BitmapBins = 0;
    if (stats) {
        uint8_t* p = block + mapsAt;
        // The pointer skips the margin, so indexes from -SMC1SCHED_MARGIN are valid. The advance
        // of 8 * B assumes 8 bytes per result, and the order and sizes here must match the sum in
        // smc1sched_Add.
        sch->BinStats = reinterpret_cast<halsStResult_t*>(p) + SMC1SCHED_MARGIN;
        p += 8 * B;
        sch->BinClass = p + SMC1SCHED_MARGIN;
        p += B;
        sch->SpurFlags = p + SMC1SCHED_MARGIN;
        p += B;
        // The bitmaps start at the first covered bin; their sizes keep the margins' room.
        sch->Occ[0] = p;
        p += (B + 7) / 8;
        sch->Occ[1] = p;
        p += (B + 63) / 64;
        sch->Occ[2] = p;
        sch->BitmapBins = sch->nBins;
        // The three maps hold one bit per bin, per 8 bins and per 64 bins. Bin 100 sets bit 4 of
        // Occ[0][12], bit 4 of Occ[1][1] and bit 1 of Occ[2][0]. Only bits are set, so the block
        // must arrive zeroed.
        for (int b = 0; b < sch->nBins; ++b) {
            sch->BinClass[b] = 3;
            sch->Occ[0][b >> 3] |= uint8_t(1u << (b & 7));
            sch->Occ[1][b >> 6] |= uint8_t(1u << ((b >> 3) & 7));
            sch->Occ[2][b >> 9] |= uint8_t(1u << ((b >> 6) & 7));
        }
    }
}

// The statistics block's view of the schedule.
void setStatsSched(smc1sched_t* sch) {
    // Copies the table pointers, so it must run after layTables. A schedule without statistics
    // gets zero active bins.
    const bool stats = sch->Flags & smc1sched_flag_Stats;
    halsStSched_t& st = sch->St;
    st = halsStSched_t{};
    st.BinsPerDwell = (sch->Flags & smc1sched_flag_Fixed) ? 253 : sch->BW;
    st.LastBin = sch->nBins - 1;
    st.Result = sch->BinStats;
    st.Activity = sch->BinClass;
    st.Occupancy[0] = sch->Occ[0];
    st.Occupancy[1] = sch->Occ[1];
    st.Occupancy[2] = sch->Occ[2];
    st.ActiveBins = stats ? sch->nBins : 0;
    st.PeakHist = sch->SpurFlags;
}

// Starts from the worst case, in which every position uses the long dwell. With 1000 ticks of
// dwell, 200 of tuning and 5 positions, BusyLong is 240 and the starting peak 1200. The current
// sweep begins at 0.
void resetBusy(smc1sched_t* sch) {
    const int64_t tune = sch->radio->TuneTime;
    sch->BusyLong = static_cast<int32_t>(ceilDiv(int64_t(sch->DwellTime) + tune, sch->CF1_Cnt));
    sch->BusyShort = static_cast<int32_t>(ceilDiv(int64_t(sch->ShortDwellTime) + tune, sch->CF1_Cnt));
    sch->BusyCur = 0;
    sch->BusyPrev = sch->BusyMax = sch->BusyPeak = sch->CF1_Cnt * sch->BusyLong;
    std::fill(std::begin(sch->BusyHist), std::end(sch->BusyHist), 0);
    sch->Jitter = 0;
}

}  // namespace

// Returns 1 when the load limit or the table allocation refuses the schedule, before it is linked
// anywhere. Otherwise the schedule is active and the result is that of the aqMonSet hook, or 0
// without one.
int smc1sched_Add(smcEngine_t& engine, smc1sched_t* sch) {
    smcCB_t& smcCB = engine.smcCB;
    const smc1schedIf_t& smc1sched_hooks = engine.If.sched1;
    smc1reg_t* radio = sch->radio;
    HAL_CHECK(*engine.If.hal, SRC, radio != nullptr);
    if (!(sch->DecRate > 0 && sch->DecRate <= 8 && radio->DecFilt[sch->DecRate - 1] != 0))
        halFatal(*engine.If.hal, SRC, __LINE__, "sch->DecRate > 0 && sch->DecRate <= 8 && radio->DecFilt[sch->DecRate-1] != 0");
    fillHw(sch);
    // The chip limits may adjust dwell times, trigger offset and flags. They are copied back
    // before the geometry step, so the load is computed from the adjusted times.
    hals0misc_SchLimits(*engine.If.hal, &sch->Hw);
    sch->DwellTime = static_cast<uint32_t>(sch->Hw.DwellTime[0]);
    sch->ShortDwellTime = static_cast<uint32_t>(sch->Hw.CaptureLen);
    sch->TrigOffset = sch->Hw.TrigOffset;
    // Only the low 24 flag bits come back from the chip view; the top 8 stay as the caller set
    // them.
    sch->Flags = (sch->Flags & ~0xFFFFFFu) | (sch->Hw.Flags & 0xFFFFFFu);

    Geometry g{};
    geometry(*engine.If.hal, sch, g, nullptr);
    if ((uint64_t(smcCB.TotalLoad) + g.load) * smcCB.K > SMC_ADMIT_LIMIT)
        return 1;

    // Tables: centre frequencies, fine offsets, then the occupancy maps of statistics schedules.
    const bool stats = sch->Flags & smc1sched_flag_Stats;
    const uint32_t B = static_cast<uint32_t>(g.nBins) + 2 * SMC1SCHED_MARGIN;
    // Rounded up to 8 so the results that follow are aligned: 9 frequencies take 36 bytes and the
    // maps start at 40.
    uint32_t size = (4u * (g.cf1Cnt + g.cf2Cnt) + 7u) & ~7u;
    const uint32_t mapsAt = size;
    if (stats)
        size += 8 * B + B + B + (B + 7) / 8 + (B + 63) / 64 + (B + 511) / 512;
    auto* block = static_cast<uint8_t*>(tableAlloc(engine, size));
    if (!block)
        return 1;
    std::memset(block, 0, size);
    layTables(sch, g, block, mapsAt);
    fillHw(sch);
    setStatsSched(sch);
    // Busy accounting, sweep position and antenna.
    resetBusy(sch);
    sch->NextAnt = 0;
    sch->CF1_Left = sch->CF1_Cnt;
    sch->CF2_Left = sch->CF2_Cnt;
    // All ones means that no sweep has started; smc1sched_MakeBusy tests for it.
    sch->SweepStart = sch->PrevSweepStart = ~uint64_t(0);
    sch->Antenna = wrap_AntennaSelect(radio->AntMask, sch->Antenna);

    const bool immediate = sch->Flags & smc1sched_flag_Immediate;
    if (!immediate)
        smc1sched_Show(engine, "SchedAdd", sch);
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_Add");
    sch->Due = hals0tmr_Now(*engine.If.hal);
    smcCB.TotalLoad = static_cast<uint16_t>(smcCB.TotalLoad + sch->Load);
    sch->next = smcCB.Active;
    smcCB.Active = sch;
    // This one reference belongs to the active list and is dropped by smc1sched_Cancel.
    sch->refCnt = 1;
    // The first demand-driven schedule serves the classifiers' demands.
    if ((sch->Flags & smc1sched_flag_Demand) && !smcCB.DemandSched)
        smcCB.DemandSched = sch;
    recomputeAlpha(engine);
    // An immediate schedule should not wait out a timer armed while the scheduler was idle.
    if (immediate && smcCB.SchedState == smc0sched_state_idle && smcCB.Timer.State == hals0tmr_state_arm)
        hals0tmr_cancel(*engine.If.hal, &smcCB.Timer);
    wrap_Unlock(*engine.If.hal, sr);
    return smc1sched_hooks.aqMonSet ? smc1sched_hooks.aqMonSet(engine, sch) : 0;
}

void smc1sched_Cancel(smcEngine_t& engine, smc1sched_t* sch) {
    smcCB_t& smcCB = engine.smcCB;
    if (!(sch->Flags & smc1sched_flag_Immediate))
        smc1sched_Show(engine, "SchedDel", sch);
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_Cancel");
    smc1sched_t* prev = nullptr;
    smc1sched_t** pp = &smcCB.Active;
    bool found = false;
    // Walking the links rather than the nodes lets the head and inner entries be unlinked the same
    // way.
    for (; *pp; pp = &(*pp)->next) {
        if (*pp == sch) {
            found = true;
            break;
        }
        prev = *pp;
    }
    (void)prev;
    if (!found)
        halFatal(*engine.If.hal, SRC, __LINE__, "prev != 0");
    *pp = sch->next;
    recomputeAlpha(engine);
    smcCB.TotalLoad = static_cast<uint16_t>(smcCB.TotalLoad - sch->Load);
    // Zeroed once subtracted from the total, so the share cannot be taken off twice.
    sch->Load = 0;
    sch->next = smcCB.Cancelled;
    smcCB.Cancelled = sch;
    // Drops the active list's reference. If dwells still hold the schedule, the last of them wakes
    // the second level from smc1sched_DwellFree0 instead.
    if (--sch->refCnt == 0)
        smc0sched_WakeL2(engine);
    // The demand role passes to the first remaining demand schedule, which is the newest, as
    // additions go to the head. Only when none is left are the demands reset.
    if (smcCB.DemandSched == sch) {
        smcCB.DemandSched = nullptr;
        for (smc1sched_t* s = smcCB.Active; s; s = s->next) {
            if (s->Flags & smc1sched_flag_Demand) {
                smcCB.DemandSched = s;
                break;
            }
        }
        if (!smcCB.DemandSched)
            smc0sched_DemandReset(engine);
    }
    wrap_Unlock(*engine.If.hal, sr);
}

// Call only when neither the active list nor a dwell holds the schedule. Every pointer cleared
// here led into the one table block, including the copies in St. The schedule is not taken off the
// cancelled list.
void smc1sched_Release(smcEngine_t& engine, smc1sched_t* sch) {
    if (sch->refCnt != 0)
        halFatal(*engine.If.hal, SRC, __LINE__, "sch->refCnt == 0");
    if (sch->Tables)
        tableFree(engine, sch->Tables);
    sch->Tables = nullptr;
    sch->CF1 = sch->CF2 = nullptr;
    sch->BinStats = nullptr;
    sch->BinClass = sch->SpurFlags = nullptr;
    sch->Occ[0] = sch->Occ[1] = sch->Occ[2] = nullptr;
    sch->St.Result = nullptr;
    sch->St.Activity = sch->St.PeakHist = nullptr;
    sch->St.Occupancy[0] = sch->St.Occupancy[1] = sch->St.Occupancy[2] = nullptr;
}

void smc1sched_Show(smcEngine_t& engine, const char* name, smc1sched_t* sch) {
    smcCB_t& smcCB = engine.smcCB;
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_Show");
    // With a schedule given, only that one is shown, even an immediate one; with null, the active
    // list is shown without its immediate schedules.
    for (smc1sched_t* s = sch ? sch : smcCB.Active; s; s = s->next) {
        if (!sch && (s->Flags & smc1sched_flag_Immediate))
            continue;
        char load[SMC_FMT_LEN];
        smcFmtFix(s->Load, 5, load);
        halLog(*engine.If.hal, "SMC", 1, "%s: Freq=%d:%d/%d Dwells=%d*%d(%02X) Time=%d(%s%%) f%02X d%d w%d a%X", name, s->LBE, s->RBE,
               s->nBins, s->CF1_Cnt, s->CF2_Cnt, s->BW, hals0tmr_TicksToUs(*engine.If.hal, s->DwellTime), load, s->Flags, s->DecRate,
               s->Window, s->Antenna);
        if (sch)
            break;
    }
    wrap_Unlock(*engine.If.hal, sr);
}

void smc1sched_CalcAlpha(smcEngine_t& engine, smc1sched_t* sch, int32_t busy) {
    if (sch) {
        // BusyMax follows every report, but the stretch is searched again only when the peak
        // rises, as it depends on BusyPeak alone. A null schedule forces the search.
        sch->BusyMax = busy;
        if (busy <= sch->BusyPeak)
            return;
        sch->BusyPeak = busy;
    }
    recomputeAlpha(engine);
}

void smc1sched_MakeBusy(smc0dwell_t* dwell) {
    smcEngine_t& engine = *dwell->Engine;
    smc1sched_t* sch = dwell->sch;
    if (!sch)
        return;
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_MakeBusy");
    // A dwell is first accounted as short; one that turns out long adds the difference to the
    // sweep it started in.
    const int32_t delta = sch->BusyLong - sch->BusyShort;
    int32_t sum = 0;
    bool added = true;
    // The start time picks the current sweep or the one before. A dwell older than both is not
    // counted.
    if (sch->SweepStart != ~uint64_t(0) && dwell->Start >= sch->SweepStart)
        sum = sch->BusyCur += delta;
    else if (sch->PrevSweepStart != ~uint64_t(0) && dwell->Start >= sch->PrevSweepStart)
        sum = sch->BusyPrev += delta;
    else
        added = false;
    if (added && sum > sch->BusyMax)
        smc1sched_CalcAlpha(engine, sch, sum);
    wrap_Unlock(*engine.If.hal, sr);
}

// Tells whether any bin in first..last is marked busy. The range is cut to the bitmap, and an
// empty range gives false. The coarse maps must agree with the bin map, because a clear coarse bit
// skips its whole group.
bool smc1sched_BitmapTest(const smc1sched_t* sch, int first, int last) {
    if (!sch->Occ[0])
        return false;
    first = std::max(first, 0);
    last = std::min(last, sch->BitmapBins - 1);
    int b = first;
    while (b <= last) {
        // The largest aligned group that fits is tested each time. For 60..200: bins 60 to 63
        // singly, 64 to 191 as two groups of 64, 192 to 199 as a group of 8, then 200 alone.
        if ((b & 63) == 0 && b + 63 <= last) {
            if (sch->Occ[2][b >> 9] & (1u << ((b >> 6) & 7)))
                return true;
            b += 64;
        } else if ((b & 7) == 0 && b + 7 <= last) {
            if (sch->Occ[1][b >> 6] & (1u << ((b >> 3) & 7)))
                return true;
            b += 8;
        } else {
            if (sch->Occ[0][b >> 3] & (1u << (b & 7)))
                return true;
            ++b;
        }
    }
    return false;
}

void smc1sched_DwellAddRef(smc0dwell_t* dwell) {
    halCtx_t& hal = *dwell->Engine->If.hal;
    const int sr = wrap_Lock(hal, "smc1sched_DwellAddRef");
    ++dwell->refCnt;
    wrap_Unlock(hal, sr);
}

// Drops one reference. The last one recycles the dwell unless PriMask still holds it, and after a
// successful recycle the dwell must not be touched, as it is on the free list.
void smc1sched_DwellFree(smc0dwell_t* dwell) {
    smcEngine_t& engine = *dwell->Engine;
    smcCB_t& smcCB = engine.smcCB;
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_DwellFree");
    const int32_t left = --dwell->refCnt;
    wrap_Unlock(*engine.If.hal, sr);
    if (left == 0 && dwell->PriMask == 0 && smc1sched_DwellFree0(engine, dwell) == 0)
        return;
    const int sr2 = wrap_Lock(*engine.If.hal, "smc1sched_DwellFree");
    // A dwell that is still held gives up the head of the done list and waits on the hold list, so
    // the next finished dwell becomes the head. One further back stays where it is.
    if (smcCB.DoneHead == dwell) {
        unlinkDone(engine, dwell);
        dropAq(dwell);
        dwell->next = smcCB.HoldList;
        smcCB.HoldList = dwell;
    }
    wrap_Unlock(*engine.If.hal, sr2);
}

// Returns 0 when the dwell went to the free list and 1 when references remain. Stage records how
// far the release has come and is 0 again on return.
int smc1sched_DwellFree0(smcEngine_t& engine, smc0dwell_t* dwell) {
    smcCB_t& smcCB = engine.smcCB;
    const smc1schedIf_t& smc1sched_hooks = engine.If.sched1;
    // The flag makes the release hooks run once, even if this function returns 1 and is called
    // again later.
    if (!(dwell->Flags & smc1dwell_flag_Released)) {
        dwell->Flags |= smc1dwell_flag_Released;
        dwell->Stage = 1;
        const smcClassifiers_t& cls = engine.If.plugins.cls;
        if ((dwell->Flags & smc1sched_flag_Class) && cls.dwellFree)
            cls.dwellFree(cls.self, dwell);
        dwell->Stage = 2;
        if (smc1sched_hooks.plistDwellFree)
            smc1sched_hooks.plistDwellFree(dwell);
        dwell->Stage = 3;
        if ((dwell->Flags & smc1sched_flag_Stats) && dwell->sch && dwell->sch->AqMon && smc1sched_hooks.aqDwellFree)
            smc1sched_hooks.aqDwellFree(dwell);
        dwell->Stage = 4;
        if (smc1sched_hooks.testCapture)
            smc1sched_hooks.testCapture(dwell);
    }
    // Tested after the hooks, which still see the dwell with its schedule and buffers in place.
    if (dwell->refCnt > 0) {
        dwell->Stage = 0;
        return 1;
    }
    dwell->Stage = 5;
    hals1rer_Free(&dwell->Rer);
    const smcPulseDetector_t& pd = engine.If.plugins.pd;
    if (pd.free)
        pd.free(pd.self, dwell);
    dwell->Stage = 6;
    const int sr = wrap_Lock(*engine.If.hal, "smc1sched_DwellFree0");
    // A finished dwell may be on either list, and both share its next link, so it must be unlinked
    // before the free list reuses that link.
    if (unlinkDone(engine, dwell))
        dropAq(dwell);
    else
        unlinkHold(engine, dwell);
    dwell->nAq = 0;
    // Snapshot blocks and any chip-data copies nobody pulled.
    smc0poolV_free(dwell->Blk.SbA);
    smc0poolV_free(dwell->Blk.SbB);
    dwell->Blk.SbA = dwell->Blk.SbB = nullptr;
    dwell->Sb[0] = dwell->Sb[1] = nullptr;
    for (auto& d : dwell->Buf.Data) {
        if (d.Host)
            smc0poolV_free(d.Host);
        d.Host = nullptr;
    }
    smc1sched_t* sch = dwell->sch;
    dwell->sch = nullptr;
    dwell->next = smcCB.FreeList;
    smcCB.FreeList = dwell;
    if (sch) {
        // After a cancel, the last dwell to return brings the count to 0, and the wake-up lets the
        // schedule be released.
        if (--sch->refCnt == 0)
            smc0sched_WakeL2(engine);
    } else {
        ++smcCB.FreedNoSched;
    }
    dwell->Stage = 0;
    wrap_Unlock(*engine.If.hal, sr);
    return 0;
}

void smc1sched_StBusy(halsStDwell_t* st) {
    smcEngine_t& engine = *smc0dwell_OfSt(st)->Engine;
    smc0dwell_t* d = engine.smcCB.DoneHead;
    // The extra time is charged to the dwell at the head of the done list, and only if its
    // schedule is the one these statistics were computed for.
    if (d && d->sch && &d->sch->St == st->Sched)
        smc1sched_MakeBusy(d);
}
