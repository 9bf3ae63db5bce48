/*
 * Adapts the pulse detector to the monitoring engine. Creation fills a table of callbacks that
 * carry the engine object as their user pointer, so the detector reaches buffers, pool memory,
 * logging and the fatal path only through it. For a dwell, process builds a temporary view, runs
 * the detector on it and copies the results back into the dwell record. Those results hold a pool
 * block, which freeDwell later returns through the same detector context.
 */
#include "sensor/pid/src/pd_engine.h"

#include <algorithm>
#include <cmath>

#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

// The detector's own levels; its per-record and per-pulse lines are for debugging only.
const char* const kLevels[] = {"True", "Note", "PD", "PDSTATS", "PDPROC", nullptr};

constexpr double kNoiseFigureDb = 8.0;

pdEngine_t* engineOf(void* user) { return static_cast<pdEngine_t*>(user); }

// The data pointer is the one pdEngineView stored in PdData; a returned length of zero ends the
// detector's reading loop.
uint32_t pull(void*, void* data, const uint8_t** out) { return hals_PullBuffer(data, out); }

// Yields two things: the usable address as return value and the block handle in *block. Both are
// null when the pool has nothing to give.
void* alloc(void* user, uint32_t bytes, void** block) {
    const int sr = wrap_Lock(*engineOf(user)->If.hal, "pdProcess");
    smc0blk_t* blk = smc0poolV_alloc(&engineOf(user)->If.hal->wrap.L2_Host, 7, bytes, 0x7F);
    wrap_Unlock(*engineOf(user)->If.hal, sr);
    *block = blk;
    return blk ? reinterpret_cast<void*>(static_cast<uintptr_t>(blk->Addr)) : nullptr;
}

// Takes the handle from alloc's *block, not the address that alloc returned.
void release(void* user, void* block) {
    const int sr = wrap_Lock(*engineOf(user)->If.hal, "pdFree");
    smc0poolV_free(static_cast<smc0blk_t*>(block));
    wrap_Unlock(*engineOf(user)->If.hal, sr);
}

int knownXmits(void* user, const pdDwell_t* d, pdFbb_t* items) {
    const pdEngineIf_t& If = engineOf(user)->If;
    return If.knownXmits && d->Owner ? If.knownXmits(If.self, d->Owner, items) : 0;
}

void captureDwell(void*, smc0dwell_t* d, const char* name) {
    const smc2monIf_t& mon = d->Engine->If.mon;
    if (mon.captureDwell)
        mon.captureDwell(d, nullptr, name);
}

bool logOn(void* user, int level) {
    deLog2Module_t* log = engineOf(user)->If.log;
    return log && deLog2Enabled(log, level) != 0;
}

void log(void* user, int level, const char* text) {
    if (deLog2Module_t* log = engineOf(user)->If.log)
        deLog2Puts(log, level, text);
}

void fatal(void* user, const char* source, int line, const char* text) { halFatal(*engineOf(user)->If.hal, source, line, text); }

void process(void* self, smc0dwell_t* d) {
    pdEngine_t* e = engineOf(self);
    pdDwell_t v;
    pdEngineView(d, &v);
    pdProcess(e->ctx, &v);
    pdEngineResult(v, d);
}

// Rebuilds just enough of a view for pdFree from the fields pdEngineResult saved. Clearing them
// afterwards keeps the dwell from pointing at released pulses.
void freeDwell(void* self, smc0dwell_t* d) {
    pdEngine_t* e = engineOf(self);
    pdDwell_t v{};
    v.Owner = d;
    v.Pulses = d->Pulses;
    v.nPulses = d->nPulses;
    v.PulseBlk = d->PulseBlk;
    pdFree(e->ctx, &v);
    d->Pulses = nullptr;
    d->nPulses = 0;
    d->PulseBlk = nullptr;
}

void deathMarch(void* self) { pdDeathMarch(engineOf(self)->ctx, nullptr); }

}  // namespace

deLog2Module_t* pdEngineLog() { return deLog2Named("PD", kLevels, {DE_LOG_ALL}); }

pdEngine_t* pdEngineCreate(const pdEngineIf_t& ifs) {
    auto* e = new pdEngine_t{};
    e->If = ifs;
    pdEnv_t env{};
    env.user = e;
    env.pull = pull;
    env.alloc = alloc;
    env.release = release;
    env.knownXmits = knownXmits;
    env.sbTestTrigger = [](void*, smc0dwell_t* d) { return smcSbTestTrigger(d); };
    env.captureDwell = captureDwell;
    env.ticksToUs = [](void* user, uint32_t ticks) { return hals0tmr_TicksToUs(*static_cast<pdEngine_t*>(user)->If.hal, ticks); };
    env.logOn = logOn;
    env.log = log;
    env.fatal = fatal;
    e->ctx = pdCreate(env);
    return e;
}

