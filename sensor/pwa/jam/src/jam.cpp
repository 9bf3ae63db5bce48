#include "sensor/pwa/jam/src/jam.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/jam/src/SweepDetector.h"
#include "sensor/pwa/jam/src/jam_calls.h"
#include "sensor/pwa/jam/src/jam_pre.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

constexpr int kCallPri = 5;
// Frequency a burst must run over to be a sweep's pass: an eighth of the band (pi = 32768).
constexpr int32_t kPassRange = 65536 / 8;
constexpr uint32_t kRegionKhz = 200000;

deLog2Module_t* L() { return class_Log(); }

jamInstData_t* dataOf(class_inst_t* inst) { return class_InstData<jamInstData_t>(inst); }

uint32_t radioLow(const smc0dwell_t* d) { return d->radio ? d->radio->TuneLBE : 0; }
uint32_t radioHigh(const smc0dwell_t* d) { return d->radio ? d->radio->TuneRBE : 0xFFFFFFFFu; }

// The dwell's span at the instance's bandwidth, held to the radio's range.
void spanOf(const class_inst_t* inst, const smc0dwell_t* d, uint32_t* lbe, uint32_t* rbe)
{
    const int64_t half = inst->BW / 2;
    *lbe = static_cast<uint32_t>(std::max<int64_t>(int64_t(d->CF) - half, radioLow(d)));
    *rbe = static_cast<uint32_t>(std::min<int64_t>(int64_t(d->CF) + half, radioHigh(d)));
}

void observe(const halCtx_t& hal, class_inst_t* inst, const smc0dwell_t* d)
{
    inst->cDwell += d->DwellTime;
    inst->tm += hals0tmr_TicksToUs64(hal, d->DwellTime);
    if (inst->cDwell >= (uint64_t(1) << 27)) {
        inst->cDwell /= 2;
        inst->cDur /= 2;
        inst->tm /= 2;
        inst->nPls /= 2;
    }
}

void failure(const classCtx_t& cls, class_inst_t* inst, const smc0dwell_t* d)
{
    inst->nDwellNoPls++;
    if (jamTouchesGc(cls, d))
        dataOf(inst)->excused++;
}

// A dwell over a pending jammer that no search judged says nothing of it: the candidate waits
// for another (at most JAM_UNJUDGED_MAX), so a busy or shedding call manager does not drop it.
void unjudged(class_inst_t* inst, const smc0dwell_t* d)
{
    if (inst->State != class_inst_Candidate)
        return;
    uint32_t lbe, rbe;
    spanOf(inst, d, &lbe, &rbe);
    jamInstData_t* data = dataOf(inst);
    if (jamOverlap(inst, lbe, rbe) && data->unjudged < JAM_UNJUDGED_MAX)
        data->unjudged++;
}

bool runPre(jamCtx_t& c, const smc0dwell_t* d, int16_t* power, uint16_t* bits)
{
    *bits = 0;
    *power = 0;
    if (c.recsOf != d || c.recsNr != d->Nr)
        if (!jamRecords(d, c))
            return false;
    *bits = jamPreTests(jamRecsOf(d, c), power);
    return true;
}

}  // namespace

jamCtx_t* jamCreate() { return new jamCtx_t{}; }

void jamDestroy(jamCtx_t* ctx) { delete ctx; }

classKind_t jamKind(jamCtx_t* ctx)
{
    classKind_t k{};
    k.self = ctx;
    k.destroy = [](void* self) { jamDestroy(static_cast<jamCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        jamInit(*static_cast<jamCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { jamDwell(*static_cast<jamCtx_t*>(self), d); };
    k.dwellFree = [](void* self, smc0dwell_t* d) { jamPhantomInsert(*static_cast<jamCtx_t*>(self), d); };
    return k;
}

void jamInit(jamCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    c.dspm = engine.If.dspm;
    jamCallsInit(*c.dspm);
}

class_inst_t* jamFind(const classCtx_t& cls, const smc0dwell_t* d)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == JAM_TMPL && std::llabs(int64_t(i->CF) - int64_t(d->CF)) < int64_t(kRegionKhz) + 1)
            return i;
    return nullptr;
}

bool jamPreScreen(jamCtx_t& c, const smc0dwell_t* d)
{
    // About one RSSI record per 150 us of the dwell.
    if (c.recsOf != d || c.recsNr != d->Nr)
        if (!jamRecords(d, c))
            return false;
    const int64_t S = std::max<int64_t>(1, d->BW / 250), N = c.nAll ? c.all[c.nAll - 1].idx : 0;
    return c.nRssi >= 2 * ((150 * S + 4 * N) / (300 * S));
}

bool jamOverlap(const class_inst_t* inst, uint32_t lbe, uint32_t rbe)
{
    const uint32_t lo = inst->minFreq, hi = inst->maxFreq;
    if (rbe < lo || lbe > hi)
        return false;
    if ((lbe <= lo && rbe >= hi) || (lo <= lbe && hi >= rbe))
        return true;
    return std::min(rbe, hi) - std::max(lbe, lo) > (rbe - lbe) / 2;
}

void jamUpdate(class_inst_t* inst, int16_t power, const smc0dwell_t* d)
{
    const uint32_t half = inst->BW / 2;
    inst->maxFreq = std::max(inst->maxFreq, d->CF + half);
    inst->minFreq = std::min(inst->minFreq, d->CF > half ? d->CF - half : 0);
    inst->maxFreq = std::min(inst->maxFreq, radioHigh(d));
    inst->minFreq = std::max(inst->minFreq, radioLow(d));
    inst->CF = (inst->maxFreq + inst->minFreq) / 2;
    if (inst->State == class_inst_Up)
        inst->Pwr = static_cast<int16_t>((int32_t(inst->Pwr) * 58982 + int32_t(power) * 6554) >> 16);
    else
        dataOf(inst)->accPower += static_cast<uint32_t>(static_cast<int32_t>(power));
}

bool jamTouchesGc(const classCtx_t& cls, const smc0dwell_t* d)
{
    const int64_t lo = int64_t(d->CF) - d->BW / 2, hi = int64_t(d->CF) + d->BW / 2;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 25 && i->Template != 27)
            continue;
        const int64_t a = int64_t(i->CF) - i->BW / 2, b = int64_t(i->CF) + i->BW / 2;
        if ((a >= lo && a <= hi) || (b >= lo && b <= hi))
            return true;
    }
    return false;
}

namespace {

// A waveform or video transmitter inside the dwell keeps it from passing.
bool gcInDwell(const classCtx_t& cls, const smc0dwell_t* d)
{
    const int64_t lo = int64_t(d->CF) - d->BW / 2, hi = int64_t(d->CF) + d->BW / 2;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        int64_t a = int64_t(i->CF) - i->BW / 2, b = int64_t(i->CF) + i->BW / 2;
        if (i->Template == 25) {
            if (i->BW >= (d->DecRate != 1 ? 6000u : 10000u))
                continue;
        } else if (i->Template == 27) {
            if (i->BW < 8000) {
                a -= 6000;
                b += 6000;
            }
        } else {
            continue;
        }
        if ((a > lo && a < hi) || (b > lo && b < hi) || (a <= lo && b >= lo))
            return true;
    }
    return false;
}

// A pending jammer from the dwell, with its first pass.
class_inst_t* createCandidate(classCtx_t& cls, smcEngine_t& engine, const smc0dwell_t* d, int16_t power)
{
    class_inst_t* inst = pmac_XmitCreate(cls, nullptr, JAM_TMPL, "JAM", class_xgrp_flag_NoGroupId);
    if (!inst) {
        deLog2Puts(L(), 1, "Init. cannot get new inst!");
        return nullptr;
    }
    smc2plist_SetInstId(engine, &inst->class_xmit);
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = d->Start;
    inst->CF = d->CF;
    inst->BW = static_cast<uint32_t>(uint64_t(d->nBins ? d->nBins : 256) * d->BW / 256);
    inst->Pwr = 0;
    inst->minFreq = inst->CF - inst->BW / 2;
    inst->maxFreq = inst->CF + inst->BW / 2;
    inst->cDur = inst->cDwell = d->DwellTime;
    inst->tm = hals0tmr_TicksToUs64(*cls.hal, d->DwellTime);
    inst->nPls = 1;
    inst->nHits = 1;
    inst->Seen = 1;
    inst->nDwellNoPls = 0;
    *dataOf(inst) = jamInstData_t{0, 1, 0};
    jamUpdate(inst, power, d);
    deLog2Printf(L(), 2, "New inst added %d", static_cast<int>(inst->class_xmit.InstID));
    return inst;
}

// Away from any jammer, a dwell now and then has its samples searched for a sweep.
bool sweepDue(const jamCtx_t& c, const smc0dwell_t* d)
{
    return !c.sweepTested || hals0tmr_TicksToUs64(*c.cls->hal, d->Start) >= c.lastSweepUs + JAM_SWEEP_EVERY_US;
}