void pdEngineDestroy(pdEngine_t* e) {
    if (!e)
        return;
    // The context goes first, because its callbacks still hold e as their user pointer.
    pdDestroy(e->ctx);
    delete e;
}

smcPulseDetector_t pdEnginePlugin(pdEngine_t* e) { return smcPulseDetector_t{e, process, freeDwell, deathMarch}; }

int16_t pdEngineNoise(const smc0dwell_t* d) {
    const halsStSched_t* s = d->St.Sched;
    if ((d->Flags & smc1sched_flag_Stats) && s && s->Result) {
        // Limits the count to the table size and rounds it down to even, so 7 bins become 6.
        const int bins = 2 * (std::min(s->BinsPerDwell, HALS_ST_BINS) / 2);
        int16_t low = INT16_MAX;
        for (int k = 0; k < bins; ++k) {
            const int sb = d->St.FirstBin + k;
            if (sb >= 0 && sb <= s->LastBin)
                low = std::min(low, s->Result[sb].Level);
        }
        // INT16_MAX left over means no bin was in range, and the computed floor below is used
        // instead.
        if (low != INT16_MAX)
            return low;
    }
    const double binHz = (d->BW ? d->BW : 40000) * 1000.0 / HALS_ST_BINS;
    // Thermal density of -174 dBm/Hz plus noise figure plus bin width, in 1/128 dB. A 100 kHz bin
    // gives -174 + 8 + 50 = -116 dB, stored as -14848.
    return static_cast<int16_t>(std::lround((-174.0 + kNoiseFigureDb + 10 * std::log10(binHz)) * 128));
}

void pdEngineView(smc0dwell_t* d, pdDwell_t* v) {
    *v = pdDwell_t{};
    const bool events = d->Rer.Events && d->Rer.nEvents > 0;
    v->Owner = d;
    v->Nr = d->Nr;
    v->Tstmp = events ? d->Rer.BaseTime : d->Start;
    v->DwellTime = events ? d->Rer.DwellTime : static_cast<int32_t>(d->DwellTime);
    v->pdOff = d->pdOff;
    v->CF = static_cast<int32_t>(d->CF);
    v->Span = static_cast<int32_t>(d->BW);
    v->PowOffset = d->PowOffset;
    // The pulse records' levels, the noise and the spur levels stand at the power offset above dBm.
    v->NoiseLvl = static_cast<int16_t>(std::clamp(pdEngineNoise(d) + d->PowOffset, -32767, 32767));
    v->LevelOffset = d->PowOffset;
    v->DcLevel = PD_LEVEL_NONE;
    // Extraction adds (DecRate - 1) * 256 ticks to pulse ends, so a zero here would shorten them.
    v->DecRate = d->DecRate ? d->DecRate : 1;
    v->RateByte = d->radio ? d->radio->SampleRate : 160;
    v->pdLBE = d->pdLBE;
    v->pdRBE = d->pdRBE;
    for (int32_t i = 0; i < d->nSpurs && d->Spurs && v->nSpurs < PD_MAX_SPURS && v->Span > 0; ++i) {
        const int64_t off = int64_t(d->Spurs[i].Freq) - v->CF;
        // Rounds to the nearest of 256 bins, with the centre frequency at 128. With a span of
        // 40000, an offset of 1000 gives bin 134 and -1000 gives 122.
        const int64_t bin = (off * 256 + (off >= 0 ? v->Span / 2 : -v->Span / 2)) / v->Span + 128;
        // Bin 0 ends the list in pdSpurRemoval, and 256 would wrap to 0 in the byte.
        if (bin < 1 || bin > 255)
            continue;
        v->SpurBin[v->nSpurs] = static_cast<uint8_t>(bin);
        v->SpurLvl[v->nSpurs++] = static_cast<int16_t>(std::clamp(d->Spurs[i].Level + d->PowOffset, -32767, 32767));
    }
    v->PdBytes = d->Buf.Data[2].Len;
    // Borrowed from the dwell, as are the events, so the view must not outlive it.
    v->PdData = &d->Buf.Data[2];
    v->Rer = events ? d->Rer.Events : nullptr;
    v->nRer = events ? d->Rer.nEvents : 0;
}

void pdEngineResult(const pdDwell_t& v, smc0dwell_t* d) {
    d->Pulses = v.Pulses;
    d->nPulses = v.nPulses;
    d->PulseBlk = static_cast<smc0blk_t*>(v.PulseBlk);
    d->nPD = v.nRecords;
    d->pdWideBusy = v.WideBusy;
}