// No instance near the dwell yet: one whose records pass the screen and the first four
// pre-tests starts a candidate; failing them, a dwell now and then is searched on its samples.
void startCandidate(jamCtx_t& c, smc0dwell_t* d)
{
    int16_t power = 0;
    uint16_t pre = 0;
    const bool screen = jamPreScreen(c, d);
    deLog2Printf(L(), 9, "BEFORE STARTING: preS=%d", screen ? 1 : 0);
    if (screen) {
        runPre(c, d, &power, &pre);
        deLog2Printf(L(), 9, "BEFORE STARTING: preT=%4X", pre);
        deLog2Printf(L(), 9, "Dwell%d preTestRes=%4X success=%4X", static_cast<int>(d->Nr), pre, 0x3F);
        if ((pre & 0x0F) == 0x0F) {
            createCandidate(*c.cls, *c.engine, d, power);
            return;
        }
        deLog2Printf(L(), 9, "Init. JAM preProc fails %p 0x%02x", static_cast<void*>(d), pre);
    }
    if (!c.outstanding && sweepDue(c, d))
        jamSweepQueue(c, d, nullptr, power);
}

// A dwell whose level records fail the tests: its samples are searched instead, when it overlaps
// the jammer (else now and then) and no call is outstanding. Whether a call was queued.
bool sweepInstead(jamCtx_t& c, class_inst_t* inst, smc0dwell_t* d, int16_t power, bool overlap)
{
    return !c.outstanding && (overlap || sweepDue(c, d)) && jamSweepQueue(c, d, inst, power);
}

// An up jammer that has failed more than nine of its dwells goes down (one seen on its samples
// not before it has gone unseen for a while).
void downWhenFailing(const jamCtx_t& c, class_inst_t* inst, const smc0dwell_t* d)
{
    if (inst->State != class_inst_Up || inst->nDwellNoPls <= 9)
        return;
    const uint64_t swept = dataOf(inst)->sweptUs;
    if (swept && hals0tmr_TicksToUs64(*c.cls->hal, d->Start) < swept + JAM_SWEPT_HOLD_US)
        return;
    smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_down);
    inst->State = class_inst_Leaving;
    dataOf(inst)->nDwWith = 0;
    deLog2Printf(L(), 2, "JAM goes DN I=%p", static_cast<void*>(inst));
}

// A dwell that passed (its level records' bursts or its samples): a pending jammer counts it,
// an up one is seen again there.
void passed(jamCtx_t& c, class_inst_t* inst, int16_t power, smc0dwell_t* d)
{
    jamInstData_t* data = dataOf(inst);
    if (inst->State == class_inst_Candidate) {
        data->nDwWith++;
    } else {
        inst->class_xmit.LastSeen = d->Start;
        inst->nDwellNoPls = 0;
        data->unsure = 0;
    }
    inst->cDur += d->DwellTime;
    inst->nPls++;
    jamUpdate(inst, power, d);
    if (inst->State == class_inst_Up)
        jamPhantomAdd(c, inst, d);
}

// A candidate queues the engine's sweep test on dwells that pass the pre-tests; after ten
// overlapping dwells (plus those excused, those whose stretches could not hold its slow sweep's
// pass, and those no search judged) it comes Up with six passes, else it is dropped.
void trackCandidate(jamCtx_t& c, class_inst_t* inst, smc0dwell_t* d, bool overlap)
{
    jamInstData_t* data = dataOf(inst);
    int16_t power = 0;
    uint16_t pre = 0;
    const bool screen = jamPreScreen(c, d);
    if (screen)
        runPre(c, d, &power, &pre);
    if (screen && (pre & 0x0F) == 0x0F) {
        if (c.outstanding || !jamQueue(c, d, inst, power))
            unjudged(inst, d);
    } else if (c.outstanding) {
        // The sweep detector's completion counts its own failures; a dwell left unsearched while
        // a call runs counts neither way.
        unjudged(inst, d);
    } else if (!sweepInstead(c, inst, d, power, overlap) && overlap) {
        if (screen)
            deLog2Printf(L(), 9, "START Track JAM preProc fails %p 0x%02x have=%d NDwell=%d", static_cast<void*>(d), pre,
                         data->nDwWith, inst->nHits);
        failure(*c.cls, inst, d);
    }
    if (overlap)
        observe(*c.cls->hal, inst, d);
    if (inst->nHits < data->excused + data->unsure + data->unjudged + 10)
        return;
    if (data->nDwWith < 6 || !jamPassesSuffice(inst)) {
        deLog2Printf(L(), 2, "START fails to come up, exits %d/%d unsure=%d %p", data->nDwWith, inst->nHits, data->unsure,
                     static_cast<void*>(inst));
        pmac_InstDrop(*c.cls, inst);
        return;
    }
    deLog2Printf(L(), 2, "JAM goes UP I=%p", static_cast<void*>(inst));
    inst->Pwr = static_cast<int16_t>(static_cast<int32_t>(data->accPower) / std::max<int32_t>(data->nDwWith, 1));
    jamPhantomAdd(c, inst, d);
    smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_need_up);
    inst->State = class_inst_Up;
    inst->nDwellNoPls = inst->nHits = 0;
    data->unsure = data->unjudged = 0;
}

// An Up jammer keeps testing the dwells it overlaps and goes Down after ten that fail; a dwell
// beside it that passes the screen gets a phantom pulse.
void trackUp(jamCtx_t& c, class_inst_t* inst, smc0dwell_t* d, bool overlap)
{
    const bool screen = jamPreScreen(c, d);
    if (overlap) {
        int16_t power = 0;
        uint16_t pre = 0;
        if (screen)
            runPre(c, d, &power, &pre);
        if (screen && (pre & 0x0F) == 0x0F) {
            if (!c.outstanding)
                jamQueue(c, d, inst, power);
        } else if (!c.outstanding && !sweepInstead(c, inst, d, power, true)) {
            inst->nDwellNoPls++;
            if (screen)
                deLog2Printf(L(), 9, "UP Track JAM preProc fails %d 0x%02x nDwNoPls=%d", static_cast<int>(d->Nr), pre,
                             inst->nDwellNoPls);
            else
                deLog2Printf(L(), 9, "UP Track JAM preScreen fails %d nDwNoPls=%d", static_cast<int>(d->Nr), inst->nDwellNoPls);
        }
        observe(*c.cls->hal, inst, d);
        downWhenFailing(c, inst, d);
    } else if (screen) {
        jamPhantomAdd(c, inst, d);
    }
    inst->nHits = 0;
}

}  // namespace

void jamDwell(jamCtx_t& c, smc0dwell_t* d)
{
    if (!c.dspm->dspm_FuncTab[JAM_PROG_DETECT].pfnHost)
        jamCallsInit(*c.dspm);
    class_inst_t* inst = jamFind(*c.cls, d);
    if (!inst) {
        startCandidate(c, d);
        return;
    }
    uint32_t lbe, rbe;
    spanOf(inst, d, &lbe, &rbe);
    const bool overlap = jamOverlap(inst, lbe, rbe);
    if (overlap)
        inst->nHits++;
    if (inst->State == class_inst_Candidate)
        trackCandidate(c, inst, d, overlap);
    else if (inst->State == class_inst_Up)
        trackUp(c, inst, d, overlap);
}

// ---- phantom pulses ----

void jamPhantomAdd(jamCtx_t& c, class_inst_t* inst, smc0dwell_t* d)
{
    pdPulse_t* free = nullptr;
    for (pdPulse_t& p : c.phantom)
        if (!p.Xmit) {
            free = &p;
            break;
        }
    if (!free) {
        deLog2Puts(L(), 8, "Err! No free phtm pls in buffer");
        return;
    }
    *free = pdPulse_t{};
    free->Tstmp = d->Start;
    free->Dur = d->DwellTime;
    free->CF = static_cast<int32_t>(d->CF);
    free->BW = static_cast<int32_t>(inst->BW);
    free->FreqLo = free->CF - free->BW / 2;
    free->FreqHi = free->CF + free->BW / 2;
    free->PwrPk = free->PwrAvg = inst->Pwr;
    free->Xmit = &inst->class_xmit;
    free->Dwell = d;
}

void jamPhantomInsert(jamCtx_t& c, smc0dwell_t* d)
{
    class_inst_t* inst = jamFind(*c.cls, d);
    bool inserted = false;
    for (pdPulse_t& p : c.phantom) {
        if (!p.Xmit || p.Dwell != d)
            continue;
        // The instance may have gone (and its record been reused) since the pulse was made.
        if (!inserted && inst && inst->State == class_inst_Up && p.Xmit == &inst->class_xmit) {
            // The pulse block keeps an empty record in front of the dwell's first pulse; a dwell
            // without a block gets one of a single record.
            pdPulse_t* slot = nullptr;
            if (d->PulseBlk && d->Pulses &&
                d->Pulses - 1 == reinterpret_cast<pdPulse_t*>(static_cast<uintptr_t>(d->PulseBlk->Addr))) {
                slot = d->Pulses - 1;
            } else if (!d->PulseBlk && d->nPulses == 0) {
                const int sr = wrap_Lock(*c.cls->hal, "jamPhantomInsert");
                smc0blk_t* blk = smc0poolV_alloc(&c.cls->hal->wrap.L2_Host, 5, sizeof(pdPulse_t), 0x7F);
                wrap_Unlock(*c.cls->hal, sr);
                if (blk) {
                    d->PulseBlk = blk;
                    slot = reinterpret_cast<pdPulse_t*>(static_cast<uintptr_t>(blk->Addr));
                }
            }
            if (slot) {
                *slot = p;
                d->Pulses = slot;
                d->nPulses++;
                inserted = true;
            }
        }
        p = pdPulse_t{};
    }
    // The first phantom pulse gives the jammer its range: reported now, not a minute after its Up.
    if (inserted && !dataOf(inst)->ranged) {
        dataOf(inst)->ranged = true;
        smc2plist_XmitEvent(*c.engine, &inst->class_xmit, class_evt_update);
    }
}

// ---- the detector call ----

namespace {

// Samples of the dwell's snapshot: as many as it holds.
int32_t samplesHeld(const smc0dwell_t* d)
{
    const smc0blk_t* sb = d->Sb[0];
    return sb && d->Bps ? static_cast<int32_t>(std::min<int64_t>(d->Blk.SbValidA, sb->Size) * 8 / (2 * d->Bps)) : 0;
}

// The snapshot block as the call manager reads it, per dwell record.
dspm_blk_t& snapshotBlock(jamCtx_t& c, const smc0dwell_t* d)
{
    const smc0blk_t* sb = d->Sb[0];
    dspm_blk_t& blk = c.sbBlk[d->Index & 7];
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    return blk;
}

// Hands a call (its parameters set) to the call manager on `count` snapshot samples from
// `first`, with a reference on the dwell; the one call outstanding while it runs. A refused call
// has been completed (and the reference dropped) already.
bool submit(jamCtx_t& c, dspm_call_t* call, smc0dwell_t* d, uint8_t func, void (*done)(dspm_call_t*), int32_t first, int32_t count)
{
    call->Func = func;
    call->Flags = 0;
    call->Pri = kCallPri;
    call->Callback = done;
    call->slot[0] = dspm_slot_t{&snapshotBlock(c, d), nullptr, first, count, d->Bps, dspm_slot_IN, 0, 0};
    call->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    smc1sched_DwellAddRef(d);
    if (!dspm_Req(*c.dspm, call))
        return false;
    c.outstanding = true;
    return true;
}

// Whether the jammer instance a call was queued for is still one (its record may have gone, or
// been taken by another kind's instance).
bool live(const classCtx_t& cls, const class_inst_t* inst)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i == inst)
            return i->Template == JAM_TMPL;
    return false;
}

}  // namespace

bool jamQueue(jamCtx_t& c, smc0dwell_t* d, class_inst_t* inst, int16_t power)
{
    if (c.recsOf != d || c.recsNr != d->Nr)
        if (!jamRecords(d, c))
            return false;
    const jamRecs_t r = jamRecsOf(d, c);
    const jamBursts_t b = jamBursts(r, JAM_MAX_BURSTS);
    const int32_t held = samplesHeld(d);
    // The window must lie within the samples captured.
    if (b.n == 0 || b.windowStart < 0 || int64_t(b.windowStart) + b.windowLength + 1 > held)
        return false;
    dspm_call_t* call = class_CallAlloc(*c.cls, kCallPri);
    if (!call)
        return false;
    jamDetectParams_t* p = jamDetectParams(call);
    const bool full = d->DecRate <= 1;
    p->bursts = static_cast<int16_t>(b.n);
    p->blockSize = full ? 8 : 4;
    p->blockShift = full ? 3 : 2;
    p->meanBlocks = static_cast<int16_t>(std::min<int32_t>(b.maxLength >> p->blockShift, 100));
    p->power = power;
    for (int i = 0; i < b.n; i++) {
        p->start[i] = b.start[i];
        p->length[i] = b.length[i];
    }
    p->dwell = d;
    p->inst = inst;
    p->owner = &c;
    deLog2Printf(L(), 9, "dw=%d nBursts=%d blkSize=%d blkShft=%d numMeanBlk=%d pwr=%d", static_cast<int>(d->Nr), b.n, p->blockSize,
                 p->blockShift, p->meanBlocks, power);
    if (!submit(c, call, d, JAM_PROG_DETECT, jamDetectDone, b.windowStart, b.windowLength + 1)) {
        deLog2Puts(L(), 9, "Jammer detector queue: FAILURE");
        return false;
    }
    deLog2Printf(L(), 9, "Jammer detector queue: SUCCESS DwellNr=%d", static_cast<int>(d->Nr));
    return true;
}

jamBurstVerdict_t jamBurstCheck(const jamBlock_t* blk, int32_t n, int32_t bs, int32_t dec)
{
    jamBurstVerdict_t v{false, 0, 0, 0, 0, 0, 0};
    uint32_t P = 0;
    for (int32_t k = 1; k < n; k++)
        P = std::max(P, blk[k].power);
    std::vector<int32_t> F;
    int64_t sum1 = 0, sum2 = 0;
    for (int32_t k = 0; k < n && F.size() < 100; k++) {
        if (blk[k].power <= P / 8)
            continue;
        F.push_back(blk[k].freq);
        int32_t m1 = blk[k].m1;
        if (m1 < 0 && m1 != INT32_MIN)
            m1 += 1;
        sum1 += m1 >> 4;
        sum2 += blk[k].m2 >> 4;
    }
    const int32_t kept = static_cast<int32_t>(F.size());
    v.kept = kept;
    if (kept < 4)
        return v;
    int64_t sumP = 0, sumN = 0, runP = 0, runN = 0, mxP = 0, mxN = 0;
    int32_t counter = 0, nChg = 0, seg1 = -1, mxMon = 0;
    bool prevUp = false;
    for (int32_t k = 1; k < kept; k++) {
        const int32_t D = F[static_cast<size_t>(k)] - F[static_cast<size_t>(k - 1)];
        const bool up = D > 0;
        if (up) {
            sumP += D;
            runP += D;
            runN = 0;
            mxP = std::max(mxP, runP);
        } else {
            sumN -= D;
            runN -= D;
            runP = 0;
            mxN = std::max(mxN, runN);
        }
        if (k >= 2) {
            if (up == prevUp) {
                counter++;
            } else {
                nChg++;
                if (counter > (kept >> 2) && seg1 < 0)
                    seg1 = k;
                mxMon = std::max(mxMon, counter);
                counter = 0;
            }
        }
        prevUp = up;
    }
    mxMon = std::max(mxMon, counter);
    if (seg1 < 0)
        seg1 = kept;
    const int64_t big = std::max(sumP, sumN), small = std::min(sumP, sumN);
    v.ratio = small < 1 ? 100 : static_cast<int32_t>((10 * big + small / 2) / small);
    auto shifted = [](int64_t x, int sh) { return sh >= 0 ? x >> sh : x << -sh; };
    const int64_t mean = shifted(sum1 / kept, bs - 3);
    v.var = static_cast<int32_t>(std::clamp<int64_t>(shifted(sum2 / kept, bs - 7) - mean * mean, 0, INT32_MAX));
    v.range = F[static_cast<size_t>(seg1 - 1)] - F[0];
    v.sl = v.range * 40 / std::max(dec, 1);
    v.slTh = static_cast<int32_t>(((int64_t(1) << (bs + 1)) * dec * seg1 / 40) * 30);
    // A swept carrier's burst is its pass through the band: its frequency runs across much of it
    // (a third or more even where the blocks stop short of the pass's end). A pulse at one
    // frequency stays within a sliver of the band, however noise moves what a few blocks measure.
    v.good = int64_t(v.var) < (int64_t(21474836) << (std::max(dec, 1) - 1)) && std::abs(v.sl) >= v.slTh &&
             (v.ratio > 12 || (mxP >= sumP / 2 && mxN >= sumN / 2)) && std::abs(v.range) >= kPassRange;
    return v;
}

int jamConfirmations(const class_inst_t* inst)
{
    if (!inst || inst->Template != JAM_TMPL)
        return 0;
    return reinterpret_cast<const jamInstData_t*>(inst->KindData)->nDwWith;
}

bool jamDwellPasses(int32_t nb, int32_t good)
{
    const int32_t thresh = nb < 9 ? nb - 3 : 5;
    return nb > 8 && good >= thresh;
}

void jamDetectDone(dspm_call_t* call)
{
    jamDetectParams_t* p = jamDetectParams(call);
    jamCtx_t& c = *p->owner;
    smc0dwell_t* d = p->dwell;
    class_inst_t* inst = p->inst;
    c.outstanding = false;
    // The instance may have gone while the call ran.
    if ((call->Flags & dspm_call_ABORT) || call->DelMark == 2 || !live(*c.cls, inst)) {
        deLog2Puts(L(), 9, "Jammer call del or abort");
        if (live(*c.cls, inst))
            unjudged(inst, d);
    } else {
        const auto* blk = reinterpret_cast<const jamBlock_t*>(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) +
                                                             call->slot[2].offset);
        const int32_t per = p->meanBlocks + 1, nb = p->evaluated;
        int32_t good = 0, range = 0;
        for (int32_t b = 0; b < nb; b++) {
            const int32_t n = std::min(p->length[b] >> p->blockShift, per);
            const jamBurstVerdict_t v = jamBurstCheck(blk + b * per, n, p->blockSize, std::max<int32_t>(1, d->DecRate));
            good += v.good;
            range = std::max(range, std::abs(v.range));
            deLog2Printf(L(), 9, "Jammer DSP Done - CHECK_I%d_D%d nPls=%d nGood=%d sl=%d slTh=%d var=%d ratio=%d range=%d",
                         static_cast<int>(inst->class_xmit.InstID), static_cast<int>(d->Nr), static_cast<int>(b), good, v.sl, v.slTh,
                         v.var, v.ratio, v.range);
        }
        const bool gc = gcInDwell(*c.cls, d);
        if (jamDwellPasses(nb, good) && !gc) {
            c.passes++;
            passed(c, inst, p->power, d);
            deLog2Printf(L(), 9, "Jammer DSP Done - PASSED%d CF=%d nBrst=%d nGood=%d maxFreqRange=%d",
                         static_cast<int>(inst->class_xmit.InstID), static_cast<int>(d->CF), nb, good, range);
        } else {
            c.fails++;
            if (jamTouchesGc(*c.cls, d))
                dataOf(inst)->excused++;
            if (++c.failures > 5) {
                inst->nDwellNoPls++;
                c.failures = 0;
            }
            deLog2Printf(L(), 9, "Jammer DSP Done - FAILED%d CF=%d nBrst=%d nGood=%d maxFreqRange=%d checkGCInDwell=%d",
                         static_cast<int>(inst->class_xmit.InstID), static_cast<int>(d->CF), nb, good, range, gc ? 1 : 0);
        }
    }
    smc1sched_DwellFree(d);
    dspm_Free(call);
}

// ---- the sweep call ----

bool jamPassesSuffice(const class_inst_t* inst)
{
    if (!inst || inst->Template != JAM_TMPL)
        return false;
    const jamInstData_t* data = reinterpret_cast<const jamInstData_t*>(inst->KindData);
    return data->nDwWith - data->nSwept >= 6 || inst->maxFreq - inst->minFreq > inst->BW;
}

bool jamMissCounts(const class_inst_t* inst, const smc0dwell_t* d)
{
    if (!inst || inst->Template != JAM_TMPL || d->BW == 0)
        return true;
    const jamInstData_t* data = reinterpret_cast<const jamInstData_t*>(inst->KindData);
    if (data->sweepHzPerS == 0)
        return true;
    // BW: kHz, the dwell's sample rate; the sweep is at least as wide as the range it was seen over.
    const double rate = data->sweepHzPerS / (1e6 * double(d->BW) * double(d->BW));
    const double width = double(std::max<int64_t>(int64_t(inst->maxFreq) - int64_t(inst->minFreq), int64_t(d->BW))) / d->BW;
    return SweepDetector::holdsAPass(rate, width / std::abs(rate));
}

bool jamSweepQueue(jamCtx_t& c, smc0dwell_t* d, class_inst_t* inst, int16_t power)
{
    // Stretches from early in the dwell, past its first sixteenth (where the gain steps), that
    // span 1.6 ms at either sample rate: one at 20 Msample/s, two at 40, where a slow sweep's
    // pass (a crossing of the wider band) outlasts one stretch.
    const int32_t held = samplesHeld(d);
    const int64_t samples16ms = int64_t(d->BW) * 8 / 5;  // BW: samples a millisecond
    const int32_t stretches = static_cast<int32_t>(
        std::clamp<int64_t>((samples16ms + SweepDetector::kSamples - 1) / SweepDetector::kSamples, 1, JAM_SWEEP_STRETCHES));
    const int32_t want = stretches * SweepDetector::kSamples;
    const int32_t first = held > want ? std::min(held - want, held / 16) : 0;
    const int32_t count = std::min(held - first, want);
    if (count < SweepDetector::kPoints)
        return false;
    dspm_call_t* call = class_CallAlloc(*c.cls, kCallPri);
    if (!call)
        return false;
    c.sweepTested = true;
    c.lastSweepUs = hals0tmr_TicksToUs64(*c.cls->hal, d->Start);
    jamSweepParams_t* p = jamSweepParams(call);
    p->power = power;
    p->dwell = d;
    p->inst = inst;
    p->owner = &c;
    if (!submit(c, call, d, JAM_PROG_SWEEP, jamSweepDone, first, count)) {
        deLog2Puts(L(), 9, "Jammer sweep queue: FAILURE");
        return false;
    }
    return true;
}

void jamSweepMissed(jamCtx_t& c, class_inst_t* inst, const smc0dwell_t* d)
{
    // A slow sweep's pass lies in only some stretches: such a miss waits for more.
    jamInstData_t* data = dataOf(inst);
    if (!jamMissCounts(inst, d) && data->unsure < JAM_UNSURE_MAX) {
        data->unsure++;
        return;
    }
    if (inst->State == class_inst_Candidate) {
        failure(*c.cls, inst, d);
    } else if (inst->State == class_inst_Up) {
        inst->nDwellNoPls++;
        downWhenFailing(c, inst, d);
    }
}

void jamSweepDone(dspm_call_t* call)
{
    const jamSweepParams_t* p = jamSweepParams(call);
    jamCtx_t& c = *p->owner;
    smc0dwell_t* d = p->dwell;
    c.outstanding = false;
    if ((call->Flags & dspm_call_ABORT) || call->DelMark == 2) {
        deLog2Puts(L(), 9, "Jammer sweep call del or abort");
        if (p->inst && live(*c.cls, p->inst))
            unjudged(p->inst, d);
    } else {
        const auto* out = reinterpret_cast<const jamSweepOut_t*>(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) +
                                                                 call->slot[2].offset);
        // The instance may have gone, or one have started, while the call ran.
        class_inst_t* inst = p->inst && live(*c.cls, p->inst) ? p->inst : jamFind(*c.cls, d);
        const bool gc = gcInDwell(*c.cls, d);
        deLog2Printf(L(), 9, "Jammer sweep Done D%d CF=%d n=%d swept=%d rate=%d level=%d gc=%d", static_cast<int>(d->Nr),
                     static_cast<int>(d->CF), static_cast<int>(call->slot[0].count), out->swept, out->rate, out->level, gc ? 1 : 0);
        // Rate in Hz a second: the detector's cycles per sample per sample times the sample rate
        // squared (BW in kHz).
        const double hzPerS = std::ldexp(double(out->rate), -31) * 1e6 * double(d->BW) * double(d->BW);
        if (out->swept && !gc) {
            c.sweepPasses++;
            if (!inst) {
                if (class_inst_t* created = createCandidate(*c.cls, *c.engine, d, p->power)) {
                    dataOf(created)->nSwept = 1;
                    dataOf(created)->sweptUs = hals0tmr_TicksToUs64(*c.cls->hal, d->Start);
                    dataOf(created)->sweepHzPerS = hzPerS;
                }
            } else if (inst->State == class_inst_Candidate || inst->State == class_inst_Up) {
                if (inst->State == class_inst_Candidate)
                    dataOf(inst)->nSwept++;
                dataOf(inst)->sweptUs = hals0tmr_TicksToUs64(*c.cls->hal, d->Start);
                dataOf(inst)->sweepHzPerS = hzPerS;
                passed(c, inst, p->power, d);
            }
        } else {
            c.sweepFails++;
            uint32_t lbe = 0, rbe = 0;
            if (inst)
                spanOf(inst, d, &lbe, &rbe);
            if (inst && jamOverlap(inst, lbe, rbe))
                jamSweepMissed(c, inst, d);
        }
    }
    smc1sched_DwellFree(d);
    dspm_Free(call);
}
